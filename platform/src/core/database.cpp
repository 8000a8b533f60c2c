#include "platform/database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/text.h"
#include "read_cache.h"
#include "write_barrier.h"
#include "writers_lock.h"

namespace platform {

namespace {

// The number of statement texts a connection keeps. The layer's texts are constants, so the
// bound is only a guard against a caller that builds texts from values.
constexpr std::size_t kMaxKeptStatements = 512;

constexpr int kDefaultBusyMs = 10000;

thread_local std::uint64_t t_failedWrites = 0;

}  // namespace

std::uint64_t FailedWritesOfThisThread() {
    return t_failedWrites;
}

int BusyLimitMs() {
    static const int limit = [] {
        const char* text = std::getenv("PAVREL_DB_BUSY_MS");
        if (text == nullptr || *text == '\0')
            return kDefaultBusyMs;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        return *end == '\0' && value >= 1 && value <= 600000 ? static_cast<int>(value)
                                                             : kDefaultBusyMs;
    }();
    return limit;
}

Database::Database(const std::string& path, bool create)
    : m_name(std::filesystem::path(path).filename().string()) {
    // A link in the file's place is never followed: the file is the one its folder holds. SQLite
    // opens the file for reading only where its owner lets this process read it only.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
                (create ? SQLITE_OPEN_CREATE : 0);
    // machine.db, which every user may read, keeps its writers' locks where no reader can reach
    // them (see writers_lock.h).
    const bool machine = m_name == "machine.db";
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, machine ? detail::WritersLockVfs() : nullptr) !=
        SQLITE_OK) {
        m_lastError = m_db ? ErrorText() : "cannot allocate a connection";
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    m_readOnly = sqlite3_db_readonly(m_db, "main") == 1;
    // A writer that cannot take the writers' locks must not write at all.
    int lockError = 0;
    if (machine && !m_readOnly &&
        (sqlite3_file_control(m_db, "main", detail::kWritersLockStatus, &lockError) != SQLITE_OK ||
         lockError != 0)) {
        m_lastError = "cannot open the writers' lock " +
                      detail::WritersLockPath(path).filename().string() + ": " +
                      (lockError == EPERM ? "others than the machine's writers may open it"
                                          : std::strerror(lockError));
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // Other processes write the same file; a writer waits for them rather than failing.
    sqlite3_busy_timeout(m_db, BusyLimitMs());
    // Kept answers stand only while nothing was rolled back since.
    sqlite3_rollback_hook(
        m_db, [](void* self) { ++static_cast<Database*>(self)->m_rollbacks; }, this);
    // The journal and the shared memory stay when the last writer closes: a reader that may not
    // create them could not read the file otherwise, and nobody else may plant them.
    if (!m_readOnly) {
        int persist = 1;
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    // Readers and writers of several processes only work side by side in WAL mode; the pragma
    // answers the mode the file is in afterwards, which is not WAL when the switch failed. A
    // reader cannot switch the mode and only asks it.
    std::string mode;
    {
        Statement journal = Prepare(m_readOnly ? "PRAGMA journal_mode" : "PRAGMA journal_mode=WAL");
        if (journal.Step())
            mode = journal.Text(0);
    }
    if (mode != "wal" || !Exec(m_readOnly ? "PRAGMA foreign_keys=ON;"
                                          : "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;")) {
        if (mode != "wal" && m_lastError.empty())
            m_lastError = "the database cannot use WAL mode (it answered \"" + mode + "\")";
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

std::string Database::ErrorText() const {
    const char* message = sqlite3_errmsg(m_db);
    // A file that SQLite finds broken is named as such, whichever statement found it.
    switch (sqlite3_errcode(m_db)) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return m_name + " is damaged: " + message;
        default:
            return message;
    }
}

detail::ReadCache& Database::ReadCacheOf() {
    if (!m_readCache)
        m_readCache = std::make_unique<detail::ReadCache>();
    return *m_readCache;
}

Database::~Database() {
    for (auto& [text, stmt] : m_kept)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

bool Database::Exec(std::string_view sql) {
    if (!m_db)
        return false;
    // One statement ("BEGIN", "COMMIT", a pragma) runs from the kept statements; an empty text or
    // one that does not prepare goes the general way, which also reports the error.
    if (sql.find(';') == std::string_view::npos) {
        auto st = Prepare(sql);
        if (st.Valid())
            return st.Run();
    }
    BeginDeferredSnapshot();
    detail::BeforeDatabaseWrite();
    char* message = nullptr;
    std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        ++m_errors;
        m_lastError = ErrorText();
        sqlite3_free(message);
        return false;
    }
    return true;
}

void Database::BeginDeferredSnapshot() {
    if (m_snapshot != Snapshot::Deferred)
        return;
    detail::RunSnapshotBeginHook();
    // The snapshot begins before its first statement; the BEGIN itself comes through Prepare.
    m_snapshot = Snapshot::Begun;
    if (!Exec("BEGIN")) {
        m_snapshot = Snapshot::None;
        return;
    }
    // Answers kept and checked before this moment must still be those of the snapshot.
    if (m_readCache)
        detail::ReadCache::SnapshotBegun(*this);
}

bool Database::InTransaction() const {
    return m_snapshot != Snapshot::None || (m_db && !sqlite3_get_autocommit(m_db));
}

bool Database::DeferSnapshot() {
    if (!m_db || InTransaction())
        return false;
    m_snapshot = Snapshot::Deferred;
    return true;
}

void Database::EndSnapshot() {
    const bool begun = m_snapshot == Snapshot::Begun;
    m_snapshot = Snapshot::None;
    // A read transaction that did not end would hold this connection to an old view of the file;
    // a rollback ends it whatever stopped the commit.
    if (begun && !Exec("COMMIT"))
        static_cast<void>(Exec("ROLLBACK"));
}

Statement Database::Prepare(std::string_view sql) {
    if (!m_db)
        return Statement(*this, nullptr);
    BeginDeferredSnapshot();
    sqlite3_stmt** slot = nullptr;
    auto kept = m_kept.find(std::string(sql));
    if (kept != m_kept.end()) {
        if (kept->second) {
            sqlite3_stmt* stmt = std::exchange(kept->second, nullptr);
            return Statement(*this, stmt, &kept->second);
        }
    } else if (m_kept.size() < kMaxKeptStatements) {
        // Elements of an unordered map stay where they are when it grows.
        slot = &m_kept.emplace(std::string(sql), nullptr).first->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        ++m_errors;
        m_lastError = ErrorText();
        sqlite3_finalize(stmt);
        return Statement(*this, nullptr);
    }
    return Statement(*this, stmt, slot);
}

std::int64_t Database::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}
int Database::Changes() const {
    return sqlite3_changes(m_db);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_keptSlot(other.m_keptSlot), m_ok(other.m_ok) {
    other.m_stmt = nullptr;
    other.m_keptSlot = nullptr;
}

Statement::~Statement() {
    if (!m_stmt)
        return;
    if (!m_keptSlot) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Reset ends the statement's read, so a kept statement holds no snapshot between uses.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_keptSlot = m_stmt;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (m_stmt) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::Bind(int index, std::wstring_view text) {
    return Bind(index, ToUtf8(text));
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
    if (m_stmt) {
        // A zero-length blob must stay a blob, not NULL.
        static const char empty = 0;
        sqlite3_bind_blob(m_stmt, index, data ? data : &empty, static_cast<int>(size),
                          SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (m_stmt)
        sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool Statement::Step() {
    if (!m_stmt) {
        m_ok = false;
        return false;
    }
    if (!sqlite3_stmt_busy(m_stmt) && !sqlite3_stmt_readonly(m_stmt))
        detail::BeforeDatabaseWrite();
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_ok = false;
        ++m_db->m_errors;
        // Transaction control counts as read-only here; Transaction counts its own failures.
        if (!sqlite3_stmt_readonly(m_stmt))
            ++t_failedWrites;
        m_db->m_lastError = m_db->ErrorText();
    }
    return false;
}

bool Statement::Run() {
    while (Step()) {
    }
    return m_ok;
}

void Statement::Reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_ok = true;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::Text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
}

std::wstring Statement::WText(int column) const {
    return FromUtf8(Text(column));
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
    auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Transaction::Transaction(Database& db) : m_db(db) {
    if (m_db.m_transactionDepth > 0) {
        ++m_db.m_transactionDepth;
        m_begun = true;
        return;
    }
    m_outer = true;
    m_begun = m_db.Exec("BEGIN IMMEDIATE");
    if (m_begun)
        ++m_db.m_transactionDepth;
    else
        ++t_failedWrites;
}

Transaction::~Transaction() {
    if (!m_begun || m_done)
        return;
    --m_db.m_transactionDepth;
    // A ROLLBACK fails only when SQLite has rolled the transaction back by itself already (after
    // an I/O error or a full disk), which leaves the connection as this one would.
    if (m_outer)
        static_cast<void>(m_db.Exec("ROLLBACK"));
}

bool Transaction::Commit() {
    if (!m_begun || m_done)
        return false;
    m_done = true;
    --m_db.m_transactionDepth;
    if (!m_outer)
        return true;
    if (m_db.Exec("COMMIT"))
        return true;
    ++t_failedWrites;
    return false;
}

}  // namespace platform
