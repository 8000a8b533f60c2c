// A thin RAII wrapper over SQLite for the layer's own tables in machine.db.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class Statement;

class Database {
  public:
    // Opens (or creates) the file in WAL mode with a busy timeout, so that several processes and
    // threads can use it at once.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool IsOpen() const { return m_db != nullptr; }
    const std::string& LastError() const { return m_lastError; }

    // Runs one or more statements without results. False on error (see LastError).
    bool Exec(std::string_view sql);
    Statement Prepare(std::string_view sql);
    std::int64_t LastInsertRowId() const;
    int Changes() const;

    sqlite3* Raw() const { return m_db; }

  private:
    friend class Statement;
    friend class Transaction;
    sqlite3* m_db = nullptr;
    std::string m_lastError;
    int m_transactionDepth = 0;
};

// A prepared statement. Bind indexes start at 1, column indexes at 0.
class Statement {
  public:
    Statement(Database& db, sqlite3_stmt* stmt) : m_db(&db), m_stmt(stmt) {}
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
    bool Step();
    // Runs to completion; false on error.
    bool Run();
    bool Ok() const { return m_ok; }
    void Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::wstring WText(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

  private:
    Database* m_db;
    sqlite3_stmt* m_stmt;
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
    bool Begun() const { return m_begun; }
    bool Commit();

  private:
    Database& m_db;
    bool m_begun = false;
    bool m_done = false;
    bool m_outer = false;
};

}  // namespace platform
