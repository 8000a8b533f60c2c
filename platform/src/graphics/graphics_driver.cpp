// The graphics driver's policies and injected error words over machine.db.

#include "platform/graphics_driver.h"

#include "platform/database.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform::graphics {

namespace {

// Links a Method to the text kept in graphics_errors' method column, and says whether its
// injections are keyed by policy: get and set are, open, close and caps are not.
struct MethodInfo {
    Method method;
    const char* name;
    bool takesPolicy;
};

// MethodFromName also searches this table, so a method left out of it cannot be named and is shown
// under the first entry's name.
constexpr MethodInfo kMethods[] = {
    {Method::Open, "open", false},    {Method::Close, "close", false},
    {Method::Caps, "caps", false},    {Method::GetPolicy, "get", true},
    {Method::SetPolicy, "set", true},
};

const MethodInfo& InfoOf(Method method) {
    for (const auto& info : kMethods) {
        if (info.method == method)
            return info;
    }
    // A method missing from kMethods is treated as the first entry, "open" with no policy, so its
    // name and its injections are the same as Open's.
    return kMethods[0];
}

// Always returns false, so callers can write "return Fail(...)"; the reason is kept only when the
// caller gave a place for it.
bool Fail(std::string* why, std::string reason) {
    if (why)
        *why = std::move(reason);
    return false;
}

Database* MachineDb(std::string* why) {
    Machine* machine = Machine::Current();
    if (!machine) {
        Fail(why, "no machine");
        return nullptr;
    }
    return &machine->Db();
}

// The policy column of an injection: the policy's id, or 0 for every policy and for the methods
// that take none.
std::int64_t PolicyKey(Method method, std::optional<Policy> policy) {
    // Set with Luxa gives Luxa's id, Set with no policy gives 0, and Open with Luxa gives 0
    // because Open takes no policy.
    return MethodTakesPolicy(method) && policy ? static_cast<std::int64_t>(*policy) : 0;
}

std::wstring OnOff(bool on) {
    return on ? L"on" : L"off";
}

// Zorbe shows only its switch, Luxa both switches, and Glimr or any other value its switch and
// level: Glimr on at level 3 gives "on, level 3".
std::wstring SettingsText(Policy policy, const PolicySettings& settings) {
    switch (policy) {
        case Policy::Zorbe:
            return OnOff(settings.enabled);
        case Policy::Luxa:
            return L"first " + OnOff(settings.enabled) + L", second " + OnOff(settings.second);
        case Policy::Glimr:
        default:
            return OnOff(settings.enabled) + L", level " + std::to_wstring(settings.level);
    }
}

}  // namespace

std::optional<PolicySettings> ReadPolicy(Policy policy, std::string* why) {
    Database* db = MachineDb(why);
    if (!db)
        return std::nullopt;
    auto st = db->Prepare("SELECT enabled, second, level FROM graphics_policies WHERE id = ?");
    st.Bind(1, static_cast<std::int64_t>(policy));
    // A missing row also makes Step fail, and it is reported with whatever error text the database
    // last had.
    if (!st.Step()) {
        Fail(why, "cannot read the graphics policy " + std::string(PolicyName(policy)) + ": " +
                      db->LastError());
        return std::nullopt;
    }
    PolicySettings settings;
    // Any nonzero column counts as on.
    settings.enabled = st.Int(0) != 0;
    settings.second = st.Int(1) != 0;
    settings.level = static_cast<DWORD>(st.Int(2));
    return settings;
}

bool WritePolicy(Policy policy, const PolicySettings& settings, std::string* why) {
    Database* db = MachineDb(why);
    if (!db)
        return false;
    auto st = db->Prepare(
        "UPDATE graphics_policies SET enabled = ?, second = ?, level = ? "
        "WHERE id = ?");
    // Only Luxa stores its second switch and only Glimr its level; the others store 0 there, so a
    // later ReadPolicy gives false and 0 for them, whatever the settings held.
    st.Bind(1, settings.enabled ? 1 : 0)
        .Bind(2, policy == Policy::Luxa && settings.second ? 1 : 0)
        .Bind(3, policy == Policy::Glimr ? static_cast<std::int64_t>(settings.level) : 0)
        .Bind(4, static_cast<std::int64_t>(policy));
    // An update that matches no row still succeeds, so the count of changed rows is what shows
    // that the policy has no row.
    if (!st.Run() || db->Changes() != 1) {
        return Fail(why, "cannot write the graphics policy " + std::string(PolicyName(policy)) +
                             ": " + db->LastError());
    }
    return true;
}

