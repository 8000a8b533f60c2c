#include "file_acl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/identity.h"
#include "platform/machine.h"

namespace platform::detail {

namespace {

// The kernel's binary form of a POSIX access list ("system.posix_acl_access").
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kUndefinedId = 0xFFFFFFFF;
constexpr char kAccessName[] = "system.posix_acl_access";
constexpr char kDefaultName[] = "system.posix_acl_default";

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

std::vector<std::byte> EncodeAcl(const FileAccess& access, const std::vector<uid_t>& users) {
    // Entries in the order the kernel requires: by tag, named users by uid.
    std::vector<AclEntry> entries;
    entries.push_back({kUserObj, static_cast<std::uint16_t>(access.owner), kUndefinedId});
    for (uid_t uid : users)
        entries.push_back({kUser, static_cast<std::uint16_t>(access.userBits), uid});
    // The owner's group is held to what everybody else gets: its members are not "others".
    entries.push_back({kGroupObj, static_cast<std::uint16_t>(access.others), kUndefinedId});
    entries.push_back(
        {kMask, static_cast<std::uint16_t>(access.userBits | access.others), kUndefinedId});
    entries.push_back({kOther, static_cast<std::uint16_t>(access.others), kUndefinedId});
    std::vector<std::byte> bytes(sizeof(kAclVersion) + entries.size() * sizeof(AclEntry));
    std::memcpy(bytes.data(), &kAclVersion, sizeof(kAclVersion));
    std::memcpy(bytes.data() + sizeof(kAclVersion), entries.data(),
                entries.size() * sizeof(AclEntry));
    return bytes;
}

bool NoAclSupport(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

}  // namespace

bool SetFileAccess(int fd, const FileAccess& access) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    // A descriptor that only names the file (O_PATH) reaches it through its /proc name, which
    // leads to the file itself and never to a link.
    const int flags = ::fcntl(fd, F_GETFL);
    const std::string procName = "/proc/self/fd/" + std::to_string(fd);
    const bool byName = flags >= 0 && (flags & O_PATH) != 0;
    auto setMode = [&](mode_t mode) {
        return byName ? ::chmod(procName.c_str(), mode) : ::fchmod(fd, mode);
    };
    auto setList = [&](const char* name, const std::vector<std::byte>& acl) {
        return byName ? ::setxattr(procName.c_str(), name, acl.data(), acl.size(), 0)
                      : ::fsetxattr(fd, name, acl.data(), acl.size(), 0);
    };
    auto removeList = [&](const char* name) {
        return byName ? ::removexattr(procName.c_str(), name) : ::fremovexattr(fd, name);
    };
    // The file's own list names the owner by its mode; the inherited list of a folder names every
    // user, as the files made in the folder may belong to any of them.
    std::vector<uid_t> inherited = access.users;
    std::sort(inherited.begin(), inherited.end());
    inherited.erase(std::unique(inherited.begin(), inherited.end()), inherited.end());
    std::vector<uid_t> users;
    for (uid_t uid : inherited) {
        if (uid != st.st_uid)
            users.push_back(uid);
    }

    // The owner's group gets what everybody else gets: its members do not count as "others".
    mode_t mode = ((access.owner & 7) << 6) | ((access.others & 7) << 3) | (access.others & 7);
    if (setMode(mode) != 0)
        return false;
    // Without further users the mode says everything; an older list would widen it again.
    if (users.empty()) {
        if (removeList(kAccessName) != 0 && errno != ENODATA && !NoAclSupport(errno))
            return false;
    } else if (setList(kAccessName, EncodeAcl(access, users)) != 0) {
        return NoAclSupport(errno);
    }
    if (!S_ISDIR(st.st_mode) || !access.inherit)
        return true;
    if (inherited.empty()) {
        removeList(kDefaultName);
        return true;
    }
    return setList(kDefaultName, EncodeAcl(access, inherited)) == 0 || NoAclSupport(errno);
}

bool ServiceUid(uid_t* uid) {
    Machine* machine = Machine::Current();
    long long value = machine ? machine->SettingInt("service_uid", -1) : -1;
    if (value < 0)
        return false;
    *uid = static_cast<uid_t>(value);
    return true;
}

std::vector<uid_t> PrivilegedUids() {
    std::vector<uid_t> uids;
    uid_t service = 0;
    if (ServiceUid(&service))
        uids.push_back(service);
    for (const Account& account : AllAccounts()) {
        if (account.kind != AccountKind::Limited && account.uid)
            uids.push_back(static_cast<uid_t>(*account.uid));
    }
    return uids;
}

FileAccess MachineNamespaceAccess() {
    FileAccess access;
    access.owner = 7;
    access.others = 5;
    access.users = PrivilegedUids();
    access.userBits = 7;
    return access;
}

void RefreshMachineNamespace() {
    Machine* machine = Machine::Current();
    if (!machine)
        return;
    std::filesystem::path folder = machine->RunFolder() / "objects";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_uid == ::geteuid() || ::geteuid() == 0)) [[maybe_unused]]
        bool ignored = SetFileAccess(fd, MachineNamespaceAccess());
    ::close(fd);
}

}  // namespace platform::detail
