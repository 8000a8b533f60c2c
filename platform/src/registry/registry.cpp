/*
 * Implements the Win32 registry calls over machine.db and the per-hive databases. Each call on a
 * key goes through WithKey: Locate maps the HKEY to a machine and, for an opened key, its
 * handle-table entry; RunOnKey opens a RegistryView as one short transaction; Resolve turns the
 * handle into a KeyRef with granted rights and checks it still exists; then the call's body works
 * on the database of the key's hive. Opened keys keep the rights granted at open time, while the
 * predefined roots are resolved afresh on every call. HKEY_USERS itself is the usersRoot
 * pseudo-key whose subkeys are the mounted reg_hives rows, not reg_keys rows.
 */
#include "platform/registry.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes_root.h"
#include "hive_files.h"
#include "hive_mounts.h"
#include "key_handles.h"
#include "platform/database.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/security.h"
#include "platform/text.h"
#include "read_cache.h"
#include "registry_cache.h"
#include "registry_store.h"
#include "token_state.h"
#include "value_data.h"

namespace platform {

namespace {

using detail::KeyRef;
using detail::OpenKey;

// HKEY_PERFORMANCE_DATA to HKEY_DYN_DATA and the rest of the reserved range: predefined values
// that are not this registry's keys.
bool IsReservedRoot(HKEY key) {
    // The four roots this registry serves lie in this range too; Locate tests them first, and
    // RegCloseKey treats every value here as a close that succeeds.
    auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= 0x80000000 && value <= 0x800000FF;
}

// Where a handle leads before the database is asked: the machine, and the open key if it is one.
DWORD Locate(HKEY key, Machine** machine, std::optional<OpenKey>* opened) {
    // The served roots need only a current machine; they have no entry in the handle table.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_CURRENT_USER ||
        key == HKEY_CLASSES_ROOT) {
        *machine = Machine::Current();
        return *machine ? ERROR_SUCCESS : ERROR_NOT_READY;
    }
    // Any other reserved value is refused without a lookup, since InsertKeyHandle keeps its values
    // below the range.
    if (IsReservedRoot(key))
        return ERROR_INVALID_HANDLE;
    *opened = detail::LookupKeyHandle(key);
    if (!*opened)
        return ERROR_INVALID_HANDLE;
    *machine = (*opened)->ref.machine;
    return ERROR_SUCCESS;
}

// The key and the rights a handle stands for. The predefined roots are resolved on every call:
// HKEY_CURRENT_USER follows the process account, and the rights on HKEY_LOCAL_MACHINE follow
// what that account may do.
DWORD Resolve(detail::RegistryView& view, Machine* machine, HKEY key,
              const std::optional<OpenKey>& opened, OpenKey* out) {
    Database& db = view.MachineDb();
    if (opened) {
        // The key was deleted, or its hive unloaded, since the handle was opened.
        const KeyRef& ref = opened->ref;
        // A key in a hive other than the machine's dies with its mount: a missing or unmounted
        // reg_hives row ends the handle even if the hive file still holds the key.
        if (!ref.usersRoot && ref.hive != detail::kMachineHive) {
            auto hive = detail::HiveById(db, ref.hive);
            if (!hive || hive->mount.empty())
                return ERROR_KEY_DELETED;
        }
        DWORD error = ERROR_SUCCESS;
        // KeysOf fails when the hive's database cannot be reached, for instance another user's
        // file; its error is the call's answer.
        Database* keys = view.KeysOf(ref, &error);
        if (!keys)
            return error;
        // HKEY_USERS has no row to check; any other key must still be in its hive's reg_keys.
        if (!ref.usersRoot && !detail::KeyExists(*keys, ref.id))
            return ERROR_KEY_DELETED;
        *out = *opened;
        return ERROR_SUCCESS;
    }
    out->ref.machine = machine;
    if (key == HKEY_LOCAL_MACHINE) {
        out->ref.hive = detail::kMachineHive;
        out->ref.id = detail::kMachineRoot;
    } else if (key == HKEY_USERS) {
        out->ref.usersRoot = true;
    } else if (key == HKEY_CLASSES_ROOT) {
        // Which key HKEY_CLASSES_ROOT stands for is left to ResolveClassesRoot, and its error ends
        // the call.
        DWORD error = detail::ResolveClassesRoot(db, machine, &out->ref);
        if (error != ERROR_SUCCESS)
            return error;
    } else {
        // HKEY_CURRENT_USER is the hive mounted under the process account's SID; no account, or
        // nothing mounted under that SID, gives ERROR_FILE_NOT_FOUND.
        auto account = ProcessAccount();
        if (!account)
            return ERROR_FILE_NOT_FOUND;
        auto hive = detail::HiveByMount(db, account->sid);
        if (!hive)
            return ERROR_FILE_NOT_FOUND;
        out->ref.hive = hive->id;
        out->ref.id = hive->root;
    }
    // A predefined root's rights are computed on each call, so they follow what the process
    // account may do at that moment.
    out->access = detail::AllowedAccess(db, out->ref);
    return ERROR_SUCCESS;
}

// Whether a call on handle that changes keys changes HKEY_LOCAL_MACHINE's.
bool ChangesMachineKeys(HKEY handle, const std::optional<OpenKey>& opened) {
    // A key in a mounted hive, or HKEY_USERS itself, is not a machine key. HKEY_CLASSES_ROOT
    // counts as the machine's whatever ResolveClassesRoot later picks for it.
    if (opened)
        return !opened->ref.usersRoot && opened->ref.hive == detail::kMachineHive;
    return handle == HKEY_LOCAL_MACHINE || handle == HKEY_CLASSES_ROOT;
}

// One run of a call's body (see WithKeyUnguarded); throws detail::SnapshotMoved, having
// changed nothing, when the call must run again.
template <class Body>
LSTATUS RunOnKey(Machine* machine, HKEY handle, const std::optional<OpenKey>& opened, bool write,
                 Body& body) {
    // The view is told whether the call writes and whether it writes the machine's keys, which
    // decides which database its write transaction is taken on.
    detail::RegistryView view(*machine, write, ChangesMachineKeys(handle, opened));
    // A view that could not begin reports ERROR_CANTWRITE for a write and ERROR_CANTREAD for a
    // read.
    if (!view.Begun())
        return static_cast<LSTATUS>(write ? ERROR_CANTWRITE : ERROR_CANTREAD);
    OpenKey key;
    DWORD error = Resolve(view, machine, handle, opened, &key);
    Database* keys = nullptr;
    // A failure of Resolve or KeysOf skips body and becomes the call's result.
    if (error == ERROR_SUCCESS)
        keys = view.KeysOf(key.ref, &error);
    if (keys)
        error = body(view, *keys, key);
    // Only a write that succeeded is committed; a read view ends without a commit.
    if (error == ERROR_SUCCESS && write && !view.Commit())
        error = ERROR_CANTWRITE;
    // The machine's keys are written only by whom the kernel lets write machine.db: anyone else
    // is refused as Windows refuses him.
    if (error == ERROR_CANTWRITE && write && ChangesMachineKeys(handle, opened) &&
        machine->Db().ReadOnly()) {
        error = ERROR_ACCESS_DENIED;
    }
    return static_cast<LSTATUS>(error);
}

// Runs body on the key behind handle inside one short transaction: a write transaction on the
// database of the hive that the operations that change something change, read snapshots for the
// rest. body gets the view, the database of the key's hive and the key. A body that fails leaves
// every database as it was. A body may be run twice (see RunOnKey), so it gives its answers to
// the caller only after its last read.
template <class Body>
LSTATUS WithKeyUnguarded(HKEY handle, bool write, Body&& body) {
    Machine* machine = nullptr;
    std::optional<OpenKey> opened;
    DWORD error = Locate(handle, &machine, &opened);
    if (error != ERROR_SUCCESS)
        return static_cast<LSTATUS>(error);
    // A machine whose database is not open answers every call with ERROR_CANTREAD before anything
    // is moved or begun.
    if (!machine->Db().IsOpen())
        return static_cast<LSTATUS>(ERROR_CANTREAD);
    // Called before any view begins, because MoveWaitingHives must run outside a transaction on
    // machine.db; it acts once per process and machine.
    detail::MoveWaitingHives(*machine);
    try {
        return RunOnKey(machine, handle, opened, write, body);
    } catch (const detail::SnapshotMoved&) {
        // A commit came between the check of kept answers that the call used and the begin of
        // its snapshot; the call runs again, its checks inside its snapshots.
        detail::ChecksInSnapshot inside;
        return RunOnKey(machine, handle, opened, write, body);
    }
}

// As above; a value too large for memory fails the call instead of escaping it.
template <class Body>
LSTATUS WithKey(HKEY handle, bool write, Body&& body) {
    // An allocation failure anywhere in locating, resolving or the body becomes ERROR_OUTOFMEMORY,
    // and each view it left is abandoned without a commit.
    try {
        return WithKeyUnguarded(handle, write, std::forward<Body>(body));
    } catch (const std::bad_alloc&) {
        return static_cast<LSTATUS>(ERROR_OUTOFMEMORY);
    }
}

// A null value name becomes the empty name, so both reach the same unnamed value.
std::wstring ValueName(const wchar_t* name) {
    return name ? std::wstring(name) : std::wstring();
}

// Copies a name into a caller's buffer of capacity characters (NUL included); *length becomes the
// name's length without the NUL. ERROR_MORE_DATA, nothing written, when it does not fit.
DWORD CopyName(const std::wstring& name, wchar_t* buffer, DWORD* length) {
    // capacity counts the NUL: for *length 5, "Run" fits (4 ≤ 5) and *length becomes 3, while
    // "Shell" needs 6 and leaves buffer and *length as they were.
    if (name.size() + 1 > *length)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void StoreFileTime(FILETIME* time, std::int64_t value) {
    if (!time)
        return;
    // Splits the 64-bit time into its halves: 0x0000000100000002 gives low 2 and high 1. The
    // unsigned cast keeps a negative value from shifting in sign bits.
    time->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
    time->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
}

// Keys carry no class; callers that ask get an empty one.
void SetEmptyClass(wchar_t* keyClass, LPDWORD classLength) {
    // The buffer is written only when it has room for the NUL; the length becomes 0 in every case
    // where it was given.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = L'\0';
    if (classLength)
        *classLength = 0;
}

bool NeedsPrivileges() {
    // Loading and unloading need both SeRestorePrivilege and SeBackupPrivilege enabled in the
    // process; lacking either refuses the call.
    return !detail::ProcessPrivilegeEnabled(detail::kSeRestorePrivilege) ||
           !detail::ProcessPrivilegeEnabled(detail::kSeBackupPrivilege);
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD /*options*/, REGSAM access,
                      PHKEY result) {
    // *result is cleared first, so every failure after this point leaves the caller a null handle.
    if (!result)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    // The path is split once outside the transaction, since the body may run twice.
    auto parts = detail::SplitKeyPath(subKey);
    OpenKey found;
    LSTATUS status =
        WithKey(key, false, [&](detail::RegistryView& view, Database&, const OpenKey& base) {
            std::size_t consumed = 0;
            DWORD error = detail::WalkKeyPath(view, base.ref, parts, &found.ref, &consumed);
            if (error != ERROR_SUCCESS)
                return error;
            // A path found only in part means the key does not exist.
            if (consumed != parts.size())
                return DWORD{ERROR_FILE_NOT_FOUND};
            DWORD allowed = detail::AllowedAccess(view.MachineDb(), found.ref);
            // MapKeyAccess turns the requested REGSAM into rights; a right beyond what the key
            // allows refuses the open instead of granting less.
            found.access = detail::MapKeyAccess(access, allowed);
            return DWORD{(found.access & ~allowed) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS};
        });
    if (status == ERROR_SUCCESS)
        *result = detail::InsertKeyHandle(found);
    return status;
}

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD /*reserved*/, wchar_t* /*keyClass*/,
                        DWORD /*options*/, REGSAM access, const SECURITY_ATTRIBUTES* /*security*/,
                        PHKEY result, LPDWORD disposition) {
    // A null subKey is refused here, unlike RegOpenKeyExW, which opens the key itself.
    if (!result || !subKey)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    if (subKey[0] == L'\\')
        return static_cast<LSTATUS>(ERROR_BAD_PATHNAME);
    auto parts = detail::SplitKeyPath(subKey);
    OpenKey found;
    // Most calls find the whole path, which then needs no write transaction: the read is most
    // often answered from the kept keys, and the writers' lock of the database is not taken. A
    // key whose database cannot be written goes the way of a write, which refuses it as before.
    LSTATUS existing =
        WithKey(key, false, [&](detail::RegistryView& view, Database&, const OpenKey& base) {
            std::size_t consumed = 0;
            DWORD error = detail::WalkKeyPath(view, base.ref, parts, &found.ref, &consumed);
            if (error != ERROR_SUCCESS)
                return error;
            Database* keys = view.KeysOf(found.ref, &error);
            // Any reason to write (a missing part, HKEY_USERS itself, a read-only hive database)
            // is reported as ERROR_FILE_NOT_FOUND only to send the call on to the write pass; a
            // walk error or a refused right is returned as it is.
            if (consumed < parts.size() || found.ref.usersRoot || !keys || keys->ReadOnly())
                return DWORD{ERROR_FILE_NOT_FOUND};
            DWORD allowed = detail::AllowedAccess(view.MachineDb(), found.ref);
            found.access = detail::MapKeyAccess(access, allowed);
            return (found.access & ~allowed) ? DWORD{ERROR_ACCESS_DENIED} : DWORD{ERROR_SUCCESS};
        });
    if (existing == ERROR_SUCCESS) {
        *result = detail::InsertKeyHandle(found);
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return existing;
    }
    // The read pass may have filled found in part; the write pass starts again from nothing.
    found = OpenKey{};
    DWORD outcome = REG_OPENED_EXISTING_KEY;
    LSTATUS status =
        WithKey(key, true, [&](detail::RegistryView& view, Database&, const OpenKey& base) {
            std::size_t consumed = 0;
            // The path is walked again in the write transaction, since keys may have been created
            // or deleted since the read.
            DWORD error = detail::WalkKeyPath(view, base.ref, parts, &found.ref, &consumed);
            if (error != ERROR_SUCCESS)
                return error;
            // Directly below HKEY_USERS there are only the mounted hives.
            if (consumed < parts.size() && found.ref.usersRoot)
                return DWORD{ERROR_ACCESS_DENIED};
            DWORD allowed = detail::AllowedAccess(view.MachineDb(), found.ref);
            found.access = detail::MapKeyAccess(access, allowed);
            if (found.access & ~allowed)
                return DWORD{ERROR_ACCESS_DENIED};
            // Another writer may have created the whole path after the read pass; the key is then
            // opened and the disposition stays REG_OPENED_EXISTING_KEY.
            if (consumed == parts.size())
                return DWORD{ERROR_SUCCESS};
            // Creating needs KEY_CREATE_SUB_KEY on the deepest existing key, whatever rights were
            // requested for the new one.
            if (!(allowed & KEY_CREATE_SUB_KEY))
                return DWORD{ERROR_ACCESS_DENIED};
            Database* keys = view.KeysOf(found.ref, &error);
            if (!keys)
                return error;
            // The key that receives the first new child has its last-write time updated.
            if (!detail::TouchKey(*keys, found.ref.id))
                return DWORD{ERROR_CANTWRITE};
            // Each missing part is made below the previous one: for A\B\C with only A present,
            // consumed is 1, so B is inserted under A and C under B, and found ends on C.
            for (std::size_t i = consumed; i < parts.size(); ++i) {
                auto id = detail::InsertKey(*keys, found.ref.hive, found.ref.id, parts[i]);
                if (!id)
                    return DWORD{ERROR_CANTWRITE};
                found.ref.id = *id;
            }
            outcome = REG_CREATED_NEW_KEY;
            return DWORD{ERROR_SUCCESS};
        });
    if (status != ERROR_SUCCESS)
        return status;
    *result = detail::InsertKeyHandle(found);
    if (disposition)
        *disposition = outcome;
    return status;
}

LSTATUS RegCloseKey(HKEY key) {
    // A predefined or reserved value needs no table entry, so closing it always succeeds.
    if (IsReservedRoot(key))
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    // An unknown handle, including one already closed, gives ERROR_INVALID_HANDLE.
    return static_cast<LSTATUS>(detail::RemoveKeyHandle(key) ? ERROR_SUCCESS
                                                             : ERROR_INVALID_HANDLE);
}

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size) {
    // reserved must be null, and data given without size is refused since its capacity would be
    // unknown.
    if (reserved || (data && !size))
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::wstring name = ValueName(valueName);
    return WithKey(
        key, false, [&](detail::RegistryView&, Database& db, const OpenKey& open) -> DWORD {
            // The check uses the rights granted at open time, or those Resolve computed for a
            // predefined root.
            if (!(open.access & KEY_QUERY_VALUE))
                return ERROR_ACCESS_DENIED;
            // HKEY_USERS holds no values of its own.
            if (open.ref.usersRoot)
                return ERROR_FILE_NOT_FOUND;
            // A null answer from Remembered means either no such value or a failed read; comparing
            // the database's error count before and after tells them apart.
            const auto errors = db.ErrorCount();
            std::pair<std::int64_t, std::string> lookup{open.ref.id, detail::FoldName(name)};
            // The value is looked up by key id and FoldName of the name through Remembered, in
            // RegistryAnswers::values; the lambda is the query it is given.
            auto value = detail::Remembered(
                db, &detail::RegistryAnswers::values, lookup,
                [&]() -> std::shared_ptr<const detail::StoredValue> {
                    auto st =
                        db.Prepare("SELECT type, data FROM reg_values WHERE key = ? AND fold = ?");
                    st.Bind(1, lookup.first).Bind(2, std::string_view(lookup.second));
                    if (!st.Step())
                        return nullptr;
                    return std::make_shared<const detail::StoredValue>(
                        detail::StoredValue{static_cast<DWORD>(st.Int(0)), st.Blob(1)});
                });
            if (!value)
                return db.ErrorCount() == errors ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD;
            if (type)
                *type = value->type;
            // Without size the caller asked only for the type.
            if (!size)
                return ERROR_SUCCESS;
            return detail::CopyValueData(value->type, value->data, data, size);
        });
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD /*reserved*/, DWORD type,
                       const BYTE* data, DWORD size) {
    // Null data is accepted only with a size of 0, storing an empty value.
    if (!data && size > 0)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    std::wstring name = ValueName(valueName);
    std::vector<BYTE> stored;
    try {
        // Encoded once, outside the transaction, so a second run of the body writes the same
        // bytes.
        stored = detail::EncodeValueData(type, data, size);
    } catch (const std::bad_alloc&) {
        return static_cast<LSTATUS>(ERROR_OUTOFMEMORY);
    }
    return WithKey(
        key, true, [&](detail::RegistryView&, Database& db, const OpenKey& open) -> DWORD {
            // Values need KEY_SET_VALUE, and HKEY_USERS can hold none.
            if (!(open.access & KEY_SET_VALUE) || open.ref.usersRoot)
                return ERROR_ACCESS_DENIED;
            // An existing value keeps its place in the enumeration and the spelling of its name.
            auto st = db.Prepare(
                "INSERT INTO reg_values (key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
            st.Bind(1, open.ref.id)
                .Bind(2, std::wstring_view(name))
                .Bind(3, detail::FoldName(name));
            st.Bind(4, static_cast<std::int64_t>(type)).BindBlob(5, stored.data(), stored.size());
            // A stored value also updates its key's last-write time.
            if (!st.Run() || !detail::TouchKey(db, open.ref.id))
                return ERROR_CANTWRITE;
            return ERROR_SUCCESS;
        });
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName) {
    std::wstring name = ValueName(valueName);
    return WithKey(key, true,
                   [&](detail::RegistryView&, Database& db, const OpenKey& open) -> DWORD {
                       if (!(open.access & KEY_SET_VALUE) || open.ref.usersRoot)
                           return ERROR_ACCESS_DENIED;
                       auto st = db.Prepare("DELETE FROM reg_values WHERE key = ? AND fold = ?");
                       st.Bind(1, open.ref.id).Bind(2, detail::FoldName(name));
                       if (!st.Run())
                           return ERROR_CANTWRITE;
                       // No row deleted means no value of that name; the key's time is updated
                       // only when a value went.
                       if (db.Changes() == 0)
                           return ERROR_FILE_NOT_FOUND;
                       return detail::TouchKey(db, open.ref.id) ? ERROR_SUCCESS : ERROR_CANTWRITE;
                   });
}

LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* subKey) {
    // An empty subKey deletes the key behind the handle itself.
    if (!subKey)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    auto parts = detail::SplitKeyPath(subKey);
    // HKEY_CLASSES_ROOT itself is a root, however it is kept.
    if (key == HKEY_CLASSES_ROOT && parts.empty())
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    return WithKey(
        key, true, [&](detail::RegistryView& view, Database&, const OpenKey& base) -> DWORD {
            KeyRef target;
            std::size_t consumed = 0;
            DWORD error = detail::WalkKeyPath(view, base.ref, parts, &target, &consumed);
            if (error != ERROR_SUCCESS)
                return error;
            if (consumed != parts.size())
                return ERROR_FILE_NOT_FOUND;
            // HKEY_USERS itself is never deleted; the root of a mounted hive is refused just below
            // by its null parent.
            if (target.usersRoot)
                return ERROR_ACCESS_DENIED;
            Database* keys = view.KeysOf(target, &error);
            if (!keys)
                return error;
            Database& db = *keys;
            auto parent = db.Prepare("SELECT parent FROM reg_keys WHERE id = ?");
            parent.Bind(1, target.id);
            if (!parent.Step())
                return ERROR_FILE_NOT_FOUND;
            // A hive's root goes only with its hive.
            if (parent.IsNull(0))
                return ERROR_ACCESS_DENIED;
            std::int64_t parentId = parent.Int(0);
            // The DELETE right is computed for the target key, not taken from the handle's granted
            // rights.
            if (!(detail::AllowedAccess(view.MachineDb(), target) & DELETE)) {
                return ERROR_ACCESS_DENIED;
            }
            auto children = db.Prepare("SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
            children.Bind(1, target.id);
            // A key that still has subkeys is refused with ERROR_ACCESS_DENIED.
            if (children.Step())
                return ERROR_ACCESS_DENIED;
            auto remove = db.Prepare("DELETE FROM reg_keys WHERE id = ?");
            remove.Bind(1, target.id);
            // The parent's last-write time records the removal.
            if (!remove.Run() || !detail::TouchKey(db, parentId))
                return ERROR_CANTWRITE;
            return ERROR_SUCCESS;
        });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, LPDWORD nameLength, LPDWORD reserved,
                      wchar_t* keyClass, LPDWORD classLength, FILETIME* lastWriteTime) {
    // A name buffer and its length are required; the class buffer and the time are optional.
    if (!name || !nameLength || reserved)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return WithKey(
        key, false, [&](detail::RegistryView& view, Database& db, const OpenKey& open) -> DWORD {
            if (!(open.access & KEY_ENUMERATE_SUB_KEYS))
                return ERROR_ACCESS_DENIED;
            if (!open.ref.usersRoot) {
                // The ordered list is kept, so that an enumeration costs the same at every index.
                auto subkeys = detail::OrderedSubkeys(db, open.ref.id);
                if (!subkeys)
                    return ERROR_CANTREAD;
                // An index at or past the end gives ERROR_NO_MORE_ITEMS, the end of the
                // enumeration.
                if (index >= subkeys->size())
                    return ERROR_NO_MORE_ITEMS;
                const auto& subkey = (*subkeys)[index];
                DWORD error = CopyName(subkey.name, name, nameLength);
                if (error != ERROR_SUCCESS)
                    return error;
                SetEmptyClass(keyClass, classLength);
                StoreFileTime(lastWriteTime, subkey.lastWrite);
                return ERROR_SUCCESS;
            }
            // Below HKEY_USERS the subkeys are the mounted hives, ordered by folded name, one row
            // taken per call at offset index.
            auto st = db.Prepare(
                "SELECT id, mount FROM reg_hives WHERE mount IS NOT NULL "
                "ORDER BY mount_fold LIMIT 1 OFFSET ?");
            st.Bind(1, static_cast<std::int64_t>(index));
            if (!st.Step())
                return st.Ok() ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
            DWORD error = CopyName(st.WText(1), name, nameLength);
            if (error != ERROR_SUCCESS)
                return error;
            SetEmptyClass(keyClass, classLength);
            if (lastWriteTime) {
                // The root's time is in the hive's file, which only its users open; others see
                // none.
                KeyRef root{open.ref.machine, false, st.Int(0), detail::kHiveRoot};
                std::int64_t written = 0;
                // A hive this process cannot open leaves the time at 0, and the call still
                // succeeds.
                if (Database* keys = view.KeysOf(root, &error)) {
                    auto self = keys->Prepare("SELECT last_write FROM reg_keys WHERE id = ?");
                    self.Bind(1, root.id);
                    if (self.Step())
                        written = self.Int(0);
                }
                StoreFileTime(lastWriteTime, written);
            }
            return ERROR_SUCCESS;
        });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    // data given without dataSize is refused, as in RegQueryValueExW.
    if (!valueName || !valueNameLength || reserved || (data && !dataSize)) {
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    }
    return WithKey(key, false,
                   [&](detail::RegistryView&, Database& db, const OpenKey& open) -> DWORD {
                       if (!(open.access & KEY_QUERY_VALUE))
                           return ERROR_ACCESS_DENIED;
                       // HKEY_USERS has no values, so its enumeration is empty from index 0.
                       if (open.ref.usersRoot)
                           return ERROR_NO_MORE_ITEMS;
                       // Ordered by id, so a value keeps its place; the upsert in RegSetValueExW
                       // keeps the row, and with it the id.
                       auto st = db.Prepare(
                           "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id "
                           "LIMIT 1 OFFSET ?");
                       st.Bind(1, open.ref.id).Bind(2, static_cast<std::int64_t>(index));
                       if (!st.Step())
                           return st.Ok() ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
                       DWORD error = CopyName(st.WText(0), valueName, valueNameLength);
                       if (error != ERROR_SUCCESS)
                           return error;
                       auto valueType = static_cast<DWORD>(st.Int(1));
                       if (type)
                           *type = valueType;
                       // Without dataSize only the name and type are returned.
                       if (!dataSize)
                           return ERROR_SUCCESS;
                       return detail::CopyValueData(valueType, st.Blob(2), data, dataSize);
                   });
}

LSTATUS RegQueryInfoKeyW(HKEY key, wchar_t* keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptor, FILETIME* lastWriteTime) {
    if (reserved)
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return WithKey(key, false,
                   [&](detail::RegistryView&, Database& db, const OpenKey& open) -> DWORD {
                       // Even counting subkeys requires KEY_QUERY_VALUE.
                       if (!(open.access & KEY_QUERY_VALUE))
                           return ERROR_ACCESS_DENIED;
                       std::int64_t keyCount = 0, longestKey = 0, valueCount = 0, longestName = 0,
                                    largestData = 0, written = 0;
                       // For HKEY_USERS only the number of mounted hives and the longest mount
                       // name are known; the value counts and the time stay 0.
                       if (open.ref.usersRoot) {
                           auto st = db.Prepare(
                               "SELECT count(*), coalesce(max(length(mount)), 0) FROM reg_hives "
                               "WHERE mount IS NOT NULL");
                           if (!st.Step())
                               return ERROR_CANTREAD;
                           keyCount = st.Int(0);
                           longestKey = st.Int(1);
                       } else {
                           // The three queries, for subkeys, values and the key's own time, are
                           // stepped together, and any one failing gives ERROR_CANTREAD.
                           auto keys = db.Prepare(
                               "SELECT count(*), coalesce(max(length(name)), 0) FROM reg_keys "
                               "WHERE parent = ?");
                           keys.Bind(1, open.ref.id);
                           auto vals = db.Prepare(
                               "SELECT count(*), coalesce(max(length(name)), 0), "
                               "coalesce(max(length(data)), 0) "
                               "FROM reg_values WHERE key = ?");
                           vals.Bind(1, open.ref.id);
                           auto self = db.Prepare("SELECT last_write FROM reg_keys WHERE id = ?");
                           self.Bind(1, open.ref.id);
                           if (!keys.Step() || !vals.Step() || !self.Step())
                               return ERROR_CANTREAD;
                           keyCount = keys.Int(0);
                           longestKey = keys.Int(1);
                           valueCount = vals.Int(0);
                           longestName = vals.Int(1);
                           largestData = vals.Int(2);
                           written = self.Int(0);
                       }
                       SetEmptyClass(keyClass, classLength);
                       if (subKeys)
                           *subKeys = static_cast<DWORD>(keyCount);
                       if (maxSubKeyLength)
                           *maxSubKeyLength = static_cast<DWORD>(longestKey);
                       if (maxClassLength)
                           *maxClassLength = 0;
                       if (values)
                           *values = static_cast<DWORD>(valueCount);
                       if (maxValueNameLength)
                           *maxValueNameLength = static_cast<DWORD>(longestName);
                       if (maxValueLength)
                           *maxValueLength = static_cast<DWORD>(largestData);
                       // No security descriptor is kept, so its size is 0.
                       if (securityDescriptor)
                           *securityDescriptor = 0;
                       StoreFileTime(lastWriteTime, written);
                       return ERROR_SUCCESS;
                   });
}

LSTATUS RegLoadKeyW(HKEY key, const wchar_t* subKey, const wchar_t* file) {
    // Hives load only directly under HKEY_USERS, with a non-empty mount name and file.
    if (key != HKEY_USERS || !subKey || !*subKey || !file || !*file) {
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    }
    if (NeedsPrivileges())
        return static_cast<LSTATUS>(ERROR_PRIVILEGE_NOT_HELD);
    // Mounted as by an application, so RegUnLoadKeyW may unload it later.
    return static_cast<LSTATUS>(detail::MountHiveFile(subKey, file, true));
}

LSTATUS RegUnLoadKeyW(HKEY key, const wchar_t* subKey) {
    if (key != HKEY_USERS || !subKey || !*subKey) {
        return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    }
    if (NeedsPrivileges())
        return static_cast<LSTATUS>(ERROR_PRIVILEGE_NOT_HELD);
    // A hive the system mounted is refused here with ERROR_ACCESS_DENIED by UnmountHiveAs.
    return static_cast<LSTATUS>(detail::UnmountHiveAs(subKey, true));
}

}  // namespace platform
