// The machine the service tests run on: a fresh one per test, with this process acting as the
// service account, as the service and the host that loads the plugin do.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/accounts.h"
#include "platform/identity.h"
#include "scheme_service_process.h"
#include "temp_machine.h"
#include "test_accounts.h"

namespace schemesvc::testing {

class ServiceMachineTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(platform::RunAsServiceAccount()); }

    // A limited account that the test may act as with RunAsAccount.
    static void AddLimitedUser(const std::wstring& name) {
        platform::testing::AddTestAccount(name, platform::AccountKind::Limited, std::nullopt,
                                          false);
    }

    platform::testing::TempMachine m_machine;
};

}  // namespace schemesvc::testing
