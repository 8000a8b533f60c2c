/*
 * Resolves registry hives, keys and paths against machine.db and per-hive database files, and
 * opens the transactions or snapshots those reads and writes run in. Names are folded to uppercase
 * UTF-8 so that every lookup and the stored fold column ignore case. A path is split on
 * backslashes and walked one child at a time. Below the users root, the first part selects a hive
 * by its mount name. RegistryView opens machine.db when it is built and opens each hive's database
 * on first use, putting a read cache scope on each one that began. Commit drops those caches and
 * then commits the hives before machine.db. Access is derived from the process account and whether
 * a hive is mounted under that account's SID.
 */
#include "registry_store.h"

#include <sqlite3.h>

#include <chrono>

#include "hive_files.h"
#include "platform/identity.h"
#include "platform/machine.h"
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

// Only the first row is read, and having no row yields nullopt. Columns follow kSelectHive's
// order, and a null mount or token becomes an empty string.
std::optional<HiveRow> ReadHive(Statement& st) {
    if (!st.Step())
        return std::nullopt;
    HiveRow row;
    row.id = st.Int(0);
    // Every hive's root is the first key of its database.
    row.root = row.id == kMachineHive ? kMachineRoot : kHiveRoot;
    row.mount = st.IsNull(1) ? std::wstring() : st.WText(1);
    row.byApplication = st.Int(2) != 0;
    row.token = st.IsNull(3) ? std::string() : st.Text(3);
    row.file = st.WText(4);
    return row;
}

constexpr char kSelectHive[] =
    "SELECT h.id, h.mount, h.by_application, h.token, h.file FROM reg_hives h WHERE ";

}  // namespace

std::string FoldName(std::wstring_view name) {
    // Nearly every name is ASCII, which folds byte for byte; it is folded on every lookup.
    std::string out(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        // wchar_t may be signed, so negative values also count as non-ASCII. Any such character
        // discards the partial output and folds the whole name with Upcase.
        if (c >= 0x80 || c < 0)
            return ToUtf8(Upcase(name));
        // Only a to z are shifted. For example, 'o' (111) becomes 'O' (79), so L"Soft" folds to
        // "SOFT".
        out[i] = static_cast<char>(c >= L'a' && c <= L'z' ? c - 32 : c);
    }
    return out;
}

// Returns ticks of 100 nanoseconds since 1601, which is the FILETIME scale. It adds the Unix
// epoch's offset in that scale to the elapsed nanoseconds divided by 100.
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

// Unlike HiveByMount and HiveById, this lookup goes to the database on every call instead of
// through Remembered.
std::optional<HiveRow> HiveByToken(Database& db, const std::string& token) {
    auto st = db.Prepare(std::string(kSelectHive) + "h.token = ?");
    st.Bind(1, std::string_view(token));
    return ReadHive(st);
}

// Absence is remembered as false just as presence is remembered as true.
bool KeyExists(Database& keys, std::int64_t id) {
    return Remembered(keys, &RegistryAnswers::reachable, id, [&] {
        auto st = keys.Prepare("SELECT 1 FROM reg_keys WHERE id = ?");
        st.Bind(1, id);
        return st.Step();
    });
}

std::optional<std::int64_t> ChildKey(Database& keys, std::int64_t parent, std::wstring_view name) {
    // The parent id and folded name together form the cache key, so lookups that differ only in
    // case share one entry, and a missing child is cached as nullopt.
    std::pair<std::int64_t, std::string> key{parent, FoldName(name)};
    return Remembered(keys, &RegistryAnswers::childKey, key, [&]() -> std::optional<std::int64_t> {
        auto st = keys.Prepare("SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
        st.Bind(1, parent).Bind(2, std::string_view(key.second));
        if (!st.Step())
            return std::nullopt;
        return st.Int(0);
    });
}

// Stops at the first part with no matching child. At that point at holds the deepest key that
// exists and consumed holds the index of the missing part, which tells the caller how much of the
// path resolved.
void WalkKeys(Database& keys, KeyRef* at, const std::vector<std::wstring>& parts,
              std::size_t* consumed) {
    while (*consumed < parts.size()) {
        auto child = ChildKey(keys, at->id, parts[*consumed]);
        if (!child)
            return;
        at->id = *child;
        ++*consumed;
    }
}

// A missing hive or child is not an error: the function returns ERROR_SUCCESS with consumed short
// of parts.size(). Only failing to get the hive's database returns an error.
DWORD WalkKeyPath(RegistryView& view, const KeyRef& base, const std::vector<std::wstring>& parts,
                  KeyRef* deepest, std::size_t* consumed) {
    *deepest = base;
    *consumed = 0;
    if (parts.empty())
        return ERROR_SUCCESS;
    // Under the users root, the first part names a hive. It is consumed to move to that hive's
    // root before the ordinary walk.
    if (base.usersRoot) {
        auto hive = HiveByMount(view.MachineDb(), parts[0]);
        if (!hive)
            return ERROR_SUCCESS;
        deepest->usersRoot = false;
        deepest->hive = hive->id;
        deepest->id = hive->root;
        *consumed = 1;
    }
    DWORD error = ERROR_SUCCESS;
    // The database is chosen only after the hive may have changed, because deepest can now point
    // into a hive file.
    Database* keys = view.KeysOf(*deepest, &error);
    if (!keys)
        return error;
    WalkKeys(*keys, deepest, parts, consumed);
    return ERROR_SUCCESS;
}

// The users root is read-only. An account other than Limited gets full access elsewhere. A Limited
// account gets full access only on a hive mounted as its SID or its SID plus _Classes. It gets
// read-only access on the machine hive, on an unknown hive, or when no account is known.
DWORD AllowedAccess(Database& machineDb, const KeyRef& ref) {
    if (ref.usersRoot)
        return kReadOnly;
    auto account = ProcessAccount();
    if (account && account->kind != AccountKind::Limited)
        return kFullAccess;
    if (!account || ref.hive == kMachineHive)
        return kReadOnly;
    auto hive = HiveById(machineDb, ref.hive);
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
    // The WOW64 view flags and SYNCHRONIZE are removed. Each generic bit is then replaced by its
    // key rights, and kMaximumAllowed by allowed, while other bits pass through. For example,
    // GENERIC_READ with KEY_WOW64_64KEY yields KEY_READ.
    DWORD access = requested & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | SYNCHRONIZE);
    for (const auto& m : mappings) {
        if (access & m.from)
            access = (access & ~m.from) | m.to;
    }
    return access;
}

