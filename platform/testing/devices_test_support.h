// A machine for the device tests: fresh per test, with an administrator and a limited account
// that a test may act as, and helpers that find the factory notebook's devices.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/accounts.h"
#include "platform/device_tree.h"
#include "platform/identity.h"
#include "platform/setupapi.h"
#include "temp_machine.h"
#include "test_accounts.h"

namespace platform::testing {

inline constexpr GUID kNetClass{
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID kDiskClass{
    0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID kBatteryClass{
    0x72631E55, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};
inline constexpr GUID kBatteryInterface{
    0x72631E54, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};

inline constexpr wchar_t kAdmin[] = L"teacher";
inline constexpr wchar_t kPupil[] = L"pupil";

// The first device, present or not, whose description contains text.
inline std::optional<notebook::Device> DeviceDescribed(const std::wstring& text) {
    for (auto& device : notebook::ReadDevices().value_or(std::vector<notebook::Device>{})) {
        if (device.description && device.description->find(text) != std::wstring::npos)
            return device;
    }
    return std::nullopt;
}

class DeviceMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RunAsServiceAccount());
        AddTestAccount(kAdmin, AccountKind::Administrator, std::nullopt, false);
        AddTestAccount(kPupil, AccountKind::Limited, std::nullopt, false);
    }
    void TearDown() override { EXPECT_TRUE(RunAsServiceAccount()); }

    static void SwitchTo(const std::wstring& preset) {
        std::string why;
        ASSERT_TRUE(notebook::SwitchDevicePreset(preset, &why)) << why;
    }

    TempMachine m_machine;
};

}  // namespace platform::testing
