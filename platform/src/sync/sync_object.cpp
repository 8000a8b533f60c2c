/*
 * Creates and opens kernel objects over their shared files, setting the last error on every path.
 * CreateObject builds the stored access list from the caller's security attributes; the init
 * lambda writes kind, list and the caller's state only into a fresh file. An object that already
 * existed must be of the requested kind and admit every right of that kind, while OpenObject opens
 * only existing names and checks just the rights asked for.
 */
#include "sync_object.h"

#include "access.h"
#include "object_names.h"

namespace platform::sync_detail {

namespace {

// A name in use by another kind is refused as Windows does, with ERROR_INVALID_HANDLE.
bool AdmitExisting(SharedFile& file, StoredKind kind, ACCESS_MASK desired) {
    // The kind is checked before the access list, which is read only for a matching kind.
    if (file.Header().kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!Admits(file.Header().dacl, kind, desired, ProcessSids())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<SharedFile> CreateObject(const CreateRequest& request) {
    DWORD error = ERROR_SUCCESS;
    StoredDacl dacl;
    if (!BuildStoredDacl(request.security, request.kind, &dacl, &error)) {
        SetLastError(error);
        return nullptr;
    }
    auto init = [&](ObjectHeader& header) {
        header.kind = request.kind;
        header.dacl = dacl;
        request.initState(header);
    };
    std::shared_ptr<SharedFile> file;
    // Starts true because the OpenNamed branch never sets it, so what that branch opens is checked
    // as existing.
    bool existed = true;
    // A null or empty name gives an unnamed object, which never existed before.
    if (!request.name || !*request.name) {
        existed = false;
        file = CreateUnnamed(request.fileBytes, init, &error);
    } else if (auto name = ParseObjectName(request.name, &error)) {
        if (name->global && !MayCreateGlobal()) {
            // Without the privilege a "Global\" name can only be opened, so nobody takes a
            // service's name before the service starts.
            file = OpenNamed(*name, &error);
            if (!file && error == ERROR_FILE_NOT_FOUND)
                error = ERROR_ACCESS_DENIED;
        } else {
            file = CreateOrOpenNamed(*name, request.fileBytes, init, FileAccessOf(dacl), &existed,
                                     &error);
        }
    }
    if (!file) {
        SetLastError(error);
        return nullptr;
    }
    if (existed) {
        // A creator that reaches an existing object must be granted all of its kind's rights, or
        // creation fails with ERROR_ACCESS_DENIED.
        if (!AdmitExisting(*file, request.kind, AllAccess(request.kind)))
            return nullptr;
        SetLastError(ERROR_ALREADY_EXISTS);
    } else {
        SetLastError(ERROR_SUCCESS);
    }
    return file;
}

std::shared_ptr<SharedFile> OpenObject(StoredKind kind, ACCESS_MASK desired, const wchar_t* name,
                                       ACCESS_MASK* granted) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    auto parsed = ParseObjectName(name, &error);
    std::shared_ptr<SharedFile> file = parsed ? OpenNamed(*parsed, &error) : nullptr;
    if (!file) {
        SetLastError(error);
        return nullptr;
    }
    if (!AdmitExisting(*file, kind, desired))
        return nullptr;
    *granted = MapGenericRights(desired, kind);
    return file;
}

}  // namespace platform::sync_detail
