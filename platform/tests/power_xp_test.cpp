// Windows XP's legacy power policies: the defaults of a fresh machine and profile, every function's
// round trip and failure answers, and the registry layout that programs read directly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/power.h"
#include "platform/power_defaults.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(XpPowerTest, unit);
PAVREL_SUITE_LABELS(XpPowerWithoutAccount, unit);
PAVREL_SUITE_LABELS(XpPowerCutShortDeleteTest, unit);

namespace platform {
namespace {

using testing::TempMachine;

// Subkey of HKEY_CURRENT_USER, or of a profile's SID under HKEY_USERS, holding each policy's user
// part in a subkey named by its decimal id, such as "1".
constexpr wchar_t kUserPolicies[] = L"Control Panel\\PowerCfg\\PowerPolicies";
// Machine-wide key under HKEY_LOCAL_MACHINE; its LastID value and its PowerPolicies and
// ProcessorPolicies subkeys, each again with one subkey per decimal id, carry the machine parts.
constexpr wchar_t kMachinePowerCfg[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg";
constexpr wchar_t kMachinePolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\PowerPolicies";
constexpr wchar_t kMachineProcessorPolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\ProcessorPolicies";

// Reads a value's bytes through the registry API directly, beside the power functions, so tests
// see what programs reading the keys themselves would see. Any failure to open or query gives an
// empty vector, including a value longer than the 1024-byte buffer, which the query reports as
// ERROR_MORE_DATA; *type is set only on success.
std::vector<BYTE> RawValue(HKEY root, const std::wstring& key, const wchar_t* name,
                           DWORD* type = nullptr) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(1024);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD valueType = REG_NONE;
    LSTATUS status = RegQueryValueExW(handle, name, nullptr, &valueType, data.data(), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return {};
    if (type)
        *type = valueType;
    // Trims the buffer to the stored length, so callers can assert sizes such as 80 or 176 bytes.
    data.resize(size);
    return data;
}

std::wstring StringValue(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD type = REG_NONE;
    auto data = RawValue(root, key, name, &type);
    if (type != REG_SZ || data.empty())
        return L"<none>";
    // The string ends at the first NUL among the stored bytes.
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
}

// Reads a DWORD at a byte offset of a raw value; memcpy copes with any alignment. The offset plus
// four must lie within data, which is why callers assert the size first.
DWORD At(const std::vector<BYTE>& data, std::size_t offset) {
    DWORD value = 0;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

// One entry handed to the enumeration callback: the policy's id, its name, and the size of that
// name in bytes as the callback received it.
struct Listed {
    UINT id;
    std::wstring name;
    DWORD nameBytes;
};

// EnumPwrSchemes callback that appends each policy to the vector whose address travels in lParam;
// the description and policy arguments are ignored, and TRUE asks for the next policy.
BOOLEAN Collect(UINT index, DWORD nameBytes, LPWSTR name, DWORD, LPWSTR, PPOWER_POLICY,
                LPARAM lParam) {
    reinterpret_cast<std::vector<Listed>*>(lParam)->push_back({index, name, nameBytes});
    return TRUE;
}

// Records the first id and answers FALSE, which ends the enumeration after one call.
BOOLEAN StopAfterFirst(UINT index, DWORD, LPWSTR, DWORD, LPWSTR, PPOWER_POLICY, LPARAM lParam) {
    reinterpret_cast<std::vector<UINT>*>(lParam)->push_back(index);
    return FALSE;
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions only compile in
// functions returning void.
std::vector<Listed> ListPolicies() {
    std::vector<Listed> listed;
    EXPECT_TRUE(EnumPwrSchemes(&Collect, reinterpret_cast<LPARAM>(&listed)));
    return listed;
}

// Each test gets its own temporary machine and runs as the service account; m_machine is
// constructed before the constructor's body runs, so the machine already exists when the account
// is switched.
class XpPowerTest : public ::testing::Test {
  protected:
    XpPowerTest() { EXPECT_TRUE(RunAsServiceAccount()); }

    TempMachine m_machine;
};

// Ids 0 to 5 come back in order; LastID holds the highest default id as a decimal string, and id
// 1, the second default, is active.
TEST_F(XpPowerTest, FreshMachineHasTheSixDefaultPoliciesWithTheirNames) {
    const wchar_t* names[] = {L"Home/Office Desk", L"Portable/Laptop",          L"Presentation",
                              L"Always On",        L"Minimal Power Management", L"Max Battery"};
    auto listed = ListPolicies();
    ASSERT_EQ(listed.size(), 6u);
    for (UINT id = 0; id < 6; ++id) {
        EXPECT_EQ(listed[id].id, id);
        EXPECT_EQ(listed[id].name, names[id]);
        // The registry's size of the name: UTF-16 with the terminator.
        EXPECT_EQ(listed[id].nameBytes, (std::wcslen(names[id]) + 1) * 2);
    }
    UINT active = 99;
    ASSERT_TRUE(GetActivePwrScheme(&active));
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kMachinePowerCfg, L"LastID"), L"5");
    EXPECT_TRUE(HasDefaultPowerSchemes());
    EXPECT_TRUE(IsPwrHibernateAllowed());
}

TEST_F(XpPowerTest, PoliciesLieInTheRegistryInTheirPublishedLayout) {
    // Portable/Laptop: monitor off after 15 and 5 minutes, standby after 20 and 5 minutes,
    // hibernation after 3 and 2 hours.
    auto user = RawValue(HKEY_CURRENT_USER, std::wstring(kUserPolicies) + L"\\1", L"Policies");
    // The user part is 80 bytes and its timeouts are seconds: standby after 20 and 5 minutes is
    // 1200 and 300, the monitor's 15 minutes is 900, and the disk's 1800 is 30 minutes.
    ASSERT_EQ(user.size(), 80u);
    EXPECT_EQ(At(user, 0), 1u);                       // Revision
    EXPECT_EQ(At(user, 4), DWORD{PowerActionSleep});  // IdleAc.Action
    EXPECT_EQ(At(user, 28), 1200u);                   // IdleTimeoutAc
    EXPECT_EQ(At(user, 32), 300u);                    // IdleTimeoutDc
    // ThrottlePolicyAc is a single byte, so it is read directly rather than through At.
    EXPECT_EQ(user[38], PO_THROTTLE_ADAPTIVE);        // ThrottlePolicyAc
    EXPECT_EQ(At(user, 56), 900u);                    // VideoTimeoutAc
    EXPECT_EQ(At(user, 60), 300u);                    // VideoTimeoutDc
    EXPECT_EQ(At(user, 64), 1800u);                   // SpindownTimeoutAc
    // The machine part is 64 bytes and its hibernation timeouts count from standby: 3 hours is
    // 10800 seconds, less the 1200 of standby gives 9600 on AC, and 7200 less 300 gives 6900 on
    // DC.
    auto mach = RawValue(HKEY_LOCAL_MACHINE, std::wstring(kMachinePowerCfg) + L"\\PowerPolicies\\1",
                         L"Policies");
    ASSERT_EQ(mach.size(), 64u);
    EXPECT_EQ(At(mach, 28), 10800u - 1200u);  // DozeS4TimeoutAc, counted from standby
    EXPECT_EQ(At(mach, 32), 7200u - 300u);    // DozeS4TimeoutDc
    // GlobalPowerPolicy is one 176-byte value for the whole profile, not one per id.
    auto global =
        RawValue(HKEY_CURRENT_USER, L"Control Panel\\PowerCfg\\GlobalPowerPolicy", L"Policies");
    EXPECT_EQ(global.size(), 176u);
    auto processor =
        RawValue(HKEY_LOCAL_MACHINE, std::wstring(kMachinePowerCfg) + L"\\ProcessorPolicies\\1",
                 L"Policies");
    ASSERT_EQ(processor.size(), 156u);
    EXPECT_EQ(processor[8], PO_THROTTLE_ADAPTIVE);  // ProcessorPolicyAc.DynamicThrottle

    // ReadPwrScheme's user and mach members hold exactly the registry bytes, so both parts are
    // compared byte for byte.
    POWER_POLICY policy;
    ASSERT_TRUE(ReadPwrScheme(1, &policy));
    EXPECT_EQ(0, std::memcmp(&policy.user, user.data(), 80));
    EXPECT_EQ(0, std::memcmp(&policy.mach, mach.data(), 64));
}

TEST_F(XpPowerTest, WrittenPolicyReadsBackAndShowsInTheRegistry) {
    POWER_POLICY policy;
    ASSERT_TRUE(ReadPwrScheme(0, &policy));
    policy.user.VideoTimeoutAc = 420;
    policy.mach.DozeS4TimeoutDc = 3600;
    // Id 8 is not among the defaults 0 to 5, so the write makes a new policy under that number.
    UINT id = 8;
    ASSERT_TRUE(WritePwrScheme(&id, L"Class", L"For lessons", &policy));
    MACHINE_PROCESSOR_POWER_POLICY processor;
    ASSERT_TRUE(ReadProcessorPwrScheme(0, &processor));
    processor.ProcessorPolicyDc.DynamicThrottle = PO_THROTTLE_DEGRADE;
    // The processor part is stored under the same id as the policy just written.
    ASSERT_TRUE(WriteProcessorPwrScheme(id, &processor));

    POWER_POLICY back;
    ASSERT_TRUE(ReadPwrScheme(8, &back));
    // The whole POWER_POLICY, both parts, must come back unchanged.
    EXPECT_EQ(0, std::memcmp(&back, &policy, sizeof back));
    MACHINE_PROCESSOR_POWER_POLICY processorBack;
    ASSERT_TRUE(ReadProcessorPwrScheme(8, &processorBack));
    EXPECT_EQ(processorBack.ProcessorPolicyDc.DynamicThrottle, PO_THROTTLE_DEGRADE);
    std::wstring key = std::wstring(kUserPolicies) + L"\\8";
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, key, L"Name"), L"Class");
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, key, L"Description"), L"For lessons");
    // Offset 56 is VideoTimeoutAc, as in the layout test.
    EXPECT_EQ(At(RawValue(HKEY_CURRENT_USER, key, L"Policies"), 56), 420u);

    // Writing again without texts keeps them.
    policy.user.VideoTimeoutAc = 480;
    ASSERT_TRUE(WritePwrScheme(&id, nullptr, nullptr, &policy));
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, key, L"Name"), L"Class");
    ASSERT_TRUE(ReadPwrScheme(8, &back));
    EXPECT_EQ(back.user.VideoTimeoutAc, 480u);
    // Seven policies now, the new one listed after the six defaults.
    auto listed = ListPolicies();
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_EQ(listed.back().id, 8u);
}

