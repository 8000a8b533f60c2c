// Accounts for tests: a local account added to the current machine and logged on, with any
// failure reported as a (non-fatal) test failure that names the reason, so that a test can go on
// to check what it is about.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/accounts.h"
#include "platform/identity.h"

namespace platform::testing {

// Adds the account `name` of `kind`, mapped to the Linux user `uid` when one is given, and logs it
// on unless `logon` is false; the account as it was created.
inline Account AddTestAccount(const std::wstring& name, AccountKind kind = AccountKind::Limited,
                              std::optional<unsigned> uid = std::nullopt, bool logon = true) {
    Account account;
    std::string why;
    EXPECT_EQ(machine_admin::AddAccount(name, kind, uid, &why, &account), ERROR_SUCCESS) << why;
    if (logon) {
        EXPECT_EQ(machine_admin::Logon(name, &why), ERROR_SUCCESS) << why;
    }
    return account;
}

}  // namespace platform::testing
