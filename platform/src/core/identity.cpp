#include "platform/identity.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "identity_scope.h"
#include "platform/database.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "read_cache.h"

namespace platform {

namespace {

std::mutex g_mutex;
// The account that this process chose with RunAsServiceAccount or RunAsAccount, per machine
// generation so that a test switching machines starts afresh.
std::wstring g_chosenSid;
unsigned g_chosenGeneration = 0;
// Depth of the SystemIdentityScope objects alive on this thread.
thread_local int t_systemScopes = 0;

AccountKind KindFromText(const std::string& text) {
    if (text == "admin")
        return AccountKind::Administrator;
    if (text == "service")
        return AccountKind::Service;
    return AccountKind::Limited;
}

Account ReadAccount(const Statement& st) {
    Account a;
    a.sid = st.WText(0);
    a.name = st.WText(1);
    a.domain = st.WText(2);
    a.kind = KindFromText(st.Text(3));
    if (!st.IsNull(4))
        a.uid = static_cast<unsigned>(st.Int(4));
    a.profile = st.WText(5);
    a.loggedOn = st.Int(6) != 0;
    return a;
}

constexpr char kSelectAccounts[] =
    "SELECT sid, name, domain, kind, uid, profile, logged_on FROM accounts ";

// The accounts found so far, while the database is unchanged (see read_cache.h).
struct AccountAnswers {
    std::map<std::pair<std::string, std::wstring>, std::optional<Account>> byColumn;
    // Every account, in the order AllAccounts gives them (one entry, under true).
    std::map<bool, std::vector<Account>> all;
};

std::optional<Account> QueryOne(const char* where, const std::wstring& key) {
    Machine* machine = Machine::Current();
    if (!machine)
        return std::nullopt;
    Database& db = machine->Db();
    // Outside a snapshot the check is of that moment, and what is read after it is as new at
    // least; inside one it joins the snapshot's scope.
    detail::ReadCacheScope cache(db);
    return detail::Remembered(db, &AccountAnswers::byColumn, {where, key}, [&] {
        std::string sql = kSelectAccounts;
        sql += "WHERE ";
        sql += where;
        auto st = db.Prepare(sql);
        st.Bind(1, key);
        return st.Step() ? std::optional<Account>(ReadAccount(st)) : std::nullopt;
    });
}

bool MayChooseIdentity(Machine* machine) {
    auto serviceUid = machine->SettingInt("service_uid", -1);
    return serviceUid >= 0 && static_cast<long long>(::getuid()) == serviceUid;
}

}  // namespace

std::optional<Account> FindAccountBySid(const std::wstring& sid) {
    return QueryOne("sid = ?1", sid);
}

std::optional<Account> FindAccountByName(const std::wstring& name) {
    // Windows folds every letter when it compares account names, not only ASCII ones as SQLite's
    // NOCASE does, so the comparison is made here.
    auto slash = name.find(L'\\');
    std::wstring bare = slash == std::wstring::npos ? name : name.substr(slash + 1);
    for (auto& account : AllAccounts()) {
        if (!EqualsNoCase(account.name, bare))
            continue;
        if (slash != std::wstring::npos && !EqualsNoCase(account.domain, name.substr(0, slash))) {
            return std::nullopt;
        }
        return std::move(account);
    }
    return std::nullopt;
}

std::vector<Account> AllAccounts() {
    Machine* machine = Machine::Current();
    if (!machine)
        return {};
    Database& db = machine->Db();
    detail::ReadCacheScope cache(db);
    return detail::Remembered(db, &AccountAnswers::all, true, [&] {
        std::vector<Account> out;
        auto st = db.Prepare(std::string(kSelectAccounts) + "ORDER BY kind <> 'service', rowid");
        while (st.Step())
            out.push_back(ReadAccount(st));
        return out;
    });
}

std::optional<Account> FindAccountByUid(unsigned uid) {
    return QueryOne("uid = ?1", std::to_wstring(uid));
}

std::optional<Account> ProcessAccount() {
    Machine* machine = Machine::Current();
    if (!machine)
        return std::nullopt;
    if (t_systemScopes > 0)
        return FindAccountBySid(kServiceSid);
    {
        std::lock_guard lock(g_mutex);
        if (!g_chosenSid.empty() && g_chosenGeneration == machine->Generation()) {
            std::wstring sid = g_chosenSid;
            return FindAccountBySid(sid);
        }
    }
    return FindAccountByUid(static_cast<unsigned>(::getuid()));
}

bool RunAsServiceAccount() {
    return RunAsAccount(L"SYSTEM");
}

bool RunAsAccount(const std::wstring& name) {
    Machine* machine = Machine::Current();
    if (!machine || !MayChooseIdentity(machine))
        return false;
    auto account = FindAccountByName(name);
    if (!account)
        return false;
    std::lock_guard lock(g_mutex);
    g_chosenSid = account->sid;
    g_chosenGeneration = machine->Generation();
    return true;
}

namespace detail {

SystemIdentityScope::SystemIdentityScope() {
    ++t_systemScopes;
}
SystemIdentityScope::~SystemIdentityScope() {
    --t_systemScopes;
}

}  // namespace detail

bool ProcessIsPrivileged() {
    auto account = ProcessAccount();
    return account && account->kind != AccountKind::Limited;
}

}  // namespace platform