TEST_F(XpPowerTest, UnknownPolicyFailsEveryReadAndTheActivation) {
    POWER_POLICY policy;
    // Filling with 0x5A shows whether a failed read wrote anything into the buffer.
    std::memset(&policy, 0x5A, sizeof policy);
    POWER_POLICY untouched = policy;
    EXPECT_FALSE(ReadPwrScheme(42, &policy));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(0, std::memcmp(&policy, &untouched, sizeof policy));
    MACHINE_PROCESSOR_POWER_POLICY processor;
    EXPECT_FALSE(ReadProcessorPwrScheme(42, &processor));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetActivePwrScheme(42, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeletePwrScheme(42));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The failed activation leaves the default active policy, id 1, in place.
    UINT active = 0;
    ASSERT_TRUE(GetActivePwrScheme(&active));
    EXPECT_EQ(active, 1u);
}

TEST_F(XpPowerTest, NullArgumentsAreRefused) {
    UINT id = 0;
    POWER_POLICY policy{};
    EXPECT_FALSE(GetActivePwrScheme(nullptr));
    EXPECT_FALSE(ReadPwrScheme(0, nullptr));
    EXPECT_FALSE(WritePwrScheme(nullptr, L"x", L"y", &policy));
    EXPECT_FALSE(WritePwrScheme(&id, L"x", L"y", nullptr));
    EXPECT_FALSE(ReadProcessorPwrScheme(0, nullptr));
    EXPECT_FALSE(WriteProcessorPwrScheme(0, nullptr));
    EXPECT_FALSE(ReadGlobalPwrPolicy(nullptr));
    EXPECT_FALSE(WriteGlobalPwrPolicy(nullptr));
    // Only the error of this last call is checked.
    EXPECT_FALSE(EnumPwrSchemes(nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(XpPowerTest, ActivationAndDeletion) {
    ASSERT_TRUE(SetActivePwrScheme(3, nullptr, nullptr));
    UINT active = 0;
    ASSERT_TRUE(GetActivePwrScheme(&active));
    EXPECT_EQ(active, 3u);
    // The active id is stored as a decimal string in the profile's own PowerCfg key.
    EXPECT_EQ(StringValue(HKEY_CURRENT_USER, L"Control Panel\\PowerCfg", L"CurrentPowerPolicy"),
              L"3");

    // The active policy cannot be deleted; another one goes with both its parts.
    EXPECT_FALSE(DeletePwrScheme(3));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(DeletePwrScheme(4));
    POWER_POLICY policy;
    EXPECT_FALSE(ReadPwrScheme(4, &policy));
    MACHINE_PROCESSOR_POWER_POLICY processor;
    EXPECT_FALSE(ReadProcessorPwrScheme(4, &processor));
    // Policy 4's machine key is gone entirely, not just its value.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            (std::wstring(kMachinePowerCfg) + L"\\PowerPolicies\\4").c_str(), 0,
                            KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    auto listed = ListPolicies();
    // Five of the six defaults remain.
    EXPECT_EQ(listed.size(), 5u);
}

// Whether the part of a policy at the key below root is there, by its policy value.
bool PartExists(HKEY root, const std::wstring& key) {
    // An empty result covers a missing key, a missing value and an unreadable one alike.
    return !RawValue(root, key, L"Policies").empty();
}

// A delete that stops after some of its writes, as a killed program's does, must not leave the
// user's key of a policy whose machine key is gone: programs take the next number from the
// machine's keys and tell an existing policy by the user's, so the number would be handed out
// again while the user's key still names the old policy. A key below one part makes the delete
// of that part fail, in each of the three places.
struct CutShortDelete {
    // Becomes the instantiation's test name suffix through the lambda below.
    const char* name;
    // The hive and the policies key under which the blocking subkey is made.
    HKEY root;
    const wchar_t* policies;
};

class XpPowerCutShortDeleteTest : public XpPowerTest,
                                  public ::testing::WithParamInterface<CutShortDelete> {};

TEST_P(XpPowerCutShortDeleteTest, LeavesNoUserPolicyWithoutItsMachinePolicy) {
    const std::wstring machinePolicies = std::wstring(kMachinePolicies) + L"\\4";
    const std::wstring userPolicies = std::wstring(kUserPolicies) + L"\\4";
    // A Held subkey below policy 4's key in the chosen part, so that this part's delete fails
    // while the other parts can still go.
    const std::wstring blocker = std::wstring(GetParam().policies) + L"\\4\\Held";
    HKEY held = nullptr;
    ASSERT_EQ(RegCreateKeyExW(GetParam().root, blocker.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &held, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(held);

    // Whichever part is blocked, the delete reports failure, and a user part still left must have
    // its machine part beside it; a user part alone would be the stale entry described above.
    EXPECT_FALSE(DeletePwrScheme(4));
    if (PartExists(HKEY_CURRENT_USER, userPolicies)) {
        EXPECT_TRUE(PartExists(HKEY_LOCAL_MACHINE, machinePolicies));
    }

    // Once the part can go, the delete goes on and takes what is left.
    ASSERT_EQ(RegDeleteKeyW(GetParam().root, blocker.c_str()), ERROR_SUCCESS);
    // A second delete is only expected to succeed while the machine part still exists; when it is
    // already gone, the user part must be gone with it.
    if (PartExists(HKEY_LOCAL_MACHINE, machinePolicies)) {
        EXPECT_TRUE(DeletePwrScheme(4));
    }
    // Neither the user part nor the machine part of policy 4 may remain.
    EXPECT_FALSE(PartExists(HKEY_CURRENT_USER, userPolicies));
    EXPECT_FALSE(PartExists(HKEY_LOCAL_MACHINE, machinePolicies));
}

// One run per part that can hold up the delete: the user key, the machine processor key and the
// machine policy key.
INSTANTIATE_TEST_SUITE_P(
    Parts, XpPowerCutShortDeleteTest,
    ::testing::Values(CutShortDelete{"User", HKEY_CURRENT_USER, kUserPolicies},
                      CutShortDelete{"MachineProcessor", HKEY_LOCAL_MACHINE,
                                     kMachineProcessorPolicies},
                      CutShortDelete{"Machine", HKEY_LOCAL_MACHINE, kMachinePolicies}),
    [](const ::testing::TestParamInfo<CutShortDelete>& param) { return param.param.name; });

// Activation given a global policy and a policy stores both while it switches to id 2.
TEST_F(XpPowerTest, ActivationStoresTheGlobalPolicyAndPolicyGivenWithIt) {
    GLOBAL_POWER_POLICY global;
    ASSERT_TRUE(ReadGlobalPwrPolicy(&global));
    global.user.LidCloseDc.Action = PowerActionHibernate;
    global.mach.BroadcastCapacityResolution = 10;
    POWER_POLICY policy;
    ASSERT_TRUE(ReadPwrScheme(2, &policy));
    policy.user.SpindownTimeoutDc = 1234;
    ASSERT_TRUE(SetActivePwrScheme(2, &global, &policy));

    GLOBAL_POWER_POLICY globalBack;
    ASSERT_TRUE(ReadGlobalPwrPolicy(&globalBack));
    EXPECT_EQ(0, std::memcmp(&globalBack, &global, sizeof global));
    POWER_POLICY back;
    ASSERT_TRUE(ReadPwrScheme(2, &back));
    EXPECT_EQ(back.user.SpindownTimeoutDc, 1234u);
}

TEST_F(XpPowerTest, GlobalPolicyRoundTripKeepsBothParts) {
    GLOBAL_POWER_POLICY global;
    ASSERT_TRUE(ReadGlobalPwrPolicy(&global));
    // A fresh profile's global policy has revision 1 and a low-battery level of 10.
    EXPECT_EQ(global.user.Revision, 1u);
    EXPECT_EQ(global.user.DischargePolicy[DISCHARGE_POLICY_LOW].BatteryLevel, 10u);
    global.user.PowerButtonAc.Action = PowerActionSleep;
    global.mach.LidOpenWakeDc = PowerSystemSleeping1;
    ASSERT_TRUE(WriteGlobalPwrPolicy(&global));
    GLOBAL_POWER_POLICY back;
    ASSERT_TRUE(ReadGlobalPwrPolicy(&back));
    EXPECT_EQ(0, std::memcmp(&back, &global, sizeof back));
    auto user =
        RawValue(HKEY_CURRENT_USER, L"Control Panel\\PowerCfg\\GlobalPowerPolicy", L"Policies");
    ASSERT_EQ(user.size(), 176u);
    // Offset 4, just after the revision, is PowerButtonAc.Action.
    EXPECT_EQ(At(user, 4), DWORD{PowerActionSleep});  // PowerButtonAc.Action
}

TEST_F(XpPowerTest, EnumerationStopsWhenTheCallbackSaysSo) {
    std::vector<UINT> seen;
    // Stopping early still counts as success, and policies are visited in id order from 0.
    EXPECT_TRUE(EnumPwrSchemes(&StopAfterFirst, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen, std::vector<UINT>{0});
}

TEST_F(XpPowerTest, EnumerationSkipsKeysThatAreNoReadablePolicy) {
    // A key whose name is no number, and a policy without its machine part.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kUserPolicies) + L"\\junk").c_str(),
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // An all-zero user part under id 7 with no machine part beside it.
    USER_POWER_POLICY user{};
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kUserPolicies) + L"\\7").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Policies", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&user),
                   sizeof user);
    RegCloseKey(key);
    // Both the non-numeric key and policy 7 are left out, leaving the six defaults.
    EXPECT_EQ(ListPolicies().size(), 6u);
    POWER_POLICY policy;
    EXPECT_FALSE(ReadPwrScheme(7, &policy));
}

TEST_F(XpPowerTest, APolicyOfTheWrongSizeIsInvalidData) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kUserPolicies) + L"\\2").c_str(), 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    // 40 bytes instead of the user part's 80.
    BYTE shortPolicy[40] = {};
    RegSetValueExW(key, L"Policies", 0, REG_BINARY, shortPolicy, sizeof shortPolicy);
    RegCloseKey(key);
    POWER_POLICY policy;
    EXPECT_FALSE(ReadPwrScheme(2, &policy));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(XpPowerTest, HibernationFollowsTheMachineSetting) {
    // IsPwrHibernateAllowed follows the machine setting that notebook::SetHibernateAllowed
    // changes, in both directions.
    ASSERT_TRUE(notebook::SetHibernateAllowed(false));
    EXPECT_FALSE(IsPwrHibernateAllowed());
    ASSERT_TRUE(notebook::SetHibernateAllowed(true));
    EXPECT_TRUE(IsPwrHibernateAllowed());
}

TEST_F(XpPowerTest, EveryProfileHasItsOwnCopiesAndActivePolicy) {
    // AddTestAccount's return value is not used; HasFailure stops the test if adding the account
    // recorded a failure.
    testing::AddTestAccount(L"anna");
    ASSERT_FALSE(HasFailure());
    auto anna = FindAccountByName(L"anna");
    ASSERT_TRUE(anna);
    // Anna's hive lies under HKEY_USERS at her SID; her new profile has its own copies of the
    // defaults, such as the name of policy 5.
    std::wstring annaPolicies = anna->sid + L"\\" + kUserPolicies;
    EXPECT_EQ(StringValue(HKEY_USERS, annaPolicies + L"\\5", L"Name"), L"Max Battery");

    ASSERT_TRUE(RunAsAccount(L"anna"));
    // Activation only changes her own profile and is allowed.
    ASSERT_TRUE(SetActivePwrScheme(4, nullptr, nullptr));
    // The user part is hers to change; the machine part is not.
    POWER_POLICY policy;
    ASSERT_TRUE(ReadPwrScheme(4, &policy));
    UINT id = 4;
    // Writing policy 4 back fails for her with ERROR_ACCESS_DENIED, and deleting 5 fails the same
    // way without removing her copy.
    EXPECT_FALSE(WritePwrScheme(&id, nullptr, nullptr, &policy));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeletePwrScheme(5));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(StringValue(HKEY_USERS, annaPolicies + L"\\5", L"Name"), L"Max Battery");

    // Back as the service account, its own active policy is still 1, while anna's stored choice
    // stays 4.
    ASSERT_TRUE(RunAsServiceAccount());
    UINT active = 0;
    ASSERT_TRUE(GetActivePwrScheme(&active));
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(
        StringValue(HKEY_USERS, anna->sid + L"\\Control Panel\\PowerCfg", L"CurrentPowerPolicy"),
        L"4");
}

