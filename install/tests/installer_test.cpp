// The installer and the installed files: a fresh installation on XP and on Vista holds every key
// the system reads, with consistent lists; installing again changes nothing; the machine tool's
// installation and notebook commands.

#include "pavlib_install/installer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kovex/PanoxExternal.h"
#include "platform/com.h"
#include "platform/embedded_controller.h"
#include "platform/guid.h"
#include "platform/identity.h"
#include "platform/module_table.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/power_defaults.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "temp_machine.h"
#include "test_labels.h"
#include "windows_versions.h"

// Tags the suites with labels; the full check of the installed files is additionally marked slow.
PAVREL_SUITE_LABELS(FreshInstall, unit);
PAVREL_TEST_LABELS(FreshInstall, HoldsEveryConfigurationKeyWithConsistentLists, slow);
PAVREL_SUITE_LABELS(Install, unit);
PAVREL_SUITE_LABELS(MachineTool, process);

namespace pavlib_install {
namespace {

using namespace platform;
using platform::testing::TempMachine;

// The default that GetPrivateProfileStringW returns for an absent key. Its leading control
// character keeps it from equalling any shipped value, so Has can tell an absent key from an empty
// one.
constexpr wchar_t kMissing[] = L"\x01missing";

// Builds default machine options with only the Windows version set, for the parameterized
// machines.
MachineOptions On(WindowsVersion os) {
    MachineOptions options;
    options.os = os;
    return options;
}

// Reads CfgPath as the programs find the install folder. It returns an empty string when the key
// or value is missing or not REG_SZ, which the privilege test relies on.
std::wstring CfgPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPavlibKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t text[MAX_PATH + 1] = L"";
    // Leaves the last of the MAX_PATH + 1 characters for a terminator.
    DWORD size = MAX_PATH * 2;
    DWORD type = REG_NONE;
    LSTATUS status =
        RegQueryValueExW(key, L"CfgPath", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? text : L"";
}

// An installed INI file, read through the system's profile functions as the programs read it.
class Ini {
  public:
    // The path is CfgPath plus the file name, so every read also depends on the registry value
    // ending in a backslash.
    explicit Ini(std::wstring name) : m_path(CfgPath() + name), m_name(ToUtf8(name)) {}

    // An empty value still counts as present; only the sentinel default means absent.
    bool Has(const std::wstring& section, const std::wstring& key) const {
        return Get(section, key) != kMissing;
    }
    std::wstring Get(const std::wstring& section, const std::wstring& key) const {
        // Holds at most 511 characters plus the terminator; a longer value comes back cut short.
        wchar_t value[512];
        GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, value, 512,
                                 m_path.c_str());
        return value;
    }
    // The key's integer; the test fails when it is missing.
    int Int(const std::wstring& section, const std::wstring& key) const {
        std::wstring text = Get(section, key);
        EXPECT_NE(text, kMissing) << m_name << " [" << ToUtf8(section) << "] " << ToUtf8(key);
        // A missing key yields a number far outside every checked range, so the range checks after
        // it fail too instead of passing on a default of 0.
        if (text == kMissing)
            return -1000000;
        // Reads the key again as an integer, so text such as "0x10" gives whatever leading number
        // the profile function parses.
        return static_cast<int>(
            GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, m_path.c_str()));
    }
    // Lists the section names when section is null, otherwise the key names of that section.
    std::vector<std::wstring> Names(const wchar_t* section) const {
        std::vector<wchar_t> buffer(32768);
        // The names come back separated by null characters, and n excludes the final null, so
        // "A\0B\0\0" is walked as the two names A and B.
        DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buffer.data(),
                                           static_cast<DWORD>(buffer.size()), m_path.c_str());
        std::vector<std::wstring> names;
        for (DWORD at = 0; at < n;) {
            std::wstring name(buffer.data() + at);
            names.push_back(name);
            at += static_cast<DWORD>(name.size()) + 1;
        }
        return names;
    }
    // The number of keys "prefix0", "prefix1", ... that exist without a gap.
    int ListLength(const std::wstring& section, const std::wstring& prefix) const {
        // Counting stops at the first gap: with Item0, Item1 and Item3 present the length is 2,
        // which the callers compare with the declared count.
        int n = 0;
        while (Has(section, prefix + std::to_wstring(n)))
            ++n;
        return n;
    }

  private:
    std::wstring m_path;
    std::string m_name;
};

// Builds numbered key and section names: Key(L"Item", 3) gives "Item3".
std::wstring Key(const wchar_t* prefix, int i) {
    return prefix + std::to_wstring(i);
}

