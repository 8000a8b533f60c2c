// The Windows versions that tests run on, named as test names and failure output show them
// ("Xp", "Vista") rather than as the bytes of an enum.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/machine.h"

namespace platform {

// GoogleTest finds this beside the type, for every value it prints.
void PrintTo(WindowsVersion os, std::ostream* out);

}  // namespace platform

namespace platform::testing {

// "Xp", "Vista", "Seven".
const char* VersionName(WindowsVersion os);

// The versions the system runs on, for INSTANTIATE_TEST_SUITE_P.
inline auto XpAndVista() {
    return ::testing::Values(WindowsVersion::Xp, WindowsVersion::Vista);
}

// The name suffix of a test instantiated over versions: "Xp", "Vista".
std::string VersionParamName(const ::testing::TestParamInfo<WindowsVersion>& info);

}  // namespace platform::testing
