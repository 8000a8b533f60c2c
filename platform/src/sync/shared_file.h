// The backing file of one kernel object and the machine-wide namespace of named objects.
//
// Every process that holds an object maps its file once (all its handles to the object share that
// mapping) and keeps a shared flock on it. The kernel drops the flock of a process that dies, so a
// file that nobody holds a flock on belongs to no live process: whoever meets it next treats it as
// gone. No lock spans the namespace (one that any user could take would let that user stop every
// other): a fresh object is linked under its name only once it is complete and held, and an opener
// checks after taking its hold that the name still leads to the file it holds. Unnamed objects
// live in anonymous memory files that no other process can find.
//
// The backing file carries the object's access list as its permissions, so a process that goes
// around this layer meets the same refusal. "Global\" names live in the machine's namespace,
// which only the service uid and the administrators may add to; other names are the namespace of
// the caller's own uid (for the service uid, the machine's).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "file_acl.h"
#include "object_layout.h"
#include "object_names.h"

namespace platform::sync_detail {

class SharedFile {
  public:
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    ObjectHeader& Header() const { return *m_header; }
    int Fd() const { return m_fd; }
    // The bytes of the file as this process found them when it opened the object.
    std::uint64_t FileBytes() const { return m_fileBytes; }

  private:
    friend class Namespace;
    SharedFile() = default;

    int m_fd = -1;
    ObjectHeader* m_header = nullptr;
    std::uint64_t m_fileBytes = 0;
    // Named objects only: where the file is, to remove it after the last holder.
    std::filesystem::path m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Fills the kind, access list and state of a fresh object; the name and the rest of the header are
// written by the namespace.
using Initializer = std::function<void(ObjectHeader&)>;

// The object named name, created from fileBytes and init with the file permissions access when it
// does not exist (or only a dead process held it). *existed tells which; null with the Windows
// error in *error on failure.
std::shared_ptr<SharedFile> CreateOrOpenNamed(const ObjectName& name, std::uint64_t fileBytes,
                                              const Initializer& init,
                                              const detail::FileAccess& access, bool* existed,
                                              DWORD* error);

// The existing object named name; ERROR_FILE_NOT_FOUND when there is none.
std::shared_ptr<SharedFile> OpenNamed(const ObjectName& name, DWORD* error);

// A fresh object that has no name.
std::shared_ptr<SharedFile> CreateUnnamed(std::uint64_t fileBytes, const Initializer& init,
                                          DWORD* error);

}  // namespace platform::sync_detail
