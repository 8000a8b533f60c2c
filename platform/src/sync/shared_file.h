// The backing file of one kernel object and the machine-wide namespace of named objects.
//
// Every process that holds an object maps its file once (all its handles to the object share that
// mapping) and keeps a shared flock on it. The kernel drops the flock of a process that dies, so a
// file that nobody holds a flock on belongs to no live process: whoever meets it next treats it as
// gone. Creating, opening and the last close of a named object happen under the namespace's lock
// file, so that they never race each other across processes. Unnamed objects live in anonymous
// memory files that no other process can find.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// The object named name, created from fileBytes and init when it does not exist (or only a dead
// process held it). *existed tells which; null with the Windows error in *error on failure.
std::shared_ptr<SharedFile> CreateOrOpenNamed(const ObjectName& name, std::uint64_t fileBytes,
                                              const Initializer& init, bool* existed, DWORD* error);

// The existing object named name; ERROR_FILE_NOT_FOUND when there is none.
std::shared_ptr<SharedFile> OpenNamed(const ObjectName& name, DWORD* error);

// A fresh object that has no name.
std::shared_ptr<SharedFile> CreateUnnamed(std::uint64_t fileBytes, const Initializer& init,
                                          DWORD* error);

}  // namespace platform::sync_detail