// Changes a default's machine part and deletes default 5, then installs the defaults again.
TEST_F(XpPowerTest, InstallingTheDefaultsAgainChangesNothing) {
    POWER_POLICY policy;
    ASSERT_TRUE(ReadPwrScheme(1, &policy));
    policy.mach.DozeS4TimeoutAc = 60;
    UINT id = 1;
    ASSERT_TRUE(WritePwrScheme(&id, nullptr, nullptr, &policy));
    ASSERT_TRUE(DeletePwrScheme(5));
    ASSERT_EQ(InstallDefaultPowerSchemes(), ERROR_SUCCESS);
    POWER_POLICY back;
    ASSERT_TRUE(ReadPwrScheme(1, &back));
    // The changed value survives the new install.
    EXPECT_EQ(back.mach.DozeS4TimeoutAc, 60u);
    // A deleted default's machine part comes back; the user's own copy stays his business.
    MACHINE_PROCESSOR_POWER_POLICY processor;
    EXPECT_TRUE(ReadProcessorPwrScheme(5, &processor));
    EXPECT_FALSE(ReadPwrScheme(5, &back));
}

// No fixture: the machine is made without switching to any account.
TEST(XpPowerWithoutAccount, ProcessWithoutAHiveHasNoPolicies) {
    TempMachine machine;
    // The test process's uid maps to no account, so it has no HKEY_CURRENT_USER.
    UINT active = 0;
    EXPECT_FALSE(GetActivePwrScheme(&active));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Enumeration fails as well; Collect would dereference the null lParam if it were ever called.
    EXPECT_FALSE(EnumPwrSchemes(&Collect, 0));
}

}  // namespace
}  // namespace platform
