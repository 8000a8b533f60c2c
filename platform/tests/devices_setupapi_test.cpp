/*
 * Tests the SetupAPI calls over the same device tree: class lists, interface lists, instance ids,
 * registry properties, class keys and DIF_PROPERTYCHANGE state changes. List owns a
 * device-information handle for one test, and OpenedDevice pairs a class-less List with one record
 * so that Open can load a single device by instance id. DeviceRecord and SetParams build the
 * structures whose cbSize the calls check. Most tests call a function and then GetLastError, so
 * the error check must follow the failing call directly. Tests that depend on an account call
 * RunAsAccount first, and preset changes made through SwitchTo act on lists that are already open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "devices_test_support.h"
#include "platform/cfgmgr.h"
#include "platform/machine.h"
#include "platform/power_status.h"
#include "platform/setupapi.h"
#include "platform/text.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SetupApiTest, unit);

namespace platform {
namespace {

using testing::DeviceDescribed;
using testing::DeviceMachineTest;
using ::testing::ElementsAre;
using testing::kAdmin;
using testing::kBatteryClass;
using testing::kBatteryInterface;
using testing::kDiskClass;
using testing::kNetClass;
using testing::kPupil;

// A list that is destroyed at the end of the test.
class List {
  public:
    explicit List(HDEVINFO handle) : m_handle(handle) {}
    // INVALID_HANDLE_VALUE is what a refused SetupDiGetClassDevsW returns, so a failed request is
    // never passed to the destroy call.
    ~List() {
        if (m_handle != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_handle);
    }
    // Copying is deleted so each handle is destroyed exactly once.
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    HDEVINFO Get() const { return m_handle; }

  private:
    HDEVINFO m_handle;
};

SP_DEVINFO_DATA DeviceRecord() {
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize against the structure size; RecordsWithAWrongSizeAreRefused shows a
    // record 4 bytes short being rejected.
    device.cbSize = sizeof device;
    return device;
}

std::wstring Property(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[260] = {};
    // The property size is passed in bytes, as WideBytes gives it, and not in characters.
    if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, nullptr,
                                           reinterpret_cast<PBYTE>(text), WideBytes(text),
                                           nullptr)) {
        // On failure the error code goes into the text, so a failed comparison shows why, e.g.
        // "<error 13>".
        return L"<error " + std::to_wstring(GetLastError()) + L">";
    }
    return text;
}

std::vector<std::wstring> Descriptions(HDEVINFO list) {
    std::vector<std::wstring> texts;
    SP_DEVINFO_DATA device = DeviceRecord();
    // One record is reused for every index; enumeration stops at the first index the call refuses.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i)
        texts.push_back(Property(list, device, SPDRP_DEVICEDESC));
    // This distinguishes a list that ran out normally from one that stopped on an error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    return texts;
}

// Opens one device by instance id into a list of its own.
struct OpenedDevice {
    // A list created without a class accepts devices of any class, unlike the net-class list in
    // OpeningByInstanceIdChecksTheIdAndTheListsClass.
    List list{SetupDiCreateDeviceInfoList(nullptr, nullptr)};
    SP_DEVINFO_DATA device = DeviceRecord();
};

void Open(OpenedDevice& opened, const std::wstring& instanceId) {
    // A failing ASSERT here returns only from Open; the calling test goes on running with an
    // unloaded record.
    ASSERT_TRUE(
        SetupDiOpenDeviceInfoW(opened.list.Get(), instanceId.c_str(), nullptr, 0, &opened.device))
        << GetLastError();
}

BOOL SetParams(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD change, DWORD scope) {
    SP_PROPCHANGE_PARAMS params{};
    // The header's cbSize is the header size alone, while the size argument is the whole parameter
    // block; BadClassInstallParametersAreRefused shows a header cbSize 4 bytes larger being
    // refused.
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = change;
    params.Scope = scope;
    return SetupDiSetClassInstallParamsW(list, device, &params.ClassInstallHeader, sizeof params);
}

using SetupApiTest = DeviceMachineTest;

TEST_F(SetupApiTest, PresentNetworkAdaptersAreListedInTreeOrder) {
    List list(SetupDiGetClassDevsW(&kNetClass, nullptr, nullptr, DIGCF_PRESENT));
    ASSERT_NE(list.Get(), INVALID_HANDLE_VALUE);
    // The order follows the tree walk: the wired adapter's node comes before the wireless one.
    EXPECT_THAT(Descriptions(list.Get()),
                ElementsAre(L"Realtek RTL8101E Family PCI-E Fast Ethernet NIC (NDIS 6.0)",
                            L"Atheros AR5007EG Wireless Network Adapter"));
}

TEST_F(SetupApiTest, DevicesThatAreNotPresentAreListedOnlyWithoutThePresentFlag) {
    List present(SetupDiGetClassDevsW(&kDiskClass, nullptr, nullptr, DIGCF_PRESENT));
    List all(SetupDiGetClassDevsW(&kDiskClass, nullptr, nullptr, 0));
    // The only disk is not plugged in, so it appears only in the list built without DIGCF_PRESENT.
    EXPECT_THAT(Descriptions(present.Get()), ElementsAre());
    EXPECT_THAT(Descriptions(all.Get()), ElementsAre(L"USB Mass Storage Device"));
}

TEST_F(SetupApiTest, BadListRequestsAreRefused) {
    struct Case {
        const char* what;
        const GUID* guid;
        const wchar_t* enumerator;
        DWORD flags;
    };
    const Case cases[] = {
        {"no class without DIGCF_ALLCLASSES", nullptr, nullptr, DIGCF_PRESENT},
        {"an enumerator", &kNetClass, L"PCI", DIGCF_PRESENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetupDiGetClassDevsW(c.guid, c.enumerator, nullptr, c.flags),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(SetupApiTest, RecordsWithAWrongSizeAreRefused) {
    List list(SetupDiGetClassDevsW(&kNetClass, nullptr, nullptr, DIGCF_PRESENT));
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device - 4;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list.Get(), 0, &device));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    // 6 matches no size of the detail structure, so the call is refused before it reads the list.
    detail.cbSize = 6;
    EXPECT_FALSE(SetupDiGetDeviceInfoListDetailW(list.Get(), &detail));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
}

TEST_F(SetupApiTest, BatteryInterfacesHaveDevicePathsBehindASizeProbe) {
    // The factory notebook's second bay is empty; a battery there gives it its interface.
    notebook::BatteryChange second;
    second.present = true;
    ASSERT_TRUE(notebook::ChangeBattery(2, second));
    List list(SetupDiGetClassDevsW(&kBatteryInterface, nullptr, nullptr,
                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    ASSERT_NE(list.Get(), INVALID_HANDLE_VALUE);
    std::vector<std::wstring> paths;
    SP_DEVICE_INTERFACE_DATA in{};
    in.cbSize = sizeof in;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &kBatteryInterface, i, &in);
         ++i) {
        EXPECT_TRUE(in.InterfaceClassGuid == kBatteryInterface);
        DWORD required = 0;
        EXPECT_FALSE(
            SetupDiGetDeviceInterfaceDetailW(list.Get(), &in, nullptr, 0, &required, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<std::byte> storage(required);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
        // cbSize must equal the fixed structure size, not the buffer size; any other value is
        // refused even when the buffer is large enough.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1;
        EXPECT_FALSE(
            SetupDiGetDeviceInterfaceDetailW(list.Get(), &in, detail, required, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        // One byte short of the probed size is refused, so the probe reports exactly what is
        // needed.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list.Get(), &in, detail, required - 1,
                                                      nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        SP_DEVINFO_DATA device = DeviceRecord();
        ASSERT_TRUE(
            SetupDiGetDeviceInterfaceDetailW(list.Get(), &in, detail, required, nullptr, &device));
        EXPECT_TRUE(device.ClassGuid == kBatteryClass);
        paths.emplace_back(detail->DevicePath);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_THAT(paths,
                ElementsAre(L"\\\\?\\acpi#pnp0c0a#1#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}",
                            L"\\\\?\\acpi#pnp0c0a#2#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}"));
}

TEST_F(SetupApiTest, InstanceIdsAndPropertiesReportTheSizeTheyNeed) {
    OpenedDevice opened;
    const std::wstring id = L"USB\\VID_12D1&PID_1001&MI_00\\6&1A2B3C4D&0&0000";
    // The id is opened in lower case, yet the instance id read back below keeps its stored case,
    // so the lookup ignores case.
    Open(opened, L"usb\\vid_12d1&pid_1001&mi_00\\6&1a2b3c4d&0&0000");
    wchar_t small[10];
    DWORD required = 0;
    EXPECT_FALSE(
        SetupDiGetDeviceInstanceIdW(opened.list.Get(), &opened.device, small, 10, &required));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Instance ids are counted in characters including the NUL.
    EXPECT_EQ(required, id.size() + 1);
    wchar_t text[260];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(opened.list.Get(), &opened.device, text, 260, nullptr));
    EXPECT_EQ(text, id);

    const std::wstring name = L"HUAWEI Mobile Connect - 3G Modem #2";
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(opened.list.Get(), &opened.device,
                                                   SPDRP_FRIENDLYNAME, nullptr,
                                                   reinterpret_cast<PBYTE>(small), 20, &required));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, (name.size() + 1) * 2);
    EXPECT_EQ(Property(opened.list.Get(), opened.device, SPDRP_FRIENDLYNAME), name);
}

TEST_F(SetupApiTest, AMissingPropertyIsInvalidData) {
    OpenedDevice opened;
    Open(opened, L"ROOT\\LEGACY_PAVLIBEBL\\0000");
    // 13 is ERROR_INVALID_DATA; the configuration-manager test reports the same missing
    // description as CR_NO_SUCH_VALUE.
    EXPECT_EQ(Property(opened.list.Get(), opened.device, SPDRP_DEVICEDESC), L"<error 13>");
}

TEST_F(SetupApiTest, OpeningByInstanceIdChecksTheIdAndTheListsClass) {
    List netList(SetupDiCreateDeviceInfoList(&kNetClass, nullptr));
    SP_DEVINFO_DATA device = DeviceRecord();
    // An id that matches no device fails before the class is compared.
    EXPECT_FALSE(SetupDiOpenDeviceInfoW(netList.Get(), L"PCI\\NO_SUCH\\0", nullptr, 0, &device));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    // The battery node exists, but a list created for the net class refuses it.
    EXPECT_FALSE(SetupDiOpenDeviceInfoW(netList.Get(), L"ACPI\\PNP0C0A\\1", nullptr, 0, &device));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_MISMATCH);

    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    ASSERT_TRUE(SetupDiGetDeviceInfoListDetailW(netList.Get(), &detail));
    EXPECT_TRUE(detail.ClassGuid == kNetClass);
    // A list created locally reports no remote machine handle.
    EXPECT_EQ(detail.RemoteMachineHandle, nullptr);
}

TEST_F(SetupApiTest, ClassKeysOpenForReadingForEveryoneAndForWritingForAdministrators) {
    struct Case {
        const wchar_t* account;
        REGSAM access;
        DWORD error;  // 0 = opens
    };
    const Case cases[] = {
        {kPupil, KEY_READ, 0},
        {kPupil, KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {kAdmin, KEY_ALL_ACCESS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.account));
        ASSERT_TRUE(RunAsAccount(c.account));
        HKEY key =
            SetupDiOpenClassRegKeyExW(&kNetClass, c.access, DIOCR_INSTALLER, nullptr, nullptr);
        if (c.error != 0) {
            // A refused open returns INVALID_HANDLE_VALUE cast to HKEY, not null.
            EXPECT_EQ(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
        HKEY driver = nullptr;
        // "0000" is the first driver key under the class key; its DuplexMode matches the value
        // read through the wired adapter in DriverValue.
        ASSERT_EQ(RegOpenKeyExW(key, L"0000", 0, KEY_READ, &driver), ERROR_SUCCESS);
        wchar_t text[260] = {};
        DWORD size = WideBytes(text);
        EXPECT_EQ(RegQueryValueExW(driver, L"DuplexMode", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, L"0");
        RegCloseKey(driver);
        RegCloseKey(key);
    }
    // A GUID for which no class key exists, so the open reports ERROR_INVALID_CLASS.
    const GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(SetupDiOpenClassRegKeyExW(&unknown, KEY_READ, DIOCR_INSTALLER, nullptr, nullptr),
              reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CLASS);
}

// The status of a device by instance id.
ULONG Problem(const wchar_t* instanceId) {
    DEVINST node = 0;
    ULONG status = 0;
    ULONG problem = 0;
    EXPECT_EQ(CM_Locate_DevNodeW(&node, instanceId, 0), CR_SUCCESS);
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, node, 0), CR_SUCCESS);
    // Only the problem code is returned; 0 means the device has no problem.
    return problem;
}

// Instance id of the wired adapter, the first PCI node in the tree walk.
constexpr wchar_t kWired[] = L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E1";

TEST_F(SetupApiTest, StateChangesTakeEffectInTheirScope) {
    struct Step {
        DWORD change;
        DWORD scope;
        ULONG problem;  // afterwards
    };
    // clang-format off
    const Step steps[] = {
        {DICS_DISABLE, DICS_FLAG_GLOBAL, CM_PROB_DISABLED},
        {DICS_ENABLE, DICS_FLAG_GLOBAL, 0},
        {DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC, CM_PROB_DISABLED},
        {DICS_ENABLE, DICS_FLAG_GLOBAL, CM_PROB_DISABLED},  // still disabled in the profile
        {DICS_ENABLE, DICS_FLAG_CONFIGSPECIFIC, 0},
        {DICS_PROPCHANGE, DICS_FLAG_GLOBAL, 0},
    };
    // clang-format on
    ASSERT_TRUE(RunAsAccount(kAdmin));
    OpenedDevice opened;
    Open(opened, kWired);
    // Steps run in order on one opened device, so each expected problem depends on the steps
    // before it; step four shows that a global enable does not undo a config-specific disable.
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.change) + " in scope " + std::to_string(step.scope));
        // Parameters are set again for every step, because the installer call acts on whatever
        // parameters the record holds.
        ASSERT_TRUE(SetParams(opened.list.Get(), &opened.device, step.change, step.scope));
        ASSERT_TRUE(
            SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, opened.list.Get(), &opened.device))
            << GetLastError();
        EXPECT_EQ(Problem(kWired), step.problem);
    }
    auto wired = DeviceDescribed(L"Realtek");
    ASSERT_TRUE(wired);
    // After all six steps the wired adapter's restart count is 1.
    EXPECT_EQ(wired->restarts, 1u);
}

TEST_F(SetupApiTest, StateChangesThatCannotBeCarriedOutChangeNothing) {
    struct Case {
        const char* what;
        const wchar_t* account;
        const wchar_t* instanceId;
        DWORD change;
        bool params;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"a limited account", kPupil, kWired, DICS_DISABLE, true, ERROR_ACCESS_DENIED},
        {"a device that cannot be disabled", kAdmin, L"ACPI\\PNP0C0A\\1", DICS_DISABLE, true, ERROR_NOT_DISABLEABLE},
        {"a device that is not present", kAdmin, L"USB\\VID_0781&PID_5567\\4C530001230511115322", DICS_DISABLE, true, ERROR_NO_SUCH_DEVINST},
        {"no parameters", kAdmin, kWired, DICS_DISABLE, false, ERROR_NO_CLASSINSTALL_PARAMS},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(RunAsAccount(c.account));
        // Each case opens a fresh record, so parameters from one case never carry into the next.
        OpenedDevice opened;
        Open(opened, c.instanceId);
        // The "no parameters" case skips SetParams, so SetupDiChangeState finds none.
        if (c.params) {
            ASSERT_TRUE(SetParams(opened.list.Get(), &opened.device, c.change, DICS_FLAG_GLOBAL));
        }
        EXPECT_FALSE(SetupDiChangeState(opened.list.Get(), &opened.device));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Every refused change leaves the wired adapter enabled with no problem.
    EXPECT_EQ(Problem(kWired), 0u);
}

TEST_F(SetupApiTest, BadClassInstallParametersAreRefused) {
    OpenedDevice opened;
    Open(opened, kWired);
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER) + 4;
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_DISABLE;
    params.Scope = DICS_FLAG_GLOBAL;
    EXPECT_FALSE(SetupDiSetClassInstallParamsW(opened.list.Get(), &opened.device,
                                               &params.ClassInstallHeader, sizeof params));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    // A StateChange of 9 is refused with ERROR_INVALID_PARAMETER, and a Scope of 8 with
    // ERROR_INVALID_FLAGS.
    EXPECT_FALSE(SetParams(opened.list.Get(), &opened.device, 9, DICS_FLAG_GLOBAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetParams(opened.list.Get(), &opened.device, DICS_DISABLE, 8));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

    // The machine setting refuses the config-specific scope while the global scope is still
    // accepted.
    ASSERT_TRUE(Machine::Current()->SetSetting("device_refused_scopes", L"configspecific"));
    EXPECT_TRUE(SetParams(opened.list.Get(), &opened.device, DICS_DISABLE, DICS_FLAG_GLOBAL));
    EXPECT_FALSE(
        SetParams(opened.list.Get(), &opened.device, DICS_DISABLE, DICS_FLAG_CONFIGSPECIFIC));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST_F(SetupApiTest, AListOfAReplacedTreeNoLongerReachesItsDevices) {
    // The list is built before the preset switch replaces the tree.
    List list(SetupDiGetClassDevsW(&kNetClass, nullptr, nullptr, DIGCF_PRESENT));
    SwitchTo(L"two-wired");
    SP_DEVINFO_DATA device = DeviceRecord();
    // Records of the replaced tree can no longer be enumerated; the List destructor still destroys
    // this handle at the end.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list.Get(), 0, &device));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    // A handle never returned by SetupAPI is refused rather than destroyed.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(reinterpret_cast<HDEVINFO>(0x1234)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform
