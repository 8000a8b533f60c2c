#include "registry_store.h"

#include <sqlite3.h>

#include <chrono>

#include "platform/identity.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/text.h"
#include "registry_cache.h"

namespace platform::detail {

namespace {

// Asks for whatever the account may have.
constexpr DWORD kMaximumAllowed = 0x02000000;

// What an account that may only read gets: reading, enumerating and waiting for changes.
constexpr DWORD kReadOnly = KEY_READ;
// KEY_ALL_ACCESS includes deleting the key and changing its security.
constexpr DWORD kFullAccess = KEY_ALL_ACCESS;

std::optional<HiveRow> ReadHive(Statement& st) {
    if (!st.Step())
        return std::nullopt;
    HiveRow row;
    row.id = st.Int(0);
    row.root = st.Int(1);
    row.mount = st.IsNull(2) ? std::wstring() : st.WText(2);
    row.byApplication = st.Int(3) != 0;
    return row;
}

constexpr char kSelectHive[] =
    "SELECT h.id, k.id, h.mount, h.by_application FROM reg_hives h "
    "JOIN reg_keys k ON k.hive = h.id AND k.parent IS NULL WHERE ";

}  // namespace

std::string FoldName(std::wstring_view name) {
    return ToUtf8(Upcase(name));
}

std::int64_t FileTimeNow() {
    constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochAsFileTime +
           std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

std::vector<std::wstring> SplitKeyPath(const wchar_t* path) {
    std::vector<std::wstring> parts;
    if (!path)
        return parts;
    std::wstring_view rest(path);
    while (!rest.empty()) {
        auto slash = rest.find(L'\\');
        auto part = rest.substr(0, slash);
        if (!part.empty())
            parts.emplace_back(part);
        if (slash == std::wstring_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

std::optional<HiveRow> HiveByMount(Database& db, std::wstring_view mountName) {
    std::string fold = FoldName(mountName);
    return Remembered(db, &RegistryAnswers::hiveByMount, fold, [&] {
        auto st = db.Prepare(std::string(kSelectHive) + "h.mount_fold = ?");
        st.Bind(1, std::string_view(fold));
        return ReadHive(st);
    });
}

std::optional<HiveRow> HiveById(Database& db, std::int64_t id) {
    return Remembered(db, &RegistryAnswers::hiveById, id, [&] {
        auto st = db.Prepare(std::string(kSelectHive) + "h.id = ?");
        st.Bind(1, id);
        return ReadHive(st);
    });
}

std::optional<HiveRow> HiveByToken(Database& db, const std::string& token) {
    auto st = db.Prepare(std::string(kSelectHive) + "h.token = ?");
    st.Bind(1, std::string_view(token));
    return ReadHive(st);
}

bool KeyReachable(Database& db, const KeyRef& ref) {
    if (ref.usersRoot)
        return true;
    return Remembered(db, &RegistryAnswers::reachable, ref.id, [&] {
        auto st = db.Prepare(
            "SELECT 1 FROM reg_keys k JOIN reg_hives h ON h.id = k.hive "
            "WHERE k.id = ? AND (h.id = ? OR h.mount IS NOT NULL)");
        st.Bind(1, ref.id).Bind(2, kMachineHive);
        return st.Step();
    });
}

std::optional<std::int64_t> ChildKey(Database& db, std::int64_t parent, std::wstring_view name) {
    std::pair<std::int64_t, std::string> key{parent, FoldName(name)};
    return Remembered(db, &RegistryAnswers::childKey, key, [&]() -> std::optional<std::int64_t> {
        auto st = db.Prepare("SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
        st.Bind(1, parent).Bind(2, std::string_view(key.second));
        if (!st.Step())
            return std::nullopt;
        return st.Int(0);
    });
}

void WalkKeyPath(Database& db, const KeyRef& base, const std::vector<std::wstring>& parts,
                 KeyRef* deepest, std::size_t* consumed) {
    *deepest = base;
    *consumed = 0;
    if (parts.empty())
        return;
    if (base.usersRoot) {
        auto hive = HiveByMount(db, parts[0]);
        if (!hive)
            return;
        deepest->usersRoot = false;
        deepest->hive = hive->id;
        deepest->id = hive->root;
        *consumed = 1;
    }
    while (*consumed < parts.size()) {
        auto child = ChildKey(db, deepest->id, parts[*consumed]);
        if (!child)
            return;
        deepest->id = *child;
        ++*consumed;
    }
}

DWORD AllowedAccess(Database& db, const KeyRef& ref) {
    if (ref.usersRoot)
        return kReadOnly;
    auto account = ProcessAccount();
    if (account && account->kind != AccountKind::Limited)
        return kFullAccess;
    if (!account || ref.hive == kMachineHive)
        return kReadOnly;
    auto hive = HiveById(db, ref.hive);
    if (!hive)
        return kReadOnly;
    bool own = EqualsNoCase(hive->mount, account->sid) ||
               EqualsNoCase(hive->mount, account->sid + L"_Classes");
    return own ? kFullAccess : kReadOnly;
}

DWORD MapKeyAccess(DWORD requested, DWORD allowed) {
    struct Mapping {
        DWORD from;
        DWORD to;
    };
    const Mapping mappings[] = {{GENERIC_READ, KEY_READ},
                                {GENERIC_WRITE, KEY_WRITE},
                                {GENERIC_EXECUTE, KEY_EXECUTE},
                                {GENERIC_ALL, KEY_ALL_ACCESS},
                                {kMaximumAllowed, allowed}};
    DWORD access = requested & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | SYNCHRONIZE);
    for (const auto& m : mappings) {
        if (access & m.from)
            access = (access & ~m.from) | m.to;
    }
    return access;
}

std::optional<std::int64_t> InsertKey(Database& db, std::int64_t hive, std::int64_t parent,
                                      const std::wstring& name) {
    auto st = db.Prepare(
        "INSERT INTO reg_keys (hive, parent, name, fold, last_write) VALUES (?, ?, ?, ?, ?)");
    st.Bind(1, hive).Bind(2, parent).Bind(3, std::wstring_view(name)).Bind(4, FoldName(name));
    st.Bind(5, FileTimeNow());
    if (!st.Run())
        return std::nullopt;
    return db.LastInsertRowId();
}

bool TouchKey(Database& db, std::int64_t id) {
    auto st = db.Prepare("UPDATE reg_keys SET last_write = ? WHERE id = ?");
    st.Bind(1, FileTimeNow()).Bind(2, id);
    return st.Run();
}

ReadSnapshot::ReadSnapshot(Database& db) : m_db(db) {
    if (db.Raw() && sqlite3_get_autocommit(db.Raw()))
        m_begun = db.Exec("BEGIN");
}

ReadSnapshot::~ReadSnapshot() {
    // A read transaction that did not end would hold this connection to an old view of the file;
    // a rollback ends it whatever stopped the commit.
    if (m_begun && !m_db.Exec("COMMIT"))
        static_cast<void>(m_db.Exec("ROLLBACK"));
}

}  // namespace platform::detail
