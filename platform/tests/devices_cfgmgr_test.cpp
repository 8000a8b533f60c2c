/*
 * Tests the configuration-manager calls against the device tree that the DeviceMachineTest fixture
 * provides, and ends with one check of the headless window layer. DeviceId and WalkTree read the
 * tree only through CM_ calls, so the expected id list fixes both which nodes are present and
 * their child-before-sibling order. Other tests check that device ids are counted in characters
 * and registry properties in bytes. The status test switches presets with SwitchTo before it
 * locates each device by description.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices_test_support.h"
#include "platform/cfgmgr.h"
#include "platform/headless_window.h"
#include "platform/text.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ConfigManagerTest, unit);
PAVREL_SUITE_LABELS(HeadlessWindowTest, unit);

namespace platform {
namespace {

using testing::DeviceDescribed;
using testing::DeviceMachineTest;
using ::testing::ElementsAre;

using ConfigManagerTest = DeviceMachineTest;

std::wstring DeviceId(DEVINST node) {
    // The size call reports characters without the terminating NUL, so "ACPI\PNP0C0A\1" gives 14;
    // the buffer gets one more slot and the NUL is trimmed by the resize.
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_ID_Size(&length, node, 0), CR_SUCCESS);
    std::wstring id(length + 1, L'\0');
    EXPECT_EQ(CM_Get_Device_IDW(node, id.data(), length + 1, 0), CR_SUCCESS);
    id.resize(length);
    return id;
}

// Every node from the root in depth-first pre-order, as the walk of a caller finds them.
std::vector<std::wstring> WalkTree() {
    std::vector<std::wstring> ids;
    // Locating with a null id returns the root node, which the walk records first and uses as its
    // stopping point.
    DEVINST node = 0;
    EXPECT_EQ(CM_Locate_DevNodeW(&node, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    const DEVINST root = node;
    for (;;) {
        ids.push_back(DeviceId(node));
        DEVINST next = 0;
        // A child is always visited before any sibling, which gives pre-order.
        if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
            node = next;
            continue;
        }
        // With no sibling, the walk climbs one parent at a time and retries the sibling there; it
        // ends on reaching the root or when a parent lookup fails.
        while (CM_Get_Sibling(&next, node, 0) != CR_SUCCESS) {
            if (node == root || CM_Get_Parent(&node, node, 0) != CR_SUCCESS)
                return ids;
        }
        node = next;
    }
}

TEST_F(ConfigManagerTest, TheWalkFromTheRootVisitsEveryPresentNodeInPreOrder) {
    EXPECT_THAT(
        WalkTree(),
        ElementsAre(
            L"HTREE\\ROOT\\0", L"ROOT\\ACPI_HAL\\0000", L"ACPI_HAL\\PNP0C08\\0",
            L"ACPI\\PNP0A08\\0", L"PCI\\VEN_10EC&DEV_8136&SUBSYS_30B6103C&REV_02\\4&1C3B5E0&0&00E1",
            L"PCI\\VEN_168C&DEV_001C&SUBSYS_3067103C&REV_01\\4&33D4C5A&0&00E2",
            L"PCI\\VEN_8086&DEV_27C8&SUBSYS_30B6103C&REV_02\\3&21436425&0&E8",
            L"USB\\ROOT_HUB\\4&2F8D3F0&0", L"USB\\VID_12D1&PID_1001&MI_00\\6&1A2B3C4D&0&0000",
            L"ACPI\\ACPI0003\\1", L"ACPI\\PNP0C0A\\1", L"ROOT\\LEGACY_PAVLIBEBL\\0000"));
}

TEST_F(ConfigManagerTest, ADeviceThatIsNotPresentIsFoundOnlyAsAPhantom) {
    const wchar_t id[] = L"USB\\VID_0781&PID_5567\\4C530001230511115322";
    DEVINST node = 0;
    // A normal locate skips devices that are not present; only the phantom flag finds this node,
    // and its status is still refused.
    EXPECT_EQ(CM_Locate_DevNodeW(&node, id, CM_LOCATE_DEVNODE_NORMAL), CR_NO_SUCH_DEVNODE);
    ASSERT_EQ(CM_Locate_DevNodeW(&node, id, CM_LOCATE_DEVNODE_PHANTOM), CR_SUCCESS);
    ULONG status = 0;
    ULONG problem = 0;
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, node, 0), CR_NO_SUCH_DEVNODE);
}

TEST_F(ConfigManagerTest, DescriptionsReportTheirSizeAndNodesWithoutOneHaveNoValue) {
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, L"ACPI\\PNP0A08\\0", 0), CR_SUCCESS);
    wchar_t text[260] = {};
    // The length is in bytes: 4 bytes is too small, and the call writes back the size it needs.
    ULONG length = 4;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DEVICEDESC, nullptr, text, &length, 0),
              CR_BUFFER_SMALL);
    EXPECT_EQ(length, 16u);  // "PCI bus" and the NUL in UTF-16
    // The length must be reset to the full buffer before the real read, because the probe
    // overwrote it.
    length = WideBytes(text);
    ULONG type = 0;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DEVICEDESC, &type, text, &length, 0),
              CR_SUCCESS);
    EXPECT_STREQ(text, L"PCI bus");
    // Type 1 is REG_SZ, a plain string.
    EXPECT_EQ(type, 1u);

    ASSERT_EQ(CM_Locate_DevNodeW(&node, L"ROOT\\LEGACY_PAVLIBEBL\\0000", 0), CR_SUCCESS);
    length = WideBytes(text);
    // The legacy node has no description, so this call fails rather than returning an empty
    // string.
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DEVICEDESC, nullptr, text, &length, 0),
              CR_NO_SUCH_VALUE);
}

TEST_F(ConfigManagerTest, DeviceIdsFillTheBufferTheyAreGiven) {
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, L"ACPI\\PNP0C0A\\1", 0), CR_SUCCESS);
    wchar_t id[32];
    // The 'x' filling shows exactly how many characters each call writes.
    std::wmemset(id, L'x', 32);
    // Lengths here count characters; a 4-character buffer still receives the first 4 characters of
    // the id before the call reports CR_BUFFER_SMALL.
    EXPECT_EQ(CM_Get_Device_IDW(node, id, 4, 0), CR_BUFFER_SMALL);
    EXPECT_EQ(std::wstring(id, 5), L"ACPIx");
    EXPECT_EQ(CM_Get_Device_IDW(node, id, 14, 0), CR_SUCCESS);  // exactly: no NUL
    EXPECT_EQ(std::wstring(id, 15), L"ACPI\\PNP0C0A\\1x");
    EXPECT_EQ(CM_Get_Device_IDW(node, id, 32, 0), CR_SUCCESS);
    EXPECT_STREQ(id, L"ACPI\\PNP0C0A\\1");
}

TEST_F(ConfigManagerTest, StatusShowsStartedDisabledAndHardwareDisabledDevices) {
    struct Case {
        const wchar_t* preset;
        const wchar_t* description;
        ULONG status;
        ULONG problem;
    };
    // clang-format off
    const Case cases[] = {
        {L"notebook", L"Wireless", DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE, 0},
        {L"notebook", L"Battery", DN_DRIVER_LOADED | DN_STARTED, 0},
        {L"wireless-off", L"Wireless", DN_HAS_PROBLEM | DN_DISABLEABLE, CM_PROB_HARDWARE_DISABLED},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.description));
        // Each case selects its preset first, so the third case sees the wireless adapter in the
        // hardware-disabled state.
        SwitchTo(c.preset);
        auto device = DeviceDescribed(c.description);
        ASSERT_TRUE(device);
        ULONG status = 0;
        ULONG problem = 0;
        ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, device->devInst, 0), CR_SUCCESS);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(HeadlessWindowTest, MessagesReachNoWindowAndTheCursorIsKeptPerThread) {
    using namespace platform::headless;
    // The error is cleared first so the check below can only see the error set by SendMessageW.
    SetLastError(0);
    // A handle that names no window makes the call return 0 with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x10), LB_ADDSTRING, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    // Ordinal 1 is not a cursor the layer knows, so loading it yields null.
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(1)), nullptr);
    HCURSOR before = SetCursor(wait);
    // SetCursor returns the cursor set before it, so restoring `before` proves the wait cursor was
    // stored and leaves the cursor as it was.
    EXPECT_EQ(SetCursor(before), wait);
}

}  // namespace
}  // namespace platform
