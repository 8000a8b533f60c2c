#include "read_cache.h"

#include <sqlite3.h>

#include <utility>

namespace platform::detail {

namespace {

// SQLite's WAL index is made of regions of this size; the first starts with the header.
constexpr int kWalIndexRegionBytes = 32768;
// In the header, the byte that is set once the index was built from the WAL.
constexpr std::size_t kWalHeaderIsInit = 12;

// The connection's database file and the start of its mapping of the WAL index, or none while
// it has none (the WAL is opened at the first read) or the file's system offers no shared
// memory. It stays mapped while the connection is open.
bool MapWalIndex(sqlite3* db, sqlite3_file** file, const volatile unsigned char** index) {
    sqlite3_file* main = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &main) != SQLITE_OK || !main ||
        !main->pMethods || main->pMethods->iVersion < 2 || !main->pMethods->xShmMap ||
        !main->pMethods->xShmBarrier)
        return false;
    volatile void* region = nullptr;
    // Without extending: a region that is not there yet answers null.
    if (main->pMethods->xShmMap(main, 0, kWalIndexRegionBytes, 0, &region) != SQLITE_OK || !region)
        return false;
    *file = main;
    *index = static_cast<const volatile unsigned char*>(region);
    return true;
}

// The header as a reader takes it: a writer writes its second copy, then its first, so the first
// read and then the second are the same only when no write came between. The barrier between
// them is the file system's own, the one SQLite's readers use. False when the copies differ or
// the index is not built yet.
bool ReadWalHeader(sqlite3_file* file, const volatile unsigned char* index, WalHeader* header) {
    WalHeader second{};
    for (std::size_t i = 0; i < header->size(); ++i)
        (*header)[i] = index[i];
    file->pMethods->xShmBarrier(file);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = index[header->size() + i];
    return *header == second && (*header)[kWalHeaderIsInit] != 0;
}

// How many ChecksInSnapshot live on this thread.
thread_local int t_checksInSnapshot = 0;
thread_local std::function<void()> t_snapshotBeginHook;

}  // namespace

ChecksInSnapshot::ChecksInSnapshot() {
    ++t_checksInSnapshot;
}

ChecksInSnapshot::~ChecksInSnapshot() {
    --t_checksInSnapshot;
}

void SetSnapshotBeginHook(std::function<void()> hook) {
    t_snapshotBeginHook = std::move(hook);
}

void RunSnapshotBeginHook() {
    if (t_snapshotBeginHook)
        std::exchange(t_snapshotBeginHook, nullptr)();
}

void ReadCache::SnapshotBegun(Database& db) {
    ReadCache& cache = db.ReadCacheOf();
    if (!cache.m_confirmedOutside)
        return;
    cache.m_confirmedOutside = false;
    const bool used = std::exchange(cache.m_keptUsed, false);
    // The first read of the snapshot: the data version of the rows that the call reads from now.
    std::int64_t version = -1;
    {
        auto st = db.Prepare("PRAGMA data_version");
        if (st.Step())
            version = st.Int(0);
    }
    if (version >= 0 && version == cache.m_epoch.dataVersion)
        return;
    // The header kept stays the one from before this commit, so the next check reads the data
    // version again; one taken now could be newer than this snapshot.
    cache.m_parts.clear();
    cache.m_epoch.dataVersion = version;
    if (used)
        throw SnapshotMoved{};
}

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
    cache.m_confirmedOutside = false;
    cache.m_keptUsed = false;
    const std::int64_t ownChanges = sqlite3_total_changes64(db.Raw());
    // Taken before anything that this scope vouches for is read, the data version included.
    WalHeader header{};
    const bool headerKnown =
        cache.m_walIndex && ReadWalHeader(cache.m_walFile, cache.m_walIndex, &header);
    if (t_checksInSnapshot == 0 && headerKnown && cache.m_walHeaderKnown &&
        header == cache.m_walHeader && ownChanges == cache.m_epoch.ownChanges &&
        db.Rollbacks() == cache.m_epoch.rollbacks) {
        // Of this moment: a deferred snapshot that begins later confirms it (SnapshotBegun).
        cache.m_confirmedOutside = true;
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
        static_cast<void>(MapWalIndex(db.Raw(), &cache.m_walFile, &cache.m_walIndex));
    ++cache.m_scopes;
    m_cache = &cache;
}

ReadCacheScope::~ReadCacheScope() {
    if (m_cache && --m_cache->m_scopes == 0) {
        m_cache->m_confirmedOutside = false;
        m_cache->m_keptUsed = false;
    }
}

ReadSnapshot::ReadSnapshot(Database& db) : m_db(db), m_begun(db.DeferSnapshot()) {}

ReadSnapshot::~ReadSnapshot() {
    if (m_begun)
        m_db.EndSnapshot();
}

}  // namespace platform::detail
