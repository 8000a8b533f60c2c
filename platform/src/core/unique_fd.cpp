/*
 * Owns one file descriptor; a negative value means it holds none.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace platform {

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

}  // namespace platform
