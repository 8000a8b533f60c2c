// The graphics driver's display power policies as the machine keeps them, in machine.db, and the
// error words a test or a person makes the driver's power interface report.
//
// The driver has three policies: the dynamic graphics frequency Zorbe (on or off), the automatic
// brightness Luxa (two flags) and the display power saving Glimr (on or off, with a level). The
// driver's in-process COM server reads and writes them on every call, so every process sees the
// latest write. A fresh machine has Zorbe on, both Luxa flags off and Glimr on at level 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"

namespace platform::graphics {

// The policy ids of the driver's power interface.
enum class Policy : DWORD { Zorbe = 1, Glimr = 2, Luxa = 3 };
inline constexpr Policy kPolicies[] = {Policy::Zorbe, Policy::Luxa, Policy::Glimr};

struct PolicySettings {
    bool enabled = false;  // Zorbe and Glimr on; Luxa's first flag
    bool second = false;   // Luxa's second flag
    DWORD level = 0;       // Glimr's level
    friend bool operator==(const PolicySettings&, const PolicySettings&) = default;
};

// None, with a reason, without a machine or when the database fails.
std::optional<PolicySettings> ReadPolicy(Policy policy, std::string* why = nullptr);
// Keeps only the fields the policy has (Luxa has no level, Zorbe only enabled).
bool WritePolicy(Policy policy, const PolicySettings& settings, std::string* why = nullptr);

// The methods of the power interface whose error word can be injected.
enum class Method { Open, Close, Caps, GetPolicy, SetPolicy };

// The error word the method is to report: the one injected for it and this policy, else the one
// injected for it and every policy; 0 when none (and without a machine). policy is ignored for
// the methods that take none.
DWORD InjectedError(Method method, std::optional<Policy> policy = std::nullopt);
// Injects an error word for a method and one policy, or every policy when policy is none; the
// word 0 removes that injection.
bool InjectError(Method method, std::optional<Policy> policy, DWORD error,
                 std::string* why = nullptr);
bool ClearInjectedErrors(std::string* why = nullptr);

// Names for people and command lines: "zorbe", "luxa", "glimr"; "open", "close", "caps", "get",
// "set" (any case).
const char* PolicyName(Policy policy);
const char* MethodName(Method method);
std::optional<Policy> PolicyFromName(std::string_view name);
std::optional<Method> MethodFromName(std::string_view name);
bool MethodTakesPolicy(Method method);

// The policies and the injected errors as lines for people ("graphics zorbe  on", ...).
std::vector<std::wstring> DescribeGraphicsDriver();

}  // namespace platform::graphics
