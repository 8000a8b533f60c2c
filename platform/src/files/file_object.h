// The kernel object behind a file handle.
#pragma once

#include <unistd.h>

#include "handle_table.h"

namespace platform::detail {

class FileObject : public KernelObject {
  public:
    FileObject(int fd, bool canRead, bool canWrite)
        : m_fd(fd), m_read(canRead), m_write(canWrite) {}
    ~FileObject() override { ::close(m_fd); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    ObjectKind Kind() const override { return ObjectKind::File; }

    int Fd() const { return m_fd; }
    // The access the handle was opened with; the descriptor may allow more (it is opened for
    // reading where it can, to carry the share-mode marks).
    bool CanRead() const { return m_read; }
    bool CanWrite() const { return m_write; }

  private:
    int m_fd;
    bool m_read;
    bool m_write;
};

}  // namespace platform::detail
