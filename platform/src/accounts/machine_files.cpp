// The machine folder and machine.db belong to the service account: administrators write them
// through their access list, every other user only reads them, so the accounts, settings, module
// locations, the HKLM hive and the notebook's rows are changed only by whom Windows lets change
// them. The service account's profile, where the service host keeps every user's scheme lists,
// is closed to everyone but the service and the administrators, as the users' own profiles are.
// Older machine folders take this ownership the next time the service starts or the machine is
// installed; every step can be repeated, so one cut short by a crash is finished by the next.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "file_acl.h"
#include "hives.h"
#include "platform/accounts.h"
#include "platform/database.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "profile_owner.h"
#include "windows_layout.h"

namespace platform {

namespace {

// Gives one entry of the machine folder to the service uid with access. The entry is reached
// through an O_PATH descriptor: it follows no link, and closing it drops none of the locks that
// this process's connections hold on the file.
bool GiveToService(const std::filesystem::path& path, uid_t service,
                   const detail::FileAccess& access, bool folder, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why)
            *why = "cannot give " + path.string() + " to the service account: " + what;
        return false;
    };
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    std::string what = ok ? "" : std::strerror(errno);
    if (ok && (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        ok = false;
        what = folder ? "it is no folder" : "it is no plain file";
    }
    // Only root gives a file away; the owner itself keeps it and sets its list.
    const bool root = ::geteuid() == 0;
    if (ok && root && st.st_uid != service &&
        ::fchownat(fd, "", service, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) {
        ok = false;
        what = std::strerror(errno);
    }
    if (ok && (root || st.st_uid == ::geteuid()) && !detail::SetFileAccess(fd, access)) {
        ok = false;
        what = std::strerror(errno);
    }
    ::close(fd);
    return ok || fail(what);
}

// The installed programs and their configuration ("C:\Program Files"): the service's, written
// by the administrators, read (and run) by everyone. Files made in its folders later get the
// same list from the folder.
bool GiveProgramsToService(const std::filesystem::path& root, uid_t service,
                           const std::vector<uid_t>& administrators, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec)))
        return true;
    auto give = [&](const fs::path& path, bool folder) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return true;
        const unsigned run = folder || (st.st_mode & S_IXUSR) ? 1 : 0;
        detail::FileAccess access;
        access.owner = 6 | run;
        access.others = 4 | run;
        access.users = administrators;
        access.userBits = 6 | run;
        access.inherit = folder;
        // An INI file's writers' lock file opens for its writers alone: a reader's lock on it
        // would hold them up.
        const std::string name = path.filename().string();
        if (!folder && name.starts_with('.') && name.ends_with(".lock"))
            access.others = 0;
        return GiveToService(path, service, access, folder, why);
    };
    if (!give(root, true))
        return false;
    // Links are neither followed nor changed.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec))
            continue;
        const bool folder = it->is_directory(ec);
        if ((folder || it->is_regular_file(ec)) && !give(it->path(), folder))
            return false;
    }
    return true;
}

}  // namespace

bool SecureMachineFiles(std::string* why) {
    Machine* machine = Machine::Current(why);
    if (!machine)
        return false;
    uid_t service = 0;
    if (!detail::ServiceUid(&service)) {
        if (why)
            *why = "the machine names no service uid";
        return false;
    }
    // Only root and the owner may change the files; everyone else finds them as they are.
    struct stat st {};
    if (::geteuid() != 0 &&
        (::stat(machine->DatabasePath().c_str(), &st) != 0 || st.st_uid != ::geteuid())) {
        return true;
    }
    // A read in WAL mode makes the journal and the shared memory, which stay from now on: made
    // here, they are the owner's before any other user's process looks for them.
    Database& db = machine->Db();
    if (db.ReadOnly()) {
        // The owner's own connection may only read: the file system or the folder says no.
        if (why) {
            *why = "machine folder " + machine->Folder().string() + " cannot be written";
            for (const auto& part : {machine->Folder(), machine->DatabasePath()}) {
                if (::access(part.c_str(), W_OK) != 0) {
                    *why += ": " + part.string() + ": " + std::strerror(errno);
                    break;
                }
            }
        }
        return false;
    }
    {
        auto read = db.Prepare("SELECT count(*) FROM settings");
        if (!read.Step()) {
            if (why)
                *why = "cannot read " + machine->DatabasePath().string() + ": " + db.LastError();
            return false;
        }
    }
    std::vector<uid_t> administrators = detail::PrivilegedUids();
    std::erase(administrators, service);
    detail::FileAccess files;
    files.owner = 6;
    files.others = 4;
    files.users = administrators;
    files.userBits = 6;
    detail::FileAccess folder;
    folder.owner = 7;
    folder.others = 5;
    folder.users = administrators;
    folder.userBits = 7;
    // The folder first: once nobody else may add entries to it, the files cannot be replaced
    // while they are given away.
    if (!GiveToService(machine->Folder(), service, folder, true, why))
        return false;
    for (const char* name : {"machine.db", "machine.db-wal", "machine.db-shm"}) {
        if (!GiveToService(machine->Folder() / name, service, files, false, why))
            return false;
    }
    // The writers' lock file, which this process's connection made where it was missing, is
    // opened by nobody but the writers: a reader could hold them up with any lock on it.
    detail::FileAccess writers = files;
    writers.others = 0;
    if (!GiveToService(machine->Folder() / "machine.db-lock", service, writers, false, why))
        return false;
    // The window stations of the users' programs: each user makes his own station below this
    // shared folder, which a limited user could not make in the service's run folder.
    const std::filesystem::path stations = machine->RunFolder() / "ui";
    if (::mkdir(stations.c_str(), 01777) != 0 && errno != EEXIST && errno != ENOENT) {
        if (why)
            *why = "cannot create " + stations.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::lstat(stations.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (::geteuid() == 0 || st.st_uid == ::geteuid())) {
        static_cast<void>(::chmod(stations.c_str(), 01777));
    }
    if (auto programs = ToHostPath(detail::SystemFoldersOf(detail::MachineVersion()).programFiles);
        programs && !GiveProgramsToService(*programs, service, administrators, why)) {
        return false;
    }
    auto system = FindAccountBySid(kServiceSid);
    auto profile = system ? ToHostPath(system->profile) : std::nullopt;
    std::error_code ec;
    if (!profile || !std::filesystem::is_directory(std::filesystem::symlink_status(*profile, ec)))
        return true;
    // Giving the files away opens and closes each of them, which would pull the locks from under
    // this thread's connections to the service's hives.
    detail::CloseHiveConnections();
    return detail::GiveProfileTo(*profile, service, why) == ERROR_SUCCESS;
}

}  // namespace platform
