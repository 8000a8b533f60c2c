/*
 * Names each WindowsVersion for test output. PrintTo feeds failure messages and VersionParamName
 * gives test name suffixes, and both get their text from VersionName.
 */
#include "windows_versions.h"

namespace platform {

void PrintTo(WindowsVersion os, std::ostream* out) {
    *out << testing::VersionName(os);
}

}  // namespace platform

namespace platform::testing {

const char* VersionName(WindowsVersion os) {
    switch (os) {
        case WindowsVersion::Xp:
            return "Xp";
        case WindowsVersion::Vista:
            return "Vista";
        case WindowsVersion::Seven:
            return "Seven";
    }
    // A value outside the three named cases falls through the switch and reads as "?".
    return "?";
}

std::string VersionParamName(const ::testing::TestParamInfo<WindowsVersion>& info) {
    return VersionName(info.param);
}

}  // namespace platform::testing