std::optional<std::int64_t> InsertKey(Database& keys, std::int64_t hive, std::int64_t parent,
                                      const std::wstring& name) {
    // A hive file holds one hive and has no hive column.
    auto st = keys.Prepare(hive == kMachineHive
                               ? "INSERT INTO reg_keys (parent, name, fold, last_write, hive) "
                                 "VALUES (?, ?, ?, ?, 1)"
                               : "INSERT INTO reg_keys (parent, name, fold, last_write) "
                                 "VALUES (?, ?, ?, ?)");
    // The folded name is stored beside the name, so ChildKey's fold match and the subkey ordering
    // ignore case.
    st.Bind(1, parent).Bind(2, std::wstring_view(name)).Bind(3, FoldName(name));
    st.Bind(4, FileTimeNow());
    if (!st.Run())
        return std::nullopt;
    // The new row id becomes the key's id.
    return keys.LastInsertRowId();
}

bool TouchKey(Database& keys, std::int64_t id) {
    auto st = keys.Prepare("UPDATE reg_keys SET last_write = ? WHERE id = ?");
    st.Bind(1, FileTimeNow()).Bind(2, id);
    return st.Run();
}

RegistryView::RegistryView(Machine& machine, bool write, bool machineWrites)
    : m_owner(machine), m_write(write) {
    // machine.db is written only when both write and machineWrites are set, while hive databases
    // opened later follow write alone.
    Begin(m_machine, machine.Db(), write && machineWrites);
}

RegistryView::~RegistryView() = default;

// A closed database leaves the part unbegun with only db set. Writing begins a transaction whose
// Begun result decides begun, and reading takes a snapshot and counts as begun. The read cache
// scope comes last and exists only on a begun part.
void RegistryView::Begin(Part& part, Database& db, bool write) {
    part.db = &db;
    if (!db.IsOpen())
        return;
    if (write) {
        part.transaction = std::make_unique<Transaction>(db);
        part.begun = part.transaction->Begun();
    } else {
        part.snapshot = std::make_unique<ReadSnapshot>(db);
        part.begun = true;
    }
    if (part.begun)
        part.cache = std::make_unique<ReadCacheScope>(db);
}

Database* RegistryView::KeysOf(const KeyRef& ref, DWORD* error) {
    // The users root and the machine hive both live in machine.db.
    if (ref.usersRoot || ref.hive == kMachineHive)
        return m_machine.db;
    auto it = m_hives.find(ref.hive);
    if (it == m_hives.end()) {
        auto hive = HiveById(MachineDb(), ref.hive);
        // A hive with no row, or a row without a token, is reported as ERROR_KEY_DELETED.
        if (!hive || hive->token.empty()) {
            *error = ERROR_KEY_DELETED;
            return nullptr;
        }
        Database* db = HiveDatabase(m_owner, hive->file, hive->token, error);
        if (!db)
            return nullptr;
        // The part is kept even if Begin fails. Later calls then return ERROR_CANTWRITE or
        // ERROR_CANTREAD without reopening the database.
        it = m_hives.emplace(ref.hive, Part{}).first;
        Begin(it->second, *db, m_write);
    }
    if (!it->second.begun) {
        *error = m_write ? ERROR_CANTWRITE : ERROR_CANTREAD;
        return nullptr;
    }
    return it->second.db;
}

// Each part's read cache is reset before its transaction commits, and hives commit before
// machine.db. A failed commit does not stop the others and makes the result false. Snapshot parts
// have no transaction and are skipped.
bool RegistryView::Commit() {
    bool ok = true;
    for (auto& [hive, part] : m_hives) {
        part.cache.reset();
        if (part.transaction && !part.transaction->Commit())
            ok = false;
    }
    m_machine.cache.reset();
    if (m_machine.transaction && !m_machine.transaction->Commit())
        ok = false;
    return ok;
}

}  // namespace platform::detail
