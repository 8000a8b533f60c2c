// The registry's tables in machine.db: finding keys and hives, and the access an account has.
//
// Every function here runs inside the caller's transaction or read snapshot on db; none of them
// opens one itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"
#include "platform/database.h"

namespace platform {
class Machine;
}

namespace platform::detail {

inline constexpr std::int64_t kMachineHive = 1;  // HKEY_LOCAL_MACHINE, made with the schema
inline constexpr std::int64_t kMachineRoot = 1;

// A key as the registry functions see it: a row of reg_keys, or the HKEY_USERS root, which is no
// row of its own but the list of mounted hives.
struct KeyRef {
    Machine* machine = nullptr;
    bool usersRoot = false;
    std::int64_t hive = 0;
    std::int64_t id = 0;
};

struct HiveRow {
    std::int64_t id = 0;
    std::int64_t root = 0;
    std::wstring mount;  // empty when not mounted
    bool byApplication = false;
};

// The upper-cased form of a name that lookups compare and enumerations sort by.
std::string FoldName(std::wstring_view name);

// The current time as a FILETIME count (100 ns since 1601).
std::int64_t FileTimeNow();

// The components of a subkey path; empty components (a trailing or doubled "\") are skipped.
std::vector<std::wstring> SplitKeyPath(const wchar_t* path);

std::optional<HiveRow> HiveByMount(Database& db, std::wstring_view mountName);
std::optional<HiveRow> HiveById(Database& db, std::int64_t id);
std::optional<HiveRow> HiveByToken(Database& db, const std::string& token);

// Whether the key still exists in a hive that is reachable (HKEY_LOCAL_MACHINE or mounted).
bool KeyReachable(Database& db, const KeyRef& ref);

std::optional<std::int64_t> ChildKey(Database& db, std::int64_t parent, std::wstring_view name);

// Follows parts from base as far as keys exist: *deepest is the last key reached and *consumed
// the number of parts that led to it.
void WalkKeyPath(Database& db, const KeyRef& base, const std::vector<std::wstring>& parts,
                 KeyRef* deepest, std::size_t* consumed);

// The access rights the process account may have on keys of ref's hive: administrators and the
// service everything; others read HKEY_LOCAL_MACHINE and other accounts' hives, and write only
// their own hive (mounted under their SID or "<SID>_Classes").
DWORD AllowedAccess(Database& db, const KeyRef& ref);

// Windows' generic and maximum-allowed bits mapped to key rights; KEY_WOW64_* dropped.
DWORD MapKeyAccess(DWORD requested, DWORD allowed);

// Inserts a subkey; its id, or none on a database error.
std::optional<std::int64_t> InsertKey(Database& db, std::int64_t hive, std::int64_t parent,
                                      const std::wstring& name);
bool TouchKey(Database& db, std::int64_t id);

// A read snapshot for the operations that only read: a deferred transaction, or nothing when the
// connection is inside a transaction already (the caller's, which it then joins).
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

}  // namespace platform::detail
