#include "read_cache.h"

#include <sqlite3.h>

namespace platform::detail {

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
    // Inside the snapshot, the data version is the one of the data this snapshot reads.
    auto st = db.Prepare("PRAGMA data_version");
    if (!st.Step())
        return;
    ReadCache::Epoch now{st.Int(0), sqlite3_total_changes64(db.Raw()), db.Rollbacks()};
    if (!(now == cache.m_epoch)) {
        cache.m_parts.clear();
        cache.m_epoch = now;
    }
    ++cache.m_scopes;
    m_cache = &cache;
}

ReadCacheScope::~ReadCacheScope() {
    if (m_cache)
        --m_cache->m_scopes;
}

}  // namespace platform::detail