// Any failure, a missing machine included, reads as 0, meaning no injected error.
DWORD InjectedError(Method method, std::optional<Policy> policy) {
    Database* db = MachineDb(nullptr);
    if (!db)
        return 0;
    // The injection for this policy wins over the one for every policy.
    auto st = db->Prepare(
        "SELECT error FROM graphics_errors WHERE method = ? AND policy IN (?, 0) "
        "ORDER BY policy DESC LIMIT 1");
    // With no policy, or for a method that takes none, both placeholders are 0, so only the
    // every-policy row can match.
    st.Bind(1, std::string_view(MethodName(method))).Bind(2, PolicyKey(method, policy));
    return st.Step() ? static_cast<DWORD>(st.Int(0)) : 0;
}

bool InjectError(Method method, std::optional<Policy> policy, DWORD error, std::string* why) {
    Database* db = MachineDb(why);
    if (!db)
        return false;
    // An error of 0 removes the row for exactly this method and policy key, so clearing one
    // policy's injection leaves any every-policy row in force. Any other error adds the row or
    // overwrites the error of the row with the same key.
    auto st = error == 0
                  ? db->Prepare("DELETE FROM graphics_errors WHERE method = ? AND policy = ?")
                  : db->Prepare(
                        "INSERT INTO graphics_errors (method, policy, error) "
                        "VALUES (?, ?, ?) ON CONFLICT (method, policy) "
                        "DO UPDATE SET error = excluded.error");
    st.Bind(1, std::string_view(MethodName(method))).Bind(2, PolicyKey(method, policy));
    // The delete has only two placeholders, so the error is bound only for the insert.
    if (error != 0)
        st.Bind(3, static_cast<std::int64_t>(error));
    if (!st.Run())
        return Fail(why, "cannot record the injected error: " + db->LastError());
    return true;
}

// Removes the injections of every method and policy and leaves the policy settings as they are.
bool ClearInjectedErrors(std::string* why) {
    Database* db = MachineDb(why);
    if (!db)
        return false;
    if (!db->Exec("DELETE FROM graphics_errors"))
        return Fail(why, "cannot clear the injected errors: " + db->LastError());
    return true;
}

// Any value outside the three named ones is named "glimr".
const char* PolicyName(Policy policy) {
    switch (policy) {
        case Policy::Zorbe:
            return "zorbe";
        case Policy::Luxa:
            return "luxa";
        case Policy::Glimr:
        default:
            return "glimr";
    }
}

const char* MethodName(Method method) {
    return InfoOf(method).name;
}

bool MethodTakesPolicy(Method method) {
    return InfoOf(method).takesPolicy;
}

// Both names are compared as wide text without regard to case, so "LUXA" finds Luxa; a name that
// matches nothing gives nullopt.
std::optional<Policy> PolicyFromName(std::string_view name) {
    for (Policy policy : kPolicies) {
        if (EqualsNoCase(FromUtf8(name), FromUtf8(PolicyName(policy))))
            return policy;
    }
    return std::nullopt;
}

// Matches the short column names such as "get", in any case.
std::optional<Method> MethodFromName(std::string_view name) {
    for (const auto& info : kMethods) {
        if (EqualsNoCase(FromUtf8(name), FromUtf8(info.name)))
            return info.method;
    }
    return std::nullopt;
}

// Gives one line per policy, then one per injection, ordered by method and then policy. If any
// policy cannot be read, it returns the lines made so far and lists no injections.
std::vector<std::wstring> DescribeGraphicsDriver() {
    std::vector<std::wstring> lines;
    for (Policy policy : kPolicies) {
        auto settings = ReadPolicy(policy);
        if (!settings)
            return lines;
        std::wstring name = FromUtf8(PolicyName(policy));
        // Pads or cuts the name to six characters so that the settings line up: "luxa" becomes
        // "luxa  ".
        name.resize(6, L' ');
        lines.push_back(L"graphics " + name + L" " + SettingsText(policy, *settings));
    }
    Database* db = MachineDb(nullptr);
    auto st =
        db->Prepare("SELECT method, policy, error FROM graphics_errors ORDER BY method, policy");
    while (st.Step()) {
        std::wstring target = FromUtf8(st.Text(0));
        // Policy 0 marks an injection for every policy and adds no name; a row (set, Luxa's id, 5)
        // becomes "graphics error set luxa -> 5".
        if (st.Int(1) != 0)
            target += L" " + FromUtf8(PolicyName(static_cast<Policy>(st.Int(1))));
        lines.push_back(L"graphics error " + target + L" -> " + std::to_wstring(st.Int(2)));
    }
    return lines;
}

}  // namespace platform::graphics
