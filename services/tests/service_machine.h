// The machine the service tests run on: a fresh one per test, with this process acting as the
// service account, as the service and the host that loads the plugin do.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace schemesvc::testing {

class ServiceMachineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::RunAsServiceAccount()); }

    // CurrentPwrSchemeID under HKEY_LOCAL_MACHINE "Software\Tavrin\Pavra", or none.
    static std::optional<platform::DWORD> CurrentSchemeId(platform::DWORD* type = nullptr) {
        platform::HKEY key = nullptr;
        if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, L"Software\\Tavrin\\Pavra", 0,
                                    platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
            return std::nullopt;
        platform::DWORD value = 0;
        platform::DWORD size = sizeof(value);
        platform::DWORD valueType = 0;
        platform::LSTATUS status =
            platform::RegQueryValueExW(key, L"CurrentPwrSchemeID", nullptr, &valueType,
                                       reinterpret_cast<platform::BYTE*>(&value), &size);
        platform::RegCloseKey(key);
        if (status != platform::ERROR_SUCCESS)
            return std::nullopt;
        if (type)
            *type = valueType;
        return value;
    }

    // A limited account that the test may act as with RunAsAccount.
    static void AddLimitedUser(const std::wstring& name) {
        std::string why;
        ASSERT_EQ(platform::machine_admin::AddAccount(name, platform::AccountKind::Limited,
                                                      std::nullopt, &why),
                  platform::ERROR_SUCCESS)
            << why;
    }

    platform::testing::TempMachine m_machine;
};

}  // namespace schemesvc::testing
