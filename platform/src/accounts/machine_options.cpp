/*
 * Checks a new machine's options before anything is made. The computer name must be 1 to
 * MAX_COMPUTERNAME_LENGTH ASCII letters, digits or '-', and not all digits. The code page must be
 * one iconv can convert from. CheckMachineOptions stops at the first failing check and gives its
 * reason.
 */
#include <iconv.h>

#include <string>

#include "platform/accounts.h"
#include "platform/text.h"

namespace platform::machine_admin {

namespace {

bool IsValidComputerName(const std::wstring& name) {
    if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH)
        return false;
    bool onlyDigits = true;
    for (wchar_t c : name) {
        bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        bool digit = c >= L'0' && c <= L'9';
        if (!letter && !digit && c != L'-')
            return false;
        if (!digit)
            onlyDigits = false;
    }
    // A name such as L"1234" passes every character test but is refused here, while L"PC-1" has
    // letters and passes.
    return !onlyDigits;
}

// The conversions go through iconv, so a code page is usable when iconv knows it.
bool IsKnownCodePage(unsigned codePage) {
    std::string name = "CP" + std::to_string(codePage);
    // The test is whether a converter opens from "CP" plus the number, for example "CP1252"; it is
    // closed at once.
    iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

}  // namespace

bool CheckMachineOptions(const MachineOptions& options, std::string* why) {
    if (!IsValidComputerName(options.name)) {
        if (why) {
            *why = "the computer name \"" + ToUtf8(options.name) +
                   "\" is not valid: 1 to 15 letters, digits or '-', not only digits";
        }
        return false;
    }
    if (!IsKnownCodePage(options.codePage)) {
        if (why)
            *why = "the code page " + std::to_string(options.codePage) + " is not supported";
        return false;
    }
    return true;
}

}  // namespace platform::machine_admin
