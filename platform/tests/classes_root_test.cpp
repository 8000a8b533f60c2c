// HKEY_CLASSES_ROOT shows the machine's classes in HKEY_LOCAL_MACHINE\SOFTWARE\Classes.

#include <gtest/gtest.h>

#include <string>

#include "platform/identity.h"
#include "platform/registry.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(ClassesRootTest, unit);

namespace platform {
namespace {

// The machine classes path under HKEY_LOCAL_MACHINE; the first test writes below it to show the
// write appears under HKEY_CLASSES_ROOT.
constexpr wchar_t kMachineClasses[] = L"SOFTWARE\\Classes";

// Returns the default value, or the text "(no key)" when the key will not open and "(no value)"
// when the query fails, so one string comparison covers every outcome.
std::wstring ReadDefault(HKEY root, const std::wstring& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return L"(no key)";
    wchar_t text[64] = L"";
    // The size is in bytes and covers 63 characters, so the last of the 64 zeroed characters stays
    // a terminator even if the stored data has none.
    DWORD size = 63 * 2;
    DWORD type = REG_NONE;
    LSTATUS status =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(text) : L"(no value)";
}

// Creates the key if needed and sets its default value as REG_SZ; the byte count includes the
// terminator, e.g. L"two" gives (3 + 1) * 2 = 8. Returns the first failing status.
LSTATUS WriteDefault(HKEY root, const std::wstring& subKey, const std::wstring& value) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
    return status;
}

class ClassesRootTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(RunAsServiceAccount()); }
    // Constructed with the fixture, before SetUp switches accounts; the subkey count of 2 below
    // relies on its classes holding only what the test writes.
    testing::TempMachine m_machine;
};

TEST_F(ClassesRootTest, WhatIsWrittenThroughOneRootIsReadThroughTheOther) {
    ASSERT_EQ(WriteDefault(HKEY_CLASSES_ROOT, L"Test.Class\\CLSID", L"{one}"), ERROR_SUCCESS);
    ASSERT_EQ(
        WriteDefault(HKEY_LOCAL_MACHINE, std::wstring(kMachineClasses) + L"\\CLSID\\x", L"two"),
        ERROR_SUCCESS);
    // Each case reads through one root what was written through the other, with mixed-case paths
    // to show lookups ignore case.
    struct Case {
        HKEY root;
        std::wstring subKey;
        std::wstring value;
    };
    // clang-format off
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Test.Class\\CLSID", L"{one}"},
        {HKEY_LOCAL_MACHINE, L"software\\CLASSES\\test.class\\clsid", L"{one}"},
        {HKEY_CLASSES_ROOT,  L"TEST.CLASS\\Clsid",                    L"{one}"},
        {HKEY_CLASSES_ROOT,  L"CLSID\\x",                             L"two"},
        {HKEY_CLASSES_ROOT,  L"Missing.Class",                        L"(no key)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The narrowing copy keeps the low byte of each character, which is enough for these ASCII
        // paths.
        SCOPED_TRACE(std::string(c.subKey.begin(), c.subKey.end()));
        EXPECT_EQ(ReadDefault(c.root, c.subKey), c.value);
    }
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subKeys, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // Length is in characters; index 1 is expected to be Test.Class, so CLSID comes first, as in
    // name order.
    wchar_t name[16];
    DWORD length = 16;
    ASSERT_EQ(
        RegEnumKeyExW(HKEY_CLASSES_ROOT, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"Test.Class");
}

TEST_F(ClassesRootTest, TheRootItselfCannotBeDeletedButItsKeysCan) {
    ASSERT_EQ(WriteDefault(HKEY_CLASSES_ROOT, L"Gone.Class", L"x"), ERROR_SUCCESS);
    // An empty subkey names the root itself; deleting it is refused before and after a child is
    // removed.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Gone.Class"), ERROR_SUCCESS);
    // Deleting through HKEY_CLASSES_ROOT removes the key from the machine classes too.
    EXPECT_EQ(ReadDefault(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Gone.Class"), L"(no key)");
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), ERROR_ACCESS_DENIED);
    HKEY classes = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &classes), ERROR_SUCCESS);
    RegCloseKey(classes);
}

TEST_F(ClassesRootTest, ALimitedUserReadsTheClassesButCannotChangeThem) {
    ASSERT_EQ(WriteDefault(HKEY_CLASSES_ROOT, L"Shared.Class", L"machine"), ERROR_SUCCESS);
    testing::AddTestAccount(L"pupil", AccountKind::Limited);
    ASSERT_TRUE(RunAsAccount(L"pupil"));
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, L"Shared.Class"), L"machine");
    // Changing an existing class and creating a new one are both refused.
    EXPECT_EQ(WriteDefault(HKEY_CLASSES_ROOT, L"Shared.Class", L"mine"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteDefault(HKEY_CLASSES_ROOT, L"New.Class", L"mine"), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(RunAsServiceAccount());
    // Back as the service account the value is unchanged, so the refused write had no effect.
    EXPECT_EQ(ReadDefault(HKEY_CLASSES_ROOT, L"Shared.Class"), L"machine");
}

}  // namespace
}  // namespace platform