// The string ids the resource library carries for the installation, and those the system fixes
// itself (the battery dialog's field captions).
std::set<int> KnownStringIds() {
    std::set<int> ids;
    // The file the build names lists the ids, one per line; a missing file leaves only the fixed
    // range below.
    std::ifstream in(PAVLIB_STRING_IDS);
    std::string line;
    while (std::getline(in, line)) {
        // Skips blank lines and lines starting with '#'; any other line starts with its decimal
        // id, optionally followed by a tab.
        if (line.empty() || line[0] == '#')
            continue;
        ids.insert(std::stoi(line.substr(0, line.find('\t'))));
    }
    // An inclusive range of 14 ids.
    for (int fixed = 436; fixed <= 449; ++fixed)
        ids.insert(fixed);
    return ids;
}

// The nine scheme items in the order the main file must list them. They are also section names of
// the power-setting file and the texts that effect options may name.
const wchar_t* const kItems[] = {L"CpuSpeed", L"BacklightLevel",    L"LanSpeed",
                                 L"GLIMR",    L"MonitorOffTimeOut", L"StandbyTimeOut",
                                 L"Wifi",     L"LANStatus",         L"3G"};
// The variables whose Windows Vista setting the power-setting file names.
const wchar_t* const kVistaVariables[] = {
    L"MonitorOffTimeOut", L"DiskOffTimeOut", L"StandbyTimeOut", L"HibernateTimeOut",
    L"CpuSpeedMin",       L"CpuSpeedMax",    L"CpuAdaptive",    L"BacklightLevel"};
// The variables of devices that only the hardware agents switch: Bluetooth, the I/O controller
// hub's functions and the USB ports.
const wchar_t* const kDeviceVariables[] = {L"BTStatus",    L"HD Audio",
                                           L"Modem",       L"DVD Drive",
                                           L"Serial ATA1", L"Serial ATA2",
                                           L"SM Bus",      L"PCIE1",
                                           L"PCIE2",       L"PCIE3",
                                           L"PCIE4",       L"PCIE5",
                                           L"PCIE6",       L"Thermal Throttle",
                                           L"USBPort 0",   L"USBPort 1",
                                           L"USBPort 2",   L"USBPort 3",
                                           L"USBPort 4",   L"USBPort 5",
                                           L"USBPort 6",   L"USBPort 7",
                                           L"USBPort 8",   L"USBPort 9",
                                           L"USBPort 10",  L"USBPort 11"};
// The timeout variables; each of their options must be a multiple of 60.
const wchar_t* const kTimeOuts[] = {L"MonitorOffTimeOut", L"DiskOffTimeOut", L"StandbyTimeOut",
                                    L"HibernateTimeOut"};

// Checks PavlibCfg.ini against the known string ids and the shipped file names; any missing
// integer key fails through Ini::Int.
void CheckMainFile(const Ini& cfg, const std::set<int>& ids) {
    std::set<std::wstring> sections;
    for (const auto& name : cfg.Names(nullptr))
        sections.insert(name);
    // The set must match exactly, so an extra or misspelt section fails as well as a missing one.
    EXPECT_EQ(sections,
              (std::set<std::wstring>{L"PavlibCfg", L"PavraCfg", L"SchemeItemList",
                                      L"BatteryInforList", L"PavlibDevMgr", L"DevGUIDs"}));
    EXPECT_EQ(cfg.Get(L"PavlibCfg", L"PowerScheme"), L"PowerSchemes.ini");
    EXPECT_EQ(cfg.Get(L"PavlibCfg", L"UserScheme"), L"UserSchemes.ini");
    EXPECT_GT(cfg.Int(L"PavlibCfg", L"MaxBrightLevel"), 1);
    EXPECT_NE(cfg.Get(L"PavraCfg", L"PavraResource"), L"");
    EXPECT_EQ(cfg.Get(L"PavraCfg", L"SchemeSettings"), L"PavrelProfile.ini");
    int autoRun = cfg.Int(L"PavraCfg", L"AutoRun");
    EXPECT_TRUE(autoRun == 0 || autoRun == 1);
    EXPECT_GT(cfg.Int(L"PavraCfg", L"MaxNameLen"), 0);
    EXPECT_GT(cfg.Int(L"PavraCfg", L"MaxSchemeNum"), 0);
    // ResID must be one of the known string ids.
    EXPECT_TRUE(ids.count(cfg.Int(L"PavraCfg", L"ResID")));
    // The built-in schemes use icons 1 to 3.
    EXPECT_GE(cfg.Int(L"PavraCfg", L"IconNumber"), 4);
    // PowerSetting and EffectSettings must name files the installer ships, because the test opens
    // the later files by these names.
    auto installed = InstalledFileNames();
    for (const wchar_t* key : {L"PowerSetting", L"EffectSettings"}) {
        // PowerSetting is looked up in PavlibCfg and EffectSettings in PavraCfg.
        std::wstring section = key == std::wstring(L"PowerSetting") ? L"PavlibCfg" : L"PavraCfg";
        EXPECT_NE(std::find(installed.begin(), installed.end(), cfg.Get(section, key)),
                  installed.end())
            << ToUtf8(key);
    }

    // The nine items in the order of the records, the radios and the wired network as devices.
    const wchar_t* list = L"SchemeItemList";
    int items = cfg.Int(list, L"ItemNum");
    // The assertion stops the test before kItems[i] could be read past its nine entries.
    ASSERT_EQ(items, 9);
    EXPECT_EQ(cfg.ListLength(list, L"Item"), items);
    for (int i = 0; i < items; ++i) {
        std::wstring name = cfg.Get(list, Key(L"Item", i));
        EXPECT_EQ(name, kItems[i]);
        bool device = name == L"Wifi" || name == L"LANStatus" || name == L"3G";
        // Only Wifi, LANStatus and 3G carry IfDevice 1, and each of them needs a DeviceName that
        // is a known string id.
        EXPECT_EQ(cfg.Int(list, Key(L"IfDevice", i)), device ? 1 : 0) << ToUtf8(name);
        if (device) {
            EXPECT_TRUE(ids.count(cfg.Int(list, Key(L"DeviceName", i)))) << ToUtf8(name);
        }
    }

    const wchar_t* battery = L"BatteryInforList";
    // The limits are the record lengths in bytes: BA fields must fit in 36 and BEA fields in 16.
    // Start 30 with size 6 ends at 36 and fits; start 30 with size 8 does not.
    for (auto [prefix, limit] : {std::pair{L"BA", 36}, std::pair{L"BEA", 16}}) {
        std::wstring p = prefix;
        // The BA and BEA lists each declare their own count, under the keys "BAItemNum" and
        // "BEAItemNum".
        int count = cfg.Int(battery, p + L"ItemNum");
        EXPECT_GT(count, 0);
        // Res keys must run from 0 to count - 1 without a gap.
        EXPECT_EQ(cfg.ListLength(battery, p + L"Res"), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(ids.count(cfg.Int(battery, p + L"Res" + std::to_wstring(i))));
            int show = cfg.Int(battery, p + L"Show" + std::to_wstring(i));
            EXPECT_TRUE(show == 0 || show == 1);
            // Read only so that Int fails the test when the factor key is missing.
            cfg.Int(battery, p + L"Factor" + std::to_wstring(i));
            EXPECT_TRUE(cfg.Has(battery, p + L"Format" + std::to_wstring(i)));
            EXPECT_NE(cfg.Get(battery, p + L"Name" + std::to_wstring(i)), L"");
            int start = cfg.Int(battery, p + L"Start" + std::to_wstring(i));
            int size = cfg.Int(battery, p + L"Size" + std::to_wstring(i));
            // A field is a byte range of its record, or -1 -1 when it is none.
            if (start != -1 || size != -1) {
                EXPECT_GE(start, 0);
                EXPECT_GT(size, 0);
                EXPECT_LE(start + size, limit);
            }
        }
    }

    // The battery-extension fields are the embedded controller's words, named and captioned as
    // its table says.
    auto words = notebook::BatteryExtensionFields();
    // The count is read on each round; ASSERT_LT stops the test before words[i] is read past the
    // table's end.
    for (int i = 0; i < cfg.Int(battery, L"BEAItemNum"); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(static_cast<std::size_t>(i), words.size());
        EXPECT_EQ(cfg.Get(battery, Key(L"BEAName", i)), words[i].name);
        EXPECT_EQ(cfg.Int(battery, Key(L"BEAStart", i)), static_cast<int>(words[i].start));
        EXPECT_EQ(cfg.Int(battery, Key(L"BEASize", i)), static_cast<int>(words[i].size));
        EXPECT_EQ(cfg.Int(battery, Key(L"BEARes", i)), static_cast<int>(words[i].caption));
    }

    EXPECT_GT(cfg.Int(L"PavlibDevMgr", L"TimeoutMS"), 0);
    // Only bit 0 may be set: a value of 1 passes, while 2 or 3 fail.
    EXPECT_EQ(cfg.Int(L"PavlibDevMgr", L"DmOptions") & ~1, 0);
    int classes = cfg.Int(L"DevGUIDs", L"Num");
    EXPECT_GT(classes, 0);
    // GUID0 to GUID(Num - 1) must all exist, and the count must not stop short.
    EXPECT_EQ(cfg.ListLength(L"DevGUIDs", L"GUID"), classes);
    for (int i = 0; i < classes; ++i) {
        std::wstring text = cfg.Get(L"DevGUIDs", Key(L"GUID", i));
        GUID guid;
        // Each device class must be written in braces and accepted by GuidFromString.
        EXPECT_TRUE(text.front() == L'{' && GuidFromString(text, &guid)) << ToUtf8(text);
    }
}

