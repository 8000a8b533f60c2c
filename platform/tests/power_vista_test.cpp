// Windows Vista's GUID power schemes: the defaults of a fresh machine, every function's round trip
// and failure answers, and the functions as programs load them from "powrprof.dll".

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/power.h"
#include "platform/power_defaults.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PowerOnSeven, unit);
PAVREL_SUITE_LABELS(PowrProfOnXp, unit);
PAVREL_SUITE_LABELS(VistaPowerTest, unit);

namespace platform {
namespace {

using testing::TempMachine;

// A GUID that none of the installed schemes, subgroups or settings use.
constexpr GUID kUnknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Machine options that differ from the defaults only in the emulated Windows version.
MachineOptions On(WindowsVersion os) {
    MachineOptions options;
    options.os = os;
    return options;
}

// Walks indexes from 0 until ERROR_NO_MORE_ITEMS. Any other status fails the test and ends the
// walk, so an error cannot loop forever. With no scheme it lists schemes; with a scheme, its
// subgroups; with both, that subgroup's settings.
std::vector<GUID> Enumerate(POWER_DATA_ACCESSOR access, const GUID* scheme = nullptr,
                            const GUID* subgroup = nullptr) {
    std::vector<GUID> found;
    for (ULONG index = 0;; ++index) {
        GUID guid;
        DWORD size = sizeof guid;
        DWORD status = PowerEnumerate(nullptr, scheme, subgroup, access, index,
                                      reinterpret_cast<UCHAR*>(&guid), &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(status, ERROR_SUCCESS);
        if (status != ERROR_SUCCESS)
            break;
        found.push_back(guid);
    }
    return found;
}

// Sizes are in bytes, so sizeof gives 256 for the 128 characters. An error becomes text, so a
// failed comparison shows the status.
std::wstring FriendlyName(const GUID* scheme, const GUID* subgroup = nullptr,
                          const GUID* setting = nullptr) {
    wchar_t name[128] = L"";
    DWORD size = sizeof name;
    DWORD status = PowerReadFriendlyName(nullptr, scheme, subgroup, setting,
                                         reinterpret_cast<UCHAR*>(name), &size);
    return status == ERROR_SUCCESS ? name : L"<error " + std::to_wstring(status) + L">";
}

// PowerGetActiveScheme allocates the GUID it returns, and the caller releases it with LocalFree.
// GUID_NULL stands for a call that gave nothing.
GUID ActiveScheme() {
    GUID* active = nullptr;
    EXPECT_EQ(PowerGetActiveScheme(nullptr, &active), ERROR_SUCCESS);
    GUID guid = active ? *active : GUID_NULL;
    LocalFree(active);
    return guid;
}

// Each test starts from a fresh machine with the Vista defaults installed.
class VistaPowerTest : public ::testing::Test {
  protected:
    TempMachine m_machine{On(WindowsVersion::Vista)};
};

TEST_F(VistaPowerTest, FreshMachineHasWindowsThreeSchemesWithBalancedActive) {
    auto schemes = Enumerate(ACCESS_SCHEME);
    // In the order Windows enumerates them: by GUID.
    ASSERT_EQ(schemes.size(), 3u);
    EXPECT_EQ(schemes[0], GUID_TYPICAL_POWER_SAVINGS);
    EXPECT_EQ(schemes[1], GUID_MIN_POWER_SAVINGS);
    EXPECT_EQ(schemes[2], GUID_MAX_POWER_SAVINGS);
    EXPECT_EQ(FriendlyName(&GUID_TYPICAL_POWER_SAVINGS), L"Balanced");
    EXPECT_EQ(FriendlyName(&GUID_MIN_POWER_SAVINGS), L"High performance");
    EXPECT_EQ(FriendlyName(&GUID_MAX_POWER_SAVINGS), L"Power saver");
    EXPECT_EQ(ActiveScheme(), GUID_TYPICAL_POWER_SAVINGS);
    EXPECT_TRUE(HasDefaultPowerSchemes());
}

TEST_F(VistaPowerTest, SchemesHoldTheSettingsOfThisNotebook) {
    struct Expected {
        const GUID* subgroup;
        const GUID* setting;
        DWORD balancedAc;
        DWORD balancedDc;
    };
    // Expected values in the Balanced scheme; timeouts are in seconds, and an AC hibernate timeout
    // of 0 stands as given.
    const Expected settings[] = {
        {&GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT, 600, 300},
        {&GUID_VIDEO_SUBGROUP, &GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, 100, 40},
        {&GUID_DISK_SUBGROUP, &GUID_DISK_POWERDOWN_TIMEOUT, 1200, 600},
        {&GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT, 1800, 900},
        {&GUID_SLEEP_SUBGROUP, &GUID_HIBERNATE_TIMEOUT, 0, 10800},
        {&GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MINIMUM, 5, 5},
        {&GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MAXIMUM, 100, 100},
        {&GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_IDLESTATE_POLICY, 2, 3},
        {&GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_PERFSTATE_POLICY, 2, 3},
    };
    for (const auto& expected : settings) {
        DWORD ac = 0;
        DWORD dc = 0;
        EXPECT_EQ(PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, expected.subgroup,
                                        expected.setting, &ac),
                  ERROR_SUCCESS);
        EXPECT_EQ(PowerReadDCValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, expected.subgroup,
                                        expected.setting, &dc),
                  ERROR_SUCCESS);
        EXPECT_EQ(ac, expected.balancedAc) << GuidToString(*expected.setting).c_str();
        EXPECT_EQ(dc, expected.balancedDc) << GuidToString(*expected.setting).c_str();
    }
    // Power saver holds the four subgroups named in the table above.
    EXPECT_EQ(Enumerate(ACCESS_SUBGROUP, &GUID_MAX_POWER_SAVINGS).size(), 4u);
    auto video =
        Enumerate(ACCESS_INDIVIDUAL_SETTING, &GUID_MAX_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0], GUID_VIDEO_POWERDOWN_TIMEOUT);
    EXPECT_EQ(video[1], GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS);
    // With no scheme given, the name read is the setting's or subgroup's own.
    EXPECT_EQ(FriendlyName(nullptr, &GUID_VIDEO_SUBGROUP, &GUID_VIDEO_POWERDOWN_TIMEOUT),
              L"Turn off display after");
    EXPECT_EQ(FriendlyName(nullptr, &GUID_SLEEP_SUBGROUP), L"Sleep");
}

