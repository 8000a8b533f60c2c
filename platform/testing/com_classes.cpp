/*
 * Registers COM in-process servers under HKEY_CLASSES_ROOT for tests, and reports each failed
 * registry call as a gtest failure.
 */
#include "com_classes.h"

#include <gtest/gtest.h>

#include "platform/module_table.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform::testing {

void SetClassesValue(const std::wstring& subKey, const std::wstring& value) {
    HKEY key = nullptr;
    // ASSERT returns from this function at once, so no value is written when the key cannot be
    // created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << ToUtf8(subKey);
    // The size counts the terminating null of the string.
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             WideBytes(ToUtf16(value).size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void RegisterInprocServer(const std::wstring& progId, const CLSID& clsid,
                          const std::wstring& windowsPath, const std::filesystem::path& hostFile) {
    // An empty hostFile skips recording a module location.
    if (!hostFile.empty()) {
        std::string why;
        ASSERT_TRUE(RegisterModuleLocation(windowsPath, hostFile, &why)) << why;
    }
    SetClassesValue(progId + L"\\CLSID", GuidToString(clsid));
    SetClassesValue(L"CLSID\\" + GuidToString(clsid) + L"\\InprocServer32", windowsPath);
}

}  // namespace platform::testing
