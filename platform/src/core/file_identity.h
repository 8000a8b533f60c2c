// What tells one state of a file or folder from another, for caches that keep what they read of
// it: a cache entry stands while a fresh stat gives the same identity.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace platform::detail {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns; moves with every write, rename and change of times

    bool operator==(const FileIdentity&) const = default;
};

inline std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// Whether the file has been left alone long enough that its next change must show in its times.
// The kernel stamps them from a coarse clock (a tick of at most 10 ms), so two changes within one
// tick can leave every field alike; what changed less than this long ago is not kept.
inline bool Settled(const FileIdentity& identity) {
    constexpr std::int64_t kSettleNs = 50'000'000;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now) - std::max(identity.modified, identity.changed) >= kSettleNs;
}

}  // namespace platform::detail