// AC and DC values are stored apart, so writing one must not change the other.
TEST_F(VistaPowerTest, ValueIndexesRoundTripPerPowerSource) {
    const GUID* scheme = &GUID_MAX_POWER_SAVINGS;
    ASSERT_EQ(PowerWriteACValueIndex(nullptr, scheme, &GUID_VIDEO_SUBGROUP,
                                     &GUID_VIDEO_POWERDOWN_TIMEOUT, 120),
              ERROR_SUCCESS);
    ASSERT_EQ(PowerWriteDCValueIndex(nullptr, scheme, &GUID_VIDEO_SUBGROUP,
                                     &GUID_VIDEO_POWERDOWN_TIMEOUT, 60),
              ERROR_SUCCESS);
    DWORD ac = 0;
    DWORD dc = 0;
    ASSERT_EQ(PowerReadACValueIndex(nullptr, scheme, &GUID_VIDEO_SUBGROUP,
                                    &GUID_VIDEO_POWERDOWN_TIMEOUT, &ac),
              ERROR_SUCCESS);
    ASSERT_EQ(PowerReadDCValueIndex(nullptr, scheme, &GUID_VIDEO_SUBGROUP,
                                    &GUID_VIDEO_POWERDOWN_TIMEOUT, &dc),
              ERROR_SUCCESS);
    EXPECT_EQ(ac, 120u);
    EXPECT_EQ(dc, 60u);
    // The other schemes keep their own values.
    ASSERT_EQ(PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP,
                                    &GUID_VIDEO_POWERDOWN_TIMEOUT, &ac),
              ERROR_SUCCESS);
    EXPECT_EQ(ac, 600u);
}

