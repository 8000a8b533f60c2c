// A thin RAII wrapper over SQLite for the layer's own tables in machine.db.
//
// Every read of the registry or the settings runs a handful of statements, and the callers ask
// for them again on every call, so a connection keeps each statement it has prepared: Prepare
// hands out the kept one (reset, its bindings cleared) and takes it back when the Statement goes.
// A text whose kept statement is in use meanwhile gets a private one, finalised after use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class Statement;

// How many writes of the calling thread could not be stored so far, on any connection: a write
// transaction that could not begin or commit (another process held the file beyond the busy
// limit, the disk was full), or a changing statement that failed. An operation that writes
// through several helpers compares the figure before and after, so that a write nobody looked at
// still fails it.
[[nodiscard]] std::uint64_t FailedWritesOfThisThread();

// How long a connection waits for another process's write transaction before its own write
// fails: PAVREL_DB_BUSY_MS in the environment (1 to 600000), else 10 seconds.
[[nodiscard]] int BusyLimitMs();

namespace detail {
class ReadCache;
}

class Database {
  public:
    // Opens (or, with create, creates) the file in WAL mode with a busy timeout, so that several
    // processes and threads can use it at once.
    explicit Database(const std::string& path, bool create = true);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_db != nullptr; }
    // Whether the file may only be read by this process (its owner lets it read and no more):
    // every write then fails with "attempt to write a readonly database".
    [[nodiscard]] bool ReadOnly() const { return m_readOnly; }
    const std::string& LastError() const { return m_lastError; }

    // Runs one or more statements without results. False on error (see LastError).
    [[nodiscard]] bool Exec(std::string_view sql);
    // One statement; an invalid Statement on error (see LastError). The Statement must not
    // outlive the connection.
    [[nodiscard]] Statement Prepare(std::string_view sql);
    std::int64_t LastInsertRowId() const;
    int Changes() const;

    sqlite3* Raw() const { return m_db; }

    // Whether the connection is inside a transaction or a read snapshot, begun or deferred.
    [[nodiscard]] bool InTransaction() const;
    // Opens a read snapshot that begins with the next statement, so that a call whose answers
    // were all kept reads nothing and begins nothing; false (and nothing opened) when the
    // connection is inside a transaction or a snapshot already.
    [[nodiscard]] bool DeferSnapshot();
    // Ends the snapshot that DeferSnapshot opened: commits it when it began, or rolls it back
    // when the commit fails.
    void EndSnapshot();

    // How many statements failed to prepare or to step so far.
    std::uint64_t ErrorCount() const { return m_errors; }
    // How many transactions of this connection were rolled back so far.
    std::uint64_t Rollbacks() const { return m_rollbacks; }
    // The answers kept with this connection (see read_cache.h).
    detail::ReadCache& ReadCacheOf();

  private:
    friend class Statement;
    friend class Transaction;
    enum class Snapshot { None, Deferred, Begun };
    void BeginDeferredSnapshot();
    // SQLite's message for the last failure, which names a damaged file as damaged.
    std::string ErrorText() const;
    std::string m_name;  // the file's name, for messages
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    Snapshot m_snapshot = Snapshot::None;
    std::string m_lastError;
    int m_transactionDepth = 0;
    std::uint64_t m_errors = 0;
    std::uint64_t m_rollbacks = 0;
    std::unique_ptr<detail::ReadCache> m_readCache;
    // The kept statements by their text: null while the kept one is handed out.
    std::unordered_map<std::string, sqlite3_stmt*> m_kept;
};

// A prepared statement. Bind indexes start at 1, column indexes at 0.
class Statement {
  public:
    // keptSlot: where the connection keeps stmt, which takes it back; null for a private one.
    Statement(Database& db, sqlite3_stmt* stmt, sqlite3_stmt** keptSlot = nullptr)
        : m_db(&db), m_stmt(stmt), m_keptSlot(keptSlot) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    bool Valid() const { return m_stmt != nullptr; }
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::wstring_view text);
    Statement& BindBlob(int index, const void* data, std::size_t size);
    Statement& BindNull(int index);

    // One step: true while a row is available; false at the end or on error (see Ok).
    [[nodiscard]] bool Step();
    // Runs to completion; false on error.
    [[nodiscard]] bool Run();
    [[nodiscard]] bool Ok() const { return m_ok; }
    void Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::wstring WText(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

  private:
    Database* m_db;
    sqlite3_stmt* m_stmt;
    sqlite3_stmt** m_keptSlot;
    bool m_ok = true;
};

// A write transaction (BEGIN IMMEDIATE), committed by Commit and rolled back otherwise. Nested
// transactions on one connection join the outer one.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    [[nodiscard]] bool Begun() const { return m_begun; }
    [[nodiscard]] bool Commit();

  private:
    Database& m_db;
    bool m_begun = false;
    bool m_done = false;
    bool m_outer = false;
};

}  // namespace platform
