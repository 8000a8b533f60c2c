// Windows' share modes between the open handles and streams of one file, in every process.
#pragma once

#include "platform/base.h"

namespace platform::detail {

// The data access a handle asks for, as far as sharing is concerned.
struct ShareAccess {
    bool read = false;
    bool write = false;
    bool remove = false;

    bool Any() const { return read || write || remove; }
};

// The access that a Windows access mask gives for the share checks.
ShareAccess ShareAccessOf(DWORD desiredAccess);

// Registers a new holder of the open file behind fd (which must be open for reading) with its
// access and the sharing it allows, after checking it against every other holder. Returns 0, or
// ERROR_SHARING_VIOLATION when the holders' rules clash. The registration lives as long as fd's
// open file description, so a holder that crashes drops out by itself. A holder with no data access
// is not checked.
DWORD ClaimShareMode(int fd, ShareAccess access, DWORD shareMode);

// Whether any holder of the file behind fd refuses to share delete access.
bool DeleteIsRefused(int fd);

}  // namespace platform::detail