TEST_F(VistaPowerTest, FailureAnswers) {
    // Each status is computed while the table is built, in order. The 7 must survive every failed
    // read, showing that failures leave the output alone.
    DWORD value = 7;
    struct Case {
        const char* what;
        DWORD status;
        DWORD expected;
    };
    // The failed activation and deletion calls must also leave Balanced active, as checked after
    // the loop.
    const Case cases[] = {
        {"unknown scheme",
         PowerReadACValueIndex(nullptr, &kUnknown, &GUID_VIDEO_SUBGROUP,
                               &GUID_VIDEO_POWERDOWN_TIMEOUT, &value),
         ERROR_FILE_NOT_FOUND},
        {"unknown setting",
         PowerReadDCValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP,
                               &kUnknown, &value),
         ERROR_FILE_NOT_FOUND},
        {"setting in another subgroup",
         PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_DISK_SUBGROUP,
                               &GUID_VIDEO_POWERDOWN_TIMEOUT, &value),
         ERROR_FILE_NOT_FOUND},
        {"write to an unknown scheme",
         PowerWriteACValueIndex(nullptr, &kUnknown, &GUID_VIDEO_SUBGROUP,
                                &GUID_VIDEO_POWERDOWN_TIMEOUT, 60),
         ERROR_FILE_NOT_FOUND},
        {"value above the setting's range",
         PowerWriteDCValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS,
                                &GUID_PROCESSOR_SETTINGS_SUBGROUP, &GUID_PROCESSOR_THROTTLE_MAXIMUM,
                                101),
         ERROR_INVALID_PARAMETER},
        {"root key given", PowerSetActiveScheme(HKEY_LOCAL_MACHINE, &GUID_MAX_POWER_SAVINGS),
         ERROR_INVALID_PARAMETER},
        {"activate an unknown scheme", PowerSetActiveScheme(nullptr, &kUnknown),
         ERROR_FILE_NOT_FOUND},
        {"delete an unknown scheme", PowerDeleteScheme(nullptr, &kUnknown), ERROR_FILE_NOT_FOUND},
        {"delete the active scheme", PowerDeleteScheme(nullptr, &GUID_TYPICAL_POWER_SAVINGS),
         ERROR_ACCESS_DENIED},
        {"range of an unknown setting",
         PowerReadValueMax(nullptr, &GUID_VIDEO_SUBGROUP, &kUnknown, &value), ERROR_FILE_NOT_FOUND},
        {"subgroups of an unknown scheme",
         PowerEnumerate(nullptr, &kUnknown, nullptr, ACCESS_SUBGROUP, 0, nullptr, &value),
         ERROR_FILE_NOT_FOUND},
        {"no output", PowerGetActiveScheme(nullptr, nullptr), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(ActiveScheme(), GUID_TYPICAL_POWER_SAVINGS);
}

TEST_F(VistaPowerTest, FriendlyNameSizeQueryAndUnknownScheme) {
    // With no buffer, the call reports the size it needs. "High performance" has 16 characters
    // plus a terminator, giving 34 bytes.
    DWORD size = 0;
    EXPECT_EQ(
        PowerReadFriendlyName(nullptr, &GUID_MIN_POWER_SAVINGS, nullptr, nullptr, nullptr, &size),
        ERROR_MORE_DATA);
    const std::wstring name = L"High performance";
    EXPECT_EQ(size, (name.size() + 1) * sizeof(wchar_t));
    std::vector<wchar_t> buffer(size / sizeof(wchar_t));
    // A 32-byte buffer is refused, and the size is raised to the 34 bytes needed.
    DWORD small = size - sizeof(wchar_t);
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &GUID_MIN_POWER_SAVINGS, nullptr, nullptr,
                                    reinterpret_cast<UCHAR*>(buffer.data()), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, size);
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &GUID_MIN_POWER_SAVINGS, nullptr, nullptr,
                                    reinterpret_cast<UCHAR*>(buffer.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer.data()), name);

    // For an unknown scheme the lookup fails before any size is reported.
    size = 0;
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &kUnknown, nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

