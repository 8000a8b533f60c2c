/*
 * Links the open file into a folder by passing its /proc/self/fd path to linkat.
 */
#include "anonymous_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace platform::detail {

bool LinkAnonymousFile(int fd, int folder, const char* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW links the open file itself, not the /proc symlink that names it.
    return ::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace platform::detail
