// Answers that the layer's reads ask of machine.db again and again (hives, key ids, the ordered
// subkeys of a key, accounts, settings), kept per database connection.
//
// Kept answers are trusted only inside a ReadCacheScope, which is opened inside the caller's read
// snapshot or transaction and checks there whether the database changed since the answers were
// read: a commit of any other connection (of this process or another) moves SQLite's data
// version, a change of this connection its change count, and a rollback is counted. Any of these
// empties the cache. A change made inside the scope empties it at the next lookup, so a write
// transaction never reads its own stale answers.
//
// Asking for the data version begins a read transaction, which costs more than most lookups it
// guards. So the scope first looks at the header that SQLite publishes in the WAL index (the
// "-shm" file that every connection to the database maps) for readers to learn of commits: every
// commit of any connection writes a new one. While it is byte for byte the header seen when the
// answers were checked last, and this connection neither changed nor rolled back anything, no
// commit happened since and the answers stand without a read. The header is taken before anything
// the scope vouches for is read, so a commit after it always shows at the next check.
//
// A check by the header is of its moment, and a read snapshot that was deferred begins only with
// its first statement, later: a commit between the two would let one call use answers older than
// the rows it reads. So when such a snapshot begins, its data version is compared with the one
// the answers were confirmed at; when a commit came between and the call has used kept answers,
// it stops (SnapshotMoved) and is run again with every check inside its snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "platform/database.h"

struct sqlite3_file;

namespace platform::detail {

// A reader's copy of the header of SQLite's WAL index, which every commit rewrites.
using WalHeader = std::array<unsigned char, 48>;

// Thrown by the statement that begins a deferred snapshot when the database changed since the
// kept answers that the call already used were confirmed: the call must be run again, under
// ChecksInSnapshot, having given no answer yet.
struct SnapshotMoved {};

// While one lives on a thread, every check there reads the data version inside the caller's
// snapshot, so that no call can stop with SnapshotMoved.
class ChecksInSnapshot {
  public:
    ChecksInSnapshot();
    ~ChecksInSnapshot();
    ChecksInSnapshot(const ChecksInSnapshot&) = delete;
    ChecksInSnapshot& operator=(const ChecksInSnapshot&) = delete;
};

// For tests: runs hook once, on this thread, when a deferred snapshot is next about to begin
// (after the check of its scope), so that a test can commit in that moment.
void SetSnapshotBeginHook(std::function<void()> hook);
// Runs the hook set, if any, and forgets it.
void RunSnapshotBeginHook();

class ReadCache {
  public:
    // The cache of db's connection while a scope is open on it; null otherwise, and then the
    // caller reads the database.
    static ReadCache* Active(Database& db);
    // Called by db when its deferred snapshot has just begun: throws SnapshotMoved when the
    // scope's answers were confirmed outside it, a commit came since and one of them was used.
    static void SnapshotBegun(Database& db);
    // A kept answer was given to the caller.
    void NoteKeptAnswerUsed() { m_keptUsed = true; }

    // The part of the cache kept by one kind of lookup: PART is default-constructed when the cache
    // is first used or after it was emptied.
    template <class PART>
    PART& Part() {
        auto& slot = m_parts[std::type_index(typeid(PART))];
        if (!slot)
            slot = std::make_shared<PART>();
        return *static_cast<PART*>(slot.get());
    }

  private:
    friend class ReadCacheScope;
    struct Epoch {
        std::int64_t dataVersion = -1;
        std::int64_t ownChanges = -1;
        std::uint64_t rollbacks = 0;
        bool operator==(const Epoch&) const = default;
    };

    std::unordered_map<std::type_index, std::shared_ptr<void>> m_parts;
    Epoch m_epoch;
    // The WAL index header when the epoch was last confirmed; unknown until a check could read
    // it before its data version.
    WalHeader m_walHeader{};
    bool m_walHeaderKnown = false;
    // The connection's mapping of the WAL index, once its WAL is open; it lives with the
    // connection.
    sqlite3_file* m_walFile = nullptr;
    const volatile unsigned char* m_walIndex = nullptr;
    int m_scopes = 0;
    // The outermost scope trusted the header, outside any snapshot that began, and whether a kept
    // answer was used since.
    bool m_confirmedOutside = false;
    bool m_keptUsed = false;
};

// Makes db's cache active for its life, after checking it inside the current snapshot. Open it
// only inside a transaction or a read snapshot that has begun: the check itself is the first
// read of a deferred snapshot. When the check fails (a database error), the cache stays inactive.
class ReadCacheScope {
  public:
    explicit ReadCacheScope(Database& db);
    ~ReadCacheScope();
    ReadCacheScope(const ReadCacheScope&) = delete;
    ReadCacheScope& operator=(const ReadCacheScope&) = delete;

  private:
    ReadCache* m_cache = nullptr;
};

// A read snapshot for the operations that only read: a transaction that begins with its first
// statement (none when every answer was kept), or nothing when the connection is inside a
// transaction already (the caller's, which it then joins).
class ReadSnapshot {
  public:
    explicit ReadSnapshot(Database& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    Database& m_db;
    bool m_begun = false;
};

// The answer kept in (part.*member)[key] of db's active cache, or read by ask and kept there;
// ask alone when no cache is active on db.
template <class PART, class MAP, class ASK>
typename MAP::mapped_type Remembered(Database& db, MAP PART::*member,
                                     const typename MAP::key_type& key, ASK&& ask) {
    ReadCache* cache = ReadCache::Active(db);
    if (!cache)
        return ask();
    {
        const auto& answers = cache->Part<PART>().*member;
        auto it = answers.find(key);
        if (it != answers.end()) {
            cache->NoteKeptAnswerUsed();
            return it->second;
        }
    }
    const auto errors = db.ErrorCount();
    auto answer = ask();
    // A failed read is not an answer: only what the database said is kept. The read may have
    // begun the call's snapshot and emptied the cache on a commit since, so the part is looked up
    // again rather than held across it.
    if (db.ErrorCount() == errors)
        (cache->Part<PART>().*member).emplace(key, answer);
    return answer;
}

}  // namespace platform::detail