// Checks the power-setting file for every item, Vista variable and device variable. On Vista it
// also asks Windows for each setting's range. maxBrightLevel comes from the main file.
void CheckPowerSetting(const Ini& settings, const std::set<int>& ids, bool vista,
                       int maxBrightLevel) {
    std::set<std::wstring> sections(std::begin(kItems), std::end(kItems));
    for (const wchar_t* name : kVistaVariables)
        sections.insert(name);
    for (const wchar_t* name : kDeviceVariables)
        sections.insert(name);
    for (const auto& section : sections) {
        SCOPED_TRACE(ToUtf8(section));
        // Reads these four keys only so that a missing one fails the test.
        for (const wchar_t* key : {L"SupportStatus", L"OSVerMin", L"OSVerMax", L"ResID"}) {
            settings.Int(section, key);
        }
        EXPECT_TRUE(ids.count(settings.Int(section, L"ResID")));
        EXPECT_NE(settings.Get(section, L"Unit"), L"");
        EXPECT_NE(settings.Get(section, L"Name"), L"");
        int options = settings.Int(section, L"OptionNumber");
        EXPECT_GT(options, 0);
        // ValueOption and DescOption must both run from 0 to OptionNumber - 1 without a gap.
        EXPECT_EQ(settings.ListLength(section, L"ValueOption"), options);
        EXPECT_EQ(settings.ListLength(section, L"DescOption"), options);
        int start = settings.Int(section, L"OptIDStart");
        std::set<int> values;
        for (int j = 0; j < options; ++j) {
            // Option strings are the consecutive ids from OptIDStart: with a start of 500 and
            // three options, ids 500, 501 and 502 must all be known.
            EXPECT_TRUE(ids.count(start + j)) << "option string " << start + j;
            values.insert(settings.Int(section, Key(L"ValueOption", j)));
        }
        // A repeated value shrinks the set: options 0, 5 and 5 give a set of two against an
        // OptionNumber of 3.
        EXPECT_EQ(static_cast<int>(values.size()), options) << "options repeat a value";
        for (const wchar_t* key : {L"ClassDefaultAC", L"ClassDefaultDC", L"MaxDefaultAC",
                                   L"MaxDefaultDC", L"EReaderDefaultAC", L"EReaderDefaultDC"}) {
            // Each default is an index into the options, so it must lie between 0 and OptionNumber
            // - 1.
            int index = settings.Int(section, key);
            EXPECT_GE(index, 0) << ToUtf8(key);
            EXPECT_LT(index, options) << ToUtf8(key);
        }
    }
    for (const wchar_t* name : kTimeOuts) {
        for (int j = 0; j < settings.Int(name, L"OptionNumber"); ++j) {
            EXPECT_EQ(settings.Int(name, Key(L"ValueOption", j)) % 60, 0) << ToUtf8(name);
        }
    }
    for (int j = 0; j < settings.Int(L"BacklightLevel", L"OptionNumber"); ++j) {
        // Backlight options stay below MaxBrightLevel, so the highest allowed level is
        // MaxBrightLevel - 1.
        EXPECT_LT(settings.Int(L"BacklightLevel", Key(L"ValueOption", j)), maxBrightLevel);
    }
    for (const wchar_t* name : kVistaVariables) {
        SCOPED_TRACE(ToUtf8(name));
        GUID subgroup;
        GUID setting;
        ASSERT_TRUE(GuidFromString(settings.Get(name, L"SubGroupGuid"), &subgroup));
        ASSERT_TRUE(GuidFromString(settings.Get(name, L"Guid"), &setting));
        // The GUIDs must parse on both versions, but only Vista has power settings to check the
        // options against.
        if (!vista)
            continue;
        // Every option is a value that Windows' setting takes.
        DWORD min = 0;
        DWORD max = 0;
        // Windows' minimum and maximum for the setting, read from the machine's power settings.
        ASSERT_EQ(PowerReadValueMin(nullptr, &subgroup, &setting, &min), ERROR_SUCCESS);
        ASSERT_EQ(PowerReadValueMax(nullptr, &subgroup, &setting, &max), ERROR_SUCCESS);
        for (int j = 0; j < settings.Int(name, L"OptionNumber"); ++j) {
            DWORD value = static_cast<DWORD>(settings.Int(name, Key(L"ValueOption", j)));
            if (std::wstring(name) == L"BacklightLevel") {
                // Backlight options are levels, scaled to a percentage of the top level before the
                // range check. With MaxBrightLevel 8, level 7 becomes 100 and level 3 becomes 42
                // after integer division.
                value = value * 100 / static_cast<DWORD>(maxBrightLevel - 1);
            }
            EXPECT_GE(value, min);
            EXPECT_LE(value, max);
        }
    }
}

// Checks PavraEffects.ini: each Effect section has a known ResID, as many OptionDesc and OptionVal
// keys as its Number, and descriptions that all name scheme items.
void CheckEffects(const Ini& effects, const std::set<int>& ids) {
    int count = effects.Int(L"NormalSettings", L"Number");
    EXPECT_GT(count, 0);
    std::set<std::wstring> items(std::begin(kItems), std::end(kItems));
    for (int e = 0; e < count; ++e) {
        std::wstring section = Key(L"Effect", e);
        EXPECT_TRUE(ids.count(effects.Int(section, L"ResID")));
        int options = effects.Int(section, L"Number");
        EXPECT_EQ(effects.ListLength(section, L"OptionDesc"), options);
        EXPECT_EQ(effects.ListLength(section, L"OptionVal"), options);
        for (int j = 0; j < options; ++j) {
            EXPECT_TRUE(items.count(effects.Get(section, Key(L"OptionDesc", j))));
        }
    }
    // The section right after the last declared one must have no ResID, so a Number that
    // undercounts the Effect sections fails.
    EXPECT_FALSE(effects.Has(Key(L"Effect", count), L"ResID"));
}