// A duplicate copies the source's name and values; Power saver's DC brightness is 25.
TEST_F(VistaPowerTest, DuplicateRenameAndDelete) {
    GUID* copy = nullptr;
    ASSERT_EQ(PowerDuplicateScheme(nullptr, &GUID_MAX_POWER_SAVINGS, &copy), ERROR_SUCCESS);
    ASSERT_NE(copy, nullptr);
    GUID scheme = *copy;
    LocalFree(copy);
    EXPECT_EQ(Enumerate(ACCESS_SCHEME).size(), 4u);
    EXPECT_EQ(FriendlyName(&scheme), L"Power saver");
    DWORD dc = 0;
    ASSERT_EQ(PowerReadDCValueIndex(nullptr, &scheme, &GUID_VIDEO_SUBGROUP,
                                    &GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, &dc),
              ERROR_SUCCESS);
    EXPECT_EQ(dc, 25u);

    const std::wstring name = L"Lessons";
    const std::wstring description = L"For the classroom";
    // The length is given in bytes and includes the terminating null.
    ASSERT_EQ(PowerWriteFriendlyName(nullptr, &scheme, nullptr, nullptr,
                                     reinterpret_cast<const UCHAR*>(name.c_str()),
                                     static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_EQ(PowerWriteDescription(nullptr, &scheme, nullptr, nullptr,
                                    reinterpret_cast<const UCHAR*>(description.c_str()),
                                    static_cast<DWORD>((description.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(FriendlyName(&scheme), name);
    // Renaming the copy leaves the source's name alone.
    EXPECT_EQ(FriendlyName(&GUID_MAX_POWER_SAVINGS), L"Power saver");
    wchar_t text[64] = L"";
    DWORD size = sizeof text;
    ASSERT_EQ(PowerReadDescription(nullptr, &scheme, nullptr, nullptr,
                                   reinterpret_cast<UCHAR*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), description);

    // A GUID the caller chooses, once.
    GUID chosen{0xAAAA0001, 0x0002, 0x0003, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A non-null GUID passed in becomes the new scheme's GUID, and the pointer is left as it was.
    // A second copy under the same GUID is refused.
    GUID* chosenPointer = &chosen;
    EXPECT_EQ(PowerDuplicateScheme(nullptr, &scheme, &chosenPointer), ERROR_SUCCESS);
    EXPECT_EQ(chosenPointer, &chosen);
    EXPECT_EQ(PowerDuplicateScheme(nullptr, &scheme, &chosenPointer), ERROR_ALREADY_EXISTS);

    ASSERT_EQ(PowerSetActiveScheme(nullptr, &scheme), ERROR_SUCCESS);
    EXPECT_EQ(ActiveScheme(), scheme);
    // The active scheme cannot be deleted until another is activated.
    EXPECT_EQ(PowerDeleteScheme(nullptr, &scheme), ERROR_ACCESS_DENIED);
    ASSERT_EQ(PowerSetActiveScheme(nullptr, &GUID_TYPICAL_POWER_SAVINGS), ERROR_SUCCESS);
    ASSERT_EQ(PowerDeleteScheme(nullptr, &scheme), ERROR_SUCCESS);
    EXPECT_EQ(PowerReadDCValueIndex(nullptr, &scheme, &GUID_VIDEO_SUBGROUP,
                                    &GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS, &dc),
              ERROR_FILE_NOT_FOUND);
    size = 0;
    EXPECT_EQ(PowerReadFriendlyName(nullptr, &scheme, nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // Four schemes: the three defaults plus the copy under the chosen GUID, since the first copy
    // was deleted.
    EXPECT_EQ(Enumerate(ACCESS_SCHEME).size(), 4u);
}

TEST_F(VistaPowerTest, RangesOfTheSettings) {
    // Starting min at 1 shows the read really wrote 0.
    DWORD min = 1;
    DWORD max = 0;
    ASSERT_EQ(PowerReadValueMin(nullptr, &GUID_PROCESSOR_SETTINGS_SUBGROUP,
                                &GUID_PROCESSOR_THROTTLE_MINIMUM, &min),
              ERROR_SUCCESS);
    ASSERT_EQ(PowerReadValueMax(nullptr, &GUID_PROCESSOR_SETTINGS_SUBGROUP,
                                &GUID_PROCESSOR_THROTTLE_MINIMUM, &max),
              ERROR_SUCCESS);
    EXPECT_EQ(min, 0u);
    EXPECT_EQ(max, 100u);
    ASSERT_EQ(PowerReadValueMax(nullptr, &GUID_SLEEP_SUBGROUP, &GUID_STANDBY_TIMEOUT, &max),
              ERROR_SUCCESS);
    // The standby timeout's maximum is the full DWORD range.
    EXPECT_EQ(max, 0xFFFFFFFFu);
    ASSERT_EQ(PowerReadValueMax(nullptr, &GUID_PROCESSOR_SETTINGS_SUBGROUP,
                                &GUID_PROCESSOR_PERFSTATE_POLICY, &max),
              ERROR_SUCCESS);
    EXPECT_EQ(max, 5u);
}

// A null buffer at a valid index asks for the size, one GUID. Index 3 lies past the three schemes,
// so it ends the walk even without a buffer.
TEST_F(VistaPowerTest, EnumerationAsksForItsBuffer) {
    DWORD size = 0;
    EXPECT_EQ(PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, 0, nullptr, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(GUID));
    size = 0;
    EXPECT_EQ(PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, 3, nullptr, &size),
              ERROR_NO_MORE_ITEMS);
}

// A second install must keep edited values and the active choice, and add no schemes.
TEST_F(VistaPowerTest, InstallingTheDefaultsAgainChangesNothing) {
    ASSERT_EQ(PowerWriteACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_SLEEP_SUBGROUP,
                                     &GUID_STANDBY_TIMEOUT, 60),
              ERROR_SUCCESS);
    ASSERT_EQ(PowerSetActiveScheme(nullptr, &GUID_MAX_POWER_SAVINGS), ERROR_SUCCESS);
    ASSERT_EQ(InstallDefaultPowerSchemes(), ERROR_SUCCESS);
    DWORD ac = 0;
    ASSERT_EQ(PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_SLEEP_SUBGROUP,
                                    &GUID_STANDBY_TIMEOUT, &ac),
              ERROR_SUCCESS);
    EXPECT_EQ(ac, 60u);
    EXPECT_EQ(ActiveScheme(), GUID_MAX_POWER_SAVINGS);
    EXPECT_EQ(Enumerate(ACCESS_SCHEME).size(), 3u);
}

using SetActive = DWORD (*)(HKEY, const GUID*);
using GetActive = DWORD (*)(HKEY, GUID**);

TEST_F(VistaPowerTest, ProgramsFindTheFunctionsInPowrProfByName) {
    // The module name is matched without regard to case, and the functions are found by name.
    HMODULE module = LoadLibraryW(L"PowrProf.dll");
    ASSERT_NE(module, nullptr);
    auto setActive = reinterpret_cast<SetActive>(GetProcAddress(module, "PowerSetActiveScheme"));
    auto getActive = reinterpret_cast<GetActive>(GetProcAddress(module, "PowerGetActiveScheme"));
    ASSERT_NE(setActive, nullptr);
    ASSERT_NE(getActive, nullptr);
    for (const char* name :
         {"PowerEnumerate", "PowerDeleteScheme", "PowerDuplicateScheme", "PowerWriteFriendlyName",
          "PowerWriteDescription", "PowerWriteACValueIndex", "PowerReadACValueIndex",
          "PowerWriteDCValueIndex", "PowerReadDCValueIndex", "PowerReadDescription",
          "PowerReadFriendlyName", "PowerReadValueMin", "PowerReadValueMax", "ReadGlobalPwrPolicy",
          "WriteGlobalPwrPolicy", "CallNtPowerInformation"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    ASSERT_EQ(setActive(nullptr, &GUID_MIN_POWER_SAVINGS), ERROR_SUCCESS);
    GUID* active = nullptr;
    ASSERT_EQ(getActive(nullptr, &active), ERROR_SUCCESS);
    EXPECT_EQ(*active, GUID_MIN_POWER_SAVINGS);
    LocalFree(active);

    // A withheld function is missing, as on a system without it.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerGetActiveScheme"));
    EXPECT_EQ(GetProcAddress(module, "PowerGetActiveScheme"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(module, "PowerSetActiveScheme"), nullptr);
    ASSERT_TRUE(m_machine.Get().SetSetting("withheld_functions", L""));
    FreeLibrary(module);
}

TEST(PowrProfOnXp, HasOnlyTheLegacyFunctions) {
    TempMachine machine(On(WindowsVersion::Xp));
    // The name is given without an extension.
    HMODULE module = LoadLibraryW(L"powrprof");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "ReadPwrScheme"), nullptr);
    EXPECT_NE(GetProcAddress(module, "ReadGlobalPwrPolicy"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "PowerGetActiveScheme"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "PowerReadFriendlyName"), nullptr);
    FreeLibrary(module);
    // And the machine has no GUID schemes.
    GUID* active = nullptr;
    // Called directly, the Vista function finds no schemes on XP.
    EXPECT_EQ(PowerGetActiveScheme(nullptr, &active), ERROR_FILE_NOT_FOUND);
}

TEST(PowerOnSeven, HasTheVistaSchemes) {
    // Windows 7 gets the same three defaults as Vista, with Balanced active.
    TempMachine machine(On(WindowsVersion::Seven));
    EXPECT_EQ(Enumerate(ACCESS_SCHEME).size(), 3u);
    EXPECT_EQ(ActiveScheme(), GUID_TYPICAL_POWER_SAVINGS);
}

}  // namespace
}  // namespace platform
