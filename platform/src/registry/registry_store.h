// The registry's tables: finding keys and hives, and the access an account has. machine.db holds
// the hives and HKEY_LOCAL_MACHINE's keys; every other hive's keys are in its hive file (see
// hive_files.h). A registry call reads and writes them through one RegistryView.
//
// Every function here that takes a Database runs inside the caller's transaction or read snapshot
// on it; none of them opens one itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"
#include "platform/database.h"
#include "read_cache.h"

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
    std::string token;  // empty for HKEY_LOCAL_MACHINE
    std::wstring file;  // the hive file's Windows path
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

// Whether a key id is a key of the hive whose keys db holds.
bool KeyExists(Database& keys, std::int64_t id);

std::optional<std::int64_t> ChildKey(Database& keys, std::int64_t parent, std::wstring_view name);

// Follows parts from *at inside its hive as far as keys exist, counting the parts that led there
// in *consumed.
void WalkKeys(Database& keys, KeyRef* at, const std::vector<std::wstring>& parts,
              std::size_t* consumed);

class RegistryView;

// Follows parts from base as far as keys exist, from HKEY_USERS into a mounted hive: *deepest is
// the last key reached and *consumed the number of parts that led to it. A Windows error when the
// hive's file cannot be opened.
DWORD WalkKeyPath(RegistryView& view, const KeyRef& base, const std::vector<std::wstring>& parts,
                  KeyRef* deepest, std::size_t* consumed);

// The access rights the process account may have on keys of ref's hive: administrators and the
// service everything; others read HKEY_LOCAL_MACHINE and other accounts' hives, and write only
// their own hive (mounted under their SID or "<SID>_Classes"). The kernel adds its own refusal: a
// hive file opens only for its user and the service.
DWORD AllowedAccess(Database& machineDb, const KeyRef& ref);

// Windows' generic and maximum-allowed bits mapped to key rights; KEY_WOW64_* dropped.
DWORD MapKeyAccess(DWORD requested, DWORD allowed);

// Inserts a subkey into the keys of hive; its id, or none on a database error.
std::optional<std::int64_t> InsertKey(Database& keys, std::int64_t hive, std::int64_t parent,
                                      const std::wstring& name);
bool TouchKey(Database& keys, std::int64_t id);

// The databases of one registry call: machine.db, and the file of each hive the call reaches,
// each in a read snapshot, or a write transaction for the part the call changes, with its read
// cache active. A call that changes keys changes those of one hive only, so machine.db is written
// only for HKEY_LOCAL_MACHINE.
class RegistryView {
  public:
    // write: the call changes keys; machineWrites: they are HKEY_LOCAL_MACHINE's.
    RegistryView(Machine& machine, bool write, bool machineWrites);
    ~RegistryView();
    RegistryView(const RegistryView&) = delete;
    RegistryView& operator=(const RegistryView&) = delete;

    // Whether machine.db's part began; a write that cannot begin fails the call.
    bool Begun() const { return m_machine.begun; }
    Database& MachineDb() { return *m_machine.db; }
    // The database that holds the keys of ref's hive (machine.db for HKEY_LOCAL_MACHINE and the
    // HKEY_USERS root); null with the Windows error when the hive or its file cannot be opened.
    Database* KeysOf(const KeyRef& ref, DWORD* error);
    // Commits what the call wrote; false when a commit fails.
    bool Commit();

  private:
    struct Part {
        Database* db = nullptr;
        bool begun = false;
        std::unique_ptr<Transaction> transaction;
        std::unique_ptr<ReadSnapshot> snapshot;
        std::unique_ptr<ReadCacheScope> cache;
    };
    static void Begin(Part& part, Database& db, bool write);

    Machine& m_owner;
    bool m_write;
    Part m_machine;
    std::map<std::int64_t, Part> m_hives;
};

}  // namespace platform::detail