// The hub functions of the scheme variables, in their order.
const wchar_t* const kHubFunctions[] = {L"HD Audio",        L"Modem",  L"DVD Drive", L"Serial ATA1",
                                        L"Serial ATA2",     L"SM Bus", L"PCIE1",     L"PCIE2",
                                        L"PCIE3",           L"PCIE4",  L"PCIE5",     L"PCIE6",
                                        L"Thermal Throttle"};

void CheckKoltFile(const Ini& kolt) {
    // One identification entry that the notebook's hub answers and one that it does not; both
    // are tried, so both must be complete.
    int entries = kolt.Int(L"Device Identifications", L"KoltIdNumbers");
    // Exactly two identification entries, read as "Kolt Identification 0" and "Kolt Identification
    // 1".
    ASSERT_EQ(entries, 2);
    std::set<std::wstring> chips;
    for (int i = 0; i < entries; ++i) {
        std::wstring section = Key(L"Kolt Identification ", i);
        SCOPED_TRACE(ToUtf8(section));
        EXPECT_EQ(kolt.Get(section, L"RegisterType"), L"PCIConfig");
        for (const wchar_t* key : {L"Bus", L"Device", L"Function", L"Offset"})
            EXPECT_GE(kolt.Int(section, key), 0) << ToUtf8(key);
        int size = kolt.Int(section, L"ValueSize");
        // A register value is 1, 2 or 4 bytes wide.
        EXPECT_TRUE(size == 1 || size == 2 || size == 4);
        EXPECT_TRUE(kolt.Get(section, L"Value").starts_with(L"0x"));
        chips.insert(kolt.Get(section, L"Name"));
    }
    // The two entries must carry different names.
    EXPECT_EQ(chips.size(), 2u);
    // The notebook's hub is the one whose functions the file lists.
    std::wstring devices = L"Kolt-E Devices";
    int count = kolt.Int(devices, L"DeviceNumbers");
    // The device list must match kHubFunctions in length and order, entry by entry.
    ASSERT_EQ(count, static_cast<int>(std::size(kHubFunctions)));
    std::set<std::wstring> kinds;
    for (int i = 0; i < count; ++i) {
        std::wstring name = kolt.Get(devices, Key(L"Name", i));
        SCOPED_TRACE(ToUtf8(name));
        EXPECT_EQ(name, kHubFunctions[i]);
        // Each function's settings live in a section named after the function.
        std::wstring kind = kolt.Get(name, L"RegisterType");
        kinds.insert(kind);
        EXPECT_TRUE(kind == L"PCIConfig" || kind == L"Memory" || kind == L"IO");
        for (const wchar_t* key : {L"Bus", L"Device", L"Function"})
            EXPECT_GE(kolt.Int(name, key), 0) << ToUtf8(key);
        int size = kolt.Int(name, L"ValueSize");
        EXPECT_TRUE(size == 1 || size == 2 || size == 4);
        int bit = kolt.Int(name, L"Bit");
        EXPECT_GE(bit, 0);
        // The bit must lie within the value: a ValueSize of 2 allows bits 0 to 15.
        EXPECT_LT(bit, size * 8);
        int disable = kolt.Int(name, L"DisableType");
        EXPECT_TRUE(disable == 0 || disable == 1);
        EXPECT_TRUE(kolt.Get(name, L"ValueOffset").starts_with(L"0x"));
        // Memory and IO registers also need an address offset and an address width; PCIConfig
        // entries are not checked for them.
        if (kind != L"PCIConfig") {
            EXPECT_TRUE(kolt.Get(name, L"AddressOffset").starts_with(L"0x"));
            int addressSize = kolt.Int(name, L"AddressSize");
            EXPECT_TRUE(addressSize == 1 || addressSize == 2 || addressSize == 4);
        }
    }
    // All three register types must occur among the functions.
    EXPECT_EQ(kinds, (std::set<std::wstring>{L"PCIConfig", L"Memory", L"IO"}));
}

class FreshInstall : public ::testing::TestWithParam<WindowsVersion> {
  protected:
    // m_machine is built before the constructor body runs, so the switch to the service account
    // happens on the new machine.
    FreshInstall() { EXPECT_TRUE(RunAsServiceAccount()); }

    TempMachine m_machine{On(GetParam())};
};

