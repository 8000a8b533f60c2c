#include "read_cache.h"

#include <sqlite3.h>

#include <atomic>

namespace platform::detail {

namespace {

// SQLite's WAL index is made of regions of this size; the first starts with the header.
constexpr int kWalIndexRegionBytes = 32768;
// In the header, the byte that is set once the index was built from the WAL.
constexpr std::size_t kWalHeaderIsInit = 12;

// The start of the connection's mapping of its database's WAL index, or null while it has none
// (the WAL is opened at the first read) or the file's system offers no shared memory. It stays
// mapped while the connection is open.
const volatile unsigned char* WalIndexOf(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return nullptr;
    volatile void* region = nullptr;
    // Without extending: a region that is not there yet answers null.
    if (file->pMethods->xShmMap(file, 0, kWalIndexRegionBytes, 0, &region) != SQLITE_OK)
        return nullptr;
    return static_cast<const volatile unsigned char*>(region);
}

// The header as a reader takes it: a writer writes its second copy, then its first, so the first
// read and then the second are the same only when no write came between. False when they differ
// or the index is not built yet.
bool ReadWalHeader(const volatile unsigned char* index, WalHeader* header) {
    WalHeader second{};
    for (std::size_t i = 0; i < header->size(); ++i)
        (*header)[i] = index[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = index[header->size() + i];
    return *header == second && (*header)[kWalHeaderIsInit] != 0;
}

}  // namespace

ReadCache* ReadCache::Active(Database& db) {
    ReadCache& cache = db.ReadCacheOf();
    if (cache.m_scopes == 0)
        return nullptr;
    // A write inside the scope: what was kept may be what the write changed.
    std::int64_t changes = sqlite3_total_changes64(db.Raw());
    if (changes != cache.m_epoch.ownChanges) {
        cache.m_parts.clear();
        cache.m_epoch.ownChanges = changes;
    }
    return &cache;
}

ReadCacheScope::ReadCacheScope(Database& db) {
    if (!db.IsOpen())
        return;
    ReadCache& cache = db.ReadCacheOf();
    if (cache.m_scopes > 0) {
        // An inner scope reads inside the outer one's snapshot, which was checked.
        ++cache.m_scopes;
        m_cache = &cache;
        return;
    }
    const std::int64_t ownChanges = sqlite3_total_changes64(db.Raw());
    // Taken before anything that this scope vouches for is read, the data version included.
    WalHeader header{};
    const bool headerKnown = cache.m_walIndex && ReadWalHeader(cache.m_walIndex, &header);
    if (headerKnown && cache.m_walHeaderKnown && header == cache.m_walHeader &&
        ownChanges == cache.m_epoch.ownChanges && db.Rollbacks() == cache.m_epoch.rollbacks) {
        ++cache.m_scopes;
        m_cache = &cache;
        return;
    }
    // Inside the snapshot, the data version is the one of the data this snapshot reads.
    auto st = db.Prepare("PRAGMA data_version");
    if (!st.Step())
        return;
    ReadCache::Epoch now{st.Int(0), ownChanges, db.Rollbacks()};
    if (!(now == cache.m_epoch)) {
        cache.m_parts.clear();
        cache.m_epoch = now;
    }
    cache.m_walHeader = header;
    cache.m_walHeaderKnown = headerKnown;
    // The pragma has opened the WAL; from the next check on, its header can be taken first.
    if (!cache.m_walIndex)
        cache.m_walIndex = WalIndexOf(db.Raw());
    ++cache.m_scopes;
    m_cache = &cache;
}

ReadCacheScope::~ReadCacheScope() {
    if (m_cache)
        --m_cache->m_scopes;
}

}  // namespace platform::detail
