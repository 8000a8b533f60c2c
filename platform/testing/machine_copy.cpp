/*
 * Copies a folder tree through open descriptors: CopyMachineFolder opens both roots and hands them
 * to CopyFolder, which looks at each entry without following links and sends regular files to
 * CopyFile, links to CopyLink and folders back into itself. Each new file starts at mode 0600 and
 * each new folder at 0700, and only afterwards gets its owner, exact mode and access lists from
 * CopyAttributes, so a folder's own attributes are set after all of its entries. The first failure
 * ends the walk, with its reason in *why through Fail.
 */
#include "machine_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::testing {

namespace {

namespace fs = std::filesystem;

// Always answers false, so callers can return it directly; errno must still hold the error of the
// failed call, because strerror reads it here.
bool Fail(std::string* why, const std::string& what, const fs::path& path) {
    if (why)
        *why = "cannot copy " + path.string() + ": " + what + ": " + std::strerror(errno);
    return false;
}

// The access lists of a file or folder; other attributes (a security module's labels) are the
// file system's to give.
bool CopyAccessLists(int from, int to) {
    // Only these two access-list attributes are copied. ENODATA (no list) and ENOTSUP (a file
    // system without lists) are skipped, so a file without lists still copies.
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
        char value[4096];
        ssize_t size = ::fgetxattr(from, name, value, sizeof value);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP)
                continue;
            return false;
        }
        // A target file system that cannot hold access lists is not treated as a failure either.
        if (::fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) != 0 &&
            errno != ENOTSUP)
            return false;
    }
    return true;
}

// The owner (only root gives files away; anyone else keeps them as his own), the exact mode,
// which the process's umask would have cut, and the access lists.
bool CopyAttributes(int from, int to, const struct stat& st) {
    if (::geteuid() == 0 && ::fchown(to, st.st_uid, st.st_gid) != 0)
        return false;
    // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions, and
    // drops the file-type bits of st_mode.
    return ::fchmod(to, st.st_mode & 07777) == 0 && CopyAccessLists(from, to);
}

bool CopyFile(int fromFolder, int toFolder, const char* name, const struct stat& st,
              const fs::path& path, std::string* why) {
    // O_NOFOLLOW makes the open fail, rather than follow the link, if a link has replaced the file
    // since fstatat.
    UniqueFd from(::openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from)
        return Fail(why, "open", path);
    // O_EXCL fails on a name already in the target, so the target folder must not hold it yet.
    UniqueFd to(
        ::openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to)
        return Fail(why, "create", path);
    for (;;) {
        // Copies up to 1 MiB per call and advances both file offsets. A return of 0 means end of
        // file; a positive count means another round.
        ssize_t copied = ::copy_file_range(from.Get(), nullptr, to.Get(), nullptr, 1 << 20, 0);
        if (copied == 0)
            break;
        if (copied > 0)
            continue;
        // These errors mean the kernel cannot copy between these files. Because the offsets have
        // already moved past anything copied, the read and write loop below resumes from there.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL)
            return Fail(why, "copy", path);
        // A file system that cannot copy in the kernel: the bytes go through this process.
        char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = ::read(from.Get(), buffer, sizeof buffer)) > 0) {
            // write may put out fewer bytes than asked, so this loop repeats until the whole block
            // is written.
            for (ssize_t done = 0; done < got;) {
                ssize_t put =
                    ::write(to.Get(), buffer + done, static_cast<std::size_t>(got - done));
                if (put < 0)
                    return Fail(why, "write", path);
                done += put;
            }
        }
        if (got < 0)
            return Fail(why, "read", path);
        break;
    }
    // The mode is set only after the bytes are written, so a read-only source mode cannot block
    // the writes.
    return CopyAttributes(from.Get(), to.Get(), st) || Fail(why, "keep the owner and mode", path);
}

bool CopyLink(int fromFolder, int toFolder, const char* name, const struct stat& st,
              const fs::path& path, std::string* why) {
    // A link's st_size is the length of its target. The spare byte lets a target that grew since
    // fstatat fill the buffer, and that case is taken as a failure rather than cut short.
    std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = ::readlinkat(fromFolder, name, target.data(), target.size());
    if (size < 0 || static_cast<std::size_t>(size) >= target.size())
        return Fail(why, "read the link", path);
    // readlinkat does not end the text with a null byte.
    target[static_cast<std::size_t>(size)] = '\0';
    if (::symlinkat(target.data(), toFolder, name) != 0)
        return Fail(why, "make the link", path);
    // AT_SYMLINK_NOFOLLOW changes the owner of the link itself. Links get no mode or access lists.
    if (::geteuid() == 0 &&
        ::fchownat(toFolder, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(why, "keep the link's owner", path);
    return true;
}

// Copies the entries of one folder into another, and then the folder's own attributes, which
// may forbid the owner to add entries.
bool CopyFolder(int from, int to, const fs::path& path, std::string* why) {
    // fdopendir takes over the descriptor it is given. The duplicate keeps `from` open for
    // fstatat, openat and the final fstat.
    UniqueFd listing(::dup(from));
    DIR* dir = listing ? ::fdopendir(listing.Get()) : nullptr;
    if (!dir)
        return Fail(why, "list", path);
    static_cast<void>(listing.Release());  // the listing closes it now
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error; only errno, cleared here first,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                ok = Fail(why, "list", path);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const fs::path inner = path / entry->d_name;
        struct stat st {};
        if (::fstatat(from, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = Fail(why, "look at", inner);
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFile(from, to, entry->d_name, st, inner, why);
        } else if (S_ISLNK(st.st_mode)) {
            ok = CopyLink(from, to, entry->d_name, st, inner, why);
        } else if (S_ISDIR(st.st_mode)) {
            UniqueFd source(
                ::openat(from, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Mode 0700 lets this process fill the new folder whatever the source's mode is; the
            // recursive call sets the real mode at its end. Here ok is false, so the loop stops.
            if (!source || ::mkdirat(to, entry->d_name, 0700) != 0) {
                ok = Fail(why, "make the folder", inner);
                continue;
            }
            UniqueFd target(
                ::openat(to, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Each level of nesting adds a recursive call that holds two folder descriptors open.
            ok = target ? CopyFolder(source.Get(), target.Get(), inner, why)
                        : Fail(why, "open the new folder", inner);
        }
        // Sockets and pipes are a running process's; a copy has none running.
    }
    ::closedir(dir);
    if (!ok)
        return false;
    struct stat st {};
    if (::fstat(from, &st) != 0 || !CopyAttributes(from, to, st))
        return Fail(why, "keep the owner and mode", path);
    return true;
}

}  // namespace

bool CopyMachineFolder(const fs::path& from, const fs::path& to, std::string* why) {
    // O_NOFOLLOW makes a root that is itself a link fail to open.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source)
        return Fail(why, "open", from);
    UniqueFd target(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target)
        return Fail(why, "open", to);
    return CopyFolder(source.Get(), target.Get(), from, why);
}

}  // namespace platform::testing