TEST_P(FreshInstall, HoldsEveryConfigurationKeyWithConsistentLists) {
    std::vector<std::string> changes;
    std::string why;
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, &why)) << why;
    // A first installation on a new machine must report at least one change.
    EXPECT_FALSE(changes.empty());
    // The value keeps its final backslash, which Ini relies on when it appends file names.
    EXPECT_EQ(CfgPath(), L"C:\\Program Files\\Tavrin\\Pavlib\\");
    HKEY pavra = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPavraKey, 0, KEY_READ, &pavra), ERROR_SUCCESS);
    RegCloseKey(pavra);

    // The power-setting and effects files are opened by the names the main file gives, and
    // MaxBrightLevel comes from it too, so CheckMainFile's findings feed the later checks.
    auto ids = KnownStringIds();
    Ini cfg(kMainConfigFile);
    CheckMainFile(cfg, ids);
    CheckPowerSetting(Ini(cfg.Get(L"PavlibCfg", L"PowerSetting")), ids,
                      GetParam() != WindowsVersion::Xp, cfg.Int(L"PavlibCfg", L"MaxBrightLevel"));
    CheckEffects(Ini(cfg.Get(L"PavraCfg", L"EffectSettings")), ids);
    // KoltCfg.ini is read from the install folder under a fixed name.
    CheckKoltFile(Ini(L"KoltCfg.ini"));
    // The default schemes must exist after installing, whether they were there before or not.
    EXPECT_TRUE(HasDefaultPowerSchemes());
}

TEST_P(FreshInstall, RecordsWhereTheProgramsAre) {
    // A distinct host path for each program shows that each one is recorded with its own file
    // rather than a shared one.
    HostPrograms programs{"/opt/pavrel/libWattplug.so", "/opt/pavrel/Pavra",
                          "/opt/pavrel/libPavraResource.so", "/opt/pavrel/libKovexext.so",
                          "/opt/pavrel/PavraRTL"};
    std::string why;
    ASSERT_TRUE(Install(programs, nullptr, &why)) << why;
    auto tray = FindModuleLocation(L"Pavra.exe");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->windowsPath, L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe");
    EXPECT_EQ(tray->hostFile, std::filesystem::path("/opt/pavrel/Pavra"));
    auto trayRtl = FindModuleLocation(L"PavraRTL.exe");
    ASSERT_TRUE(trayRtl);
    EXPECT_EQ(trayRtl->windowsPath, L"C:\\Program Files\\Tavrin\\Pavra\\PavraRTL.exe");
    EXPECT_EQ(trayRtl->hostFile, std::filesystem::path("/opt/pavrel/PavraRTL"));
    auto plugin = FindModuleLocation(L"PavlibDLL.DLL");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->windowsPath, L"C:\\Program Files\\Tavrin\\Pavlib\\PavlibDLL.DLL");
    auto resources = FindModuleLocation(L"PavraResource");
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->hostFile, std::filesystem::path("/opt/pavrel/libPavraResource.so"));
    auto graphics = FindModuleLocation(L"Kovexext.dll");
    ASSERT_TRUE(graphics);
    EXPECT_EQ(graphics->hostFile, std::filesystem::path("/opt/pavrel/libKovexext.so"));
}

// Every installed file must be non-empty and end each line with "\r\n": each '\n' must follow a
// '\r', and a '\n' as the first byte fails too.
TEST_P(FreshInstall, WritesWindowsTextFiles) {
    ASSERT_TRUE(Install(BuiltPrograms(), nullptr, nullptr));
    for (const auto& name : InstalledFileNames()) {
        auto host = ToHostPath(std::wstring(kInstallFolder) + name);
        ASSERT_TRUE(host);
        std::ifstream in(*host, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        for (std::size_t at = bytes.find('\n'); at != std::string::npos;
             at = bytes.find('\n', at + 1)) {
            ASSERT_GT(at, 0u);
            ASSERT_EQ(bytes[at - 1], '\r') << ToUtf8(name) << " has a bare line feed at " << at;
        }
    }
}

// The second run must report nothing and keep the main file's modification time; SameContents
// allows this by skipping files whose bytes already match.
TEST_P(FreshInstall, InstallingTwiceChangesNothingTheSecondTime) {
    ASSERT_TRUE(Install(BuiltPrograms(), nullptr, nullptr));
    auto host = ToHostPath(std::wstring(kInstallFolder) + kMainConfigFile);
    ASSERT_TRUE(host);
    auto written = std::filesystem::last_write_time(*host);
    std::vector<std::string> changes;
    std::string why;
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, &why)) << why;
    // An empty list also shows that no key, module record or registry value was touched.
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::last_write_time(*host), written);
}

