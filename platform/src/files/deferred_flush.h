// What a replace leaves to be done after the caller has been answered: flushing the new file to
// disk, and closing descriptors of the file it replaced. Both wait on the file system's journal
// (closing the last descriptor of a replaced file frees its inode), so neither belongs on the path
// of a request. One thread does them in the order they were handed over.
#pragma once

#include <vector>

#include "platform/unique_fd.h"

namespace platform::detail {

struct DeferredFlush {
    std::vector<UniqueFd> flush;  // flushed to disk, then closed
    std::vector<UniqueFd> close;  // closed
};

// Hands the work to the flushing thread; never waits for the disk. A process that ends first
// leaves the flush to the kernel's own write-back, which keeps each file whole.
void Defer(DeferredFlush work);

// Waits until the work handed over so far is done. A replaced file's room on the disk is free only
// once its last descriptor is closed, so a test that fills a file system waits for it first.
void WaitForDeferredWork();

}  // namespace platform::detail
