// Files made without a name (O_TMPFILE) are filled and given their access first and named last,
// so that nobody ever finds one half made. Naming one needs a link from the descriptor; linkat
// with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH, so the link goes through the process's own
// entry for the descriptor in /proc, which any process may follow.
#pragma once

namespace platform::detail {

// Gives the file open on `fd`, made with O_TMPFILE, the name `name` in `folder` (a folder's
// descriptor, or AT_FDCWD for a name relative to the working folder or absolute). A name that is
// taken is never replaced: false with errno EEXIST then, false with errno on any other failure.
[[nodiscard]] bool LinkAnonymousFile(int fd, int folder, const char* name);

}  // namespace platform::detail