TEST_P(FreshInstall, InstallingAgainRepairsWhatDiffers) {
    ASSERT_TRUE(Install(BuiltPrograms(), nullptr, nullptr));
    std::wstring file = std::wstring(kInstallFolder) + kMainConfigFile;
    // Changes one value in place. The repair rewrites the whole file, so the shipped 15 comes back
    // and the only change line names PavlibCfg.ini.
    ASSERT_TRUE(WritePrivateProfileStringW(L"PavraCfg", L"MaxSchemeNum", L"2", file.c_str()));
    std::vector<std::string> changes;
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, nullptr));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(changes[0].find("PavlibCfg.ini"), std::string::npos);
    EXPECT_EQ(GetPrivateProfileIntW(L"PavraCfg", L"MaxSchemeNum", 0, file.c_str()), 15u);
}

TEST_P(FreshInstall, SeedsTheServiceHostsSchemeStoreOnVistaOnly) {
    ASSERT_TRUE(Install(BuiltPrograms(), nullptr, nullptr));
    // The service account's local application data folder lies at different paths on XP and Vista,
    // hence two store paths.
    std::wstring store = GetParam() == WindowsVersion::Xp
                             ? L"C:\\WINDOWS\\system32\\config\\systemprofile\\Local Settings\\"
                               L"Application Data\\Tavrin\\Pavlib\\Cfg\\PowerSchemes.ini"
                             : L"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local\\"
                               L"Tavrin\\Pavlib\\Cfg\\PowerSchemes.ini";
    // On XP the store is never written, so the read falls back to its default of -1; on Vista the
    // seed is 0.
    int expected = GetParam() == WindowsVersion::Xp ? -1 : 0;
    EXPECT_EQ(
        static_cast<int>(GetPrivateProfileIntW(L"Schemes", L"SchemeMaxIndex", -1, store.c_str())),
        expected);

    // A store in use keeps its slots when the installation runs again.
    if (GetParam() != WindowsVersion::Xp) {
        // Sets the index to 3 as if slots had been handed out; the second run sees a value and
        // leaves it.
        ASSERT_TRUE(WritePrivateProfileStringW(L"Schemes", L"SchemeMaxIndex", L"3", store.c_str()));
        ASSERT_TRUE(Install(BuiltPrograms(), nullptr, nullptr));
        EXPECT_EQ(GetPrivateProfileIntW(L"Schemes", L"SchemeMaxIndex", -1, store.c_str()), 3u);
    }
}

TEST_P(FreshInstall, RegistersTheGraphicsDriversServerInTheSystemFolder) {
    std::vector<std::string> changes;
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, nullptr));
    CLSID clsid{};
    // The ProgID must resolve to the driver's CLSID through the registered ProgID\CLSID key.
    ASSERT_EQ(CLSIDFromProgID(L"Kovexext.PanoxExternal", &clsid), S_OK);
    EXPECT_EQ(clsid, kovex::CLSID_PanoxExternal);
    std::wstring classKey = L"CLSID\\" + GuidToString(clsid);
    // The system folder's spelling in InprocServer32 is expected to differ in case between XP and
    // Vista.
    std::wstring system =
        GetParam() == WindowsVersion::Xp ? L"C:\\WINDOWS\\system32" : L"C:\\Windows\\system32";
    // clang-format off
    const std::pair<std::wstring, std::wstring> values[] = {
        {classKey + L"\\InprocServer32", system + L"\\Kovexext.dll"},
        {classKey + L"\\ProgID",         L"Kovexext.PanoxExternal"},
        {L"Kovexext.PanoxExternal",       L"PanoxExternal Class"},
    };
    // clang-format on
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(ToUtf8(key));
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened),
                  ERROR_SUCCESS);
        wchar_t text[MAX_PATH] = L"";
        // Leaves one character of the buffer for a terminator.
        DWORD size = (MAX_PATH - 1) * 2;
        EXPECT_EQ(RegQueryValueExW(opened, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                                   &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(text), value);
        RegCloseKey(opened);
    }
    auto server = FindModuleLocation(L"Kovexext.dll");
    ASSERT_TRUE(server);
    // The server's host file is the library the build names.
    EXPECT_EQ(server->hostFile, std::filesystem::path(KOVEXEXT_LIBRARY));

    // The class can be created, and a lost value is put back by installing again.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object)
        object->Release();
    CoUninitialize();
    HKEY inproc = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (classKey + L"\\InprocServer32").c_str(), 0,
                            KEY_SET_VALUE, &inproc),
              ERROR_SUCCESS);
    // Removes one value. The next installation must report exactly one change, made by Register
    // through the changes list that InstallGraphicsServer passes straight on.
    ASSERT_EQ(RegDeleteValueW(inproc, L"ThreadingModel"), ERROR_SUCCESS);
    RegCloseKey(inproc);
    changes.clear();
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, nullptr));
    EXPECT_EQ(changes, (std::vector<std::string>{"set ThreadingModel of HKEY_CLASSES_ROOT\\" +
                                                 ToUtf8(classKey) + "\\InprocServer32"}));
}

TEST_P(FreshInstall, ANotebookWithoutTheGraphicsDriverHasNoServer) {
    HostPrograms programs = BuiltPrograms();
    programs.graphicsServer.clear();
    ASSERT_TRUE(Install(programs, nullptr, nullptr));
    CLSID clsid{};
    // CLSIDFromProgID answers CO_E_CLASSSTRING for a ProgID that is not registered.
    EXPECT_EQ(CLSIDFromProgID(L"Kovexext.PanoxExternal", &clsid), CO_E_CLASSSTRING);
    // An empty graphicsServer also leaves no module record.
    EXPECT_FALSE(FindModuleLocation(L"Kovexext.dll"));
}

// Each FreshInstall test runs once on XP and once on Vista.
INSTANTIATE_TEST_SUITE_P(WindowsVersions, FreshInstall, platform::testing::XpAndVista(),
                         platform::testing::VersionParamName);

TEST(Install, CreatesWindowsDefaultSchemesOnlyWhenTheMachineLacksThem) {
    TempMachine machine(On(WindowsVersion::Vista));
    ASSERT_TRUE(RunAsServiceAccount());
    // Removes one of Windows' default schemes; the installation must then report creating the
    // defaults.
    ASSERT_EQ(PowerDeleteScheme(nullptr, &GUID_MAX_POWER_SAVINGS), ERROR_SUCCESS);
    std::vector<std::string> changes;
    ASSERT_TRUE(Install(BuiltPrograms(), &changes, nullptr));
    EXPECT_NE(std::find(changes.begin(), changes.end(), "created Windows' default power schemes"),
              changes.end());
    DWORD size = 0;
    // A size query without a buffer answers ERROR_MORE_DATA only when the scheme has a name, that
    // is, when it exists again.
    EXPECT_EQ(
        PowerReadFriendlyName(nullptr, &GUID_MAX_POWER_SAVINGS, nullptr, nullptr, nullptr, &size),
        ERROR_MORE_DATA);
}

TEST(Install, NeedsAnAccountThatMayChangeTheMachine) {
    TempMachine machine;
    // The test process's own uid maps to no account.
    std::string why;
    // Without RunAsServiceAccount the privilege check fails before any step, so CfgPath stays
    // unwritten.
    EXPECT_FALSE(Install(BuiltPrograms(), nullptr, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(CfgPath(), L"");
}

// ---- the machine tool ------------------------------------------------------------------------

struct ToolRun {
    // Stays -1 when the pipe cannot be opened or the tool does not exit normally.
    int status = -1;
    std::string output;
};

ToolRun Tool(const std::string& arguments) {
    ToolRun run;
    // Runs the tool through the shell, with its error output merged into the captured output.
    std::string command = std::string(PAVREL_MACHINE_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // fgets reads at most 4095 characters at a time; appending every piece rebuilds long lines
    // whole.
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    int status = pclose(pipe);
    // Keeps the exit code only for a normal exit; a tool ended by a signal yields -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(MachineTool, InstallsOnceAndChangesTheNotebook) {
    TempMachine machine;  // the tool finds it through PAVREL_MACHINE
    auto first = Tool("install");
    EXPECT_EQ(first.status, 0) << first.output;
    // The first run must succeed and print a line containing "installed".
    EXPECT_NE(first.output.find("installed"), std::string::npos);
    auto second = Tool("install");
    EXPECT_EQ(second.status, 0) << second.output;
    // A second install must find nothing to do and print only this line.
    EXPECT_EQ(second.output, "the installation is complete already\n");

    EXPECT_EQ(Tool("ac off").status, 0);
    auto battery = Tool("battery 1 --percent 40 --rate 5000");
    EXPECT_EQ(battery.status, 0) << battery.output;
    EXPECT_NE(battery.output.find("battery 1  present, 40%"), std::string::npos);
    auto show = Tool("show");
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.output.find("mains      off"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("discharging at 5000 mW"), std::string::npos) << show.output;
    // The policy list is expected to read "0 1 2 3 4 5" with LastID 5.
    EXPECT_NE(show.output.find("policies   0 1 2 3 4 5 (LastID 5)"), std::string::npos)
        << show.output;
}

TEST(MachineTool, BadNotebookArgumentsChangeNothing) {
    TempMachine machine;
    for (const char* arguments :
         {"ac maybe", "battery 7 --percent 10", "battery 1 --percent 101", "battery 1",
          "battery 1 --present 2", "battery 1 --capacity 99999999", "battery 1 --unopenable 2",
          "battery 1 --manufactured 2009-13", "hibernate sometimes"}) {
        auto run = Tool(arguments);
        // Each malformed command must exit with status 2.
        EXPECT_EQ(run.status, 2) << arguments << ": " << run.output;
    }
    // After the rejected commands the notebook must still show its starting state: mains on,
    // battery 1 present at 100%, hibernation allowed.
    auto show = Tool("show");
    EXPECT_NE(show.output.find("mains      on"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("battery 1  present, 100%"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("hibernate  allowed"), std::string::npos) << show.output;
}

}  // namespace
}  // namespace pavlib_install
