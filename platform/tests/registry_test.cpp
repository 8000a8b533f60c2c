/*
 * Exercises the registry and token functions of the platform layer through their Win32-style entry
 * points: value types and sizes, name case, enumeration order, key deletion, access rights per
 * handle and per account, hive mounting and loading, privilege adjustment, and concurrent writers.
 * Every test runs in the RegistryTest fixture, which adds three accounts to the machine database
 * and switches to the administrator before the body starts. Small helpers wrap the raw calls:
 * string and DWORD setters, a string getter with a sentinel result, enumeration into vectors, and
 * privilege enabling. Several tests switch account partway through, so the order of steps inside a
 * test decides which rights each call carries.
 */
#include "platform/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hives.h"
#include "platform/database.h"
#include "platform/handles.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/token.h"
#include "temp_machine.h"
#include "test_labels.h"

// Every test in the suite carries the unit label.
PAVREL_SUITE_LABELS(RegistryTest, unit);
// The two-process test also carries the process label, on top of the suite's label.
PAVREL_TEST_LABELS(RegistryTest, TwoProcessesWritingAtOnceLoseNothing, process);

namespace platform {
namespace {

using ::testing::ElementsAre;

// Parent key under HKEY_LOCAL_MACHINE that most tests create and fill.
constexpr wchar_t kTestKey[] = L"Software\\RegistryTest";

// One fixture account: its logon name, the SID that AddAccount makes up for it, and the path of
// its user hive file.
struct TestAccount {
    std::wstring name;
    std::wstring sid;
    std::wstring hiveFile;
};

// Size in Windows bytes of the text plus its NUL, at two bytes per element. This matches the
// stored size only while each element is one UTF-16 unit; the surrogate-pair test relies on the
// difference.
DWORD WinBytes(const std::wstring& text) {
    return static_cast<DWORD>((text.size() + 1) * 2);
}

const BYTE* Bytes(const void* data) {
    return static_cast<const BYTE*>(data);
}

// Stores the wide string with its terminator, sized by WinBytes. For example, "abc" is given as (3
// + 1) * 2 = 8 bytes.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    return RegSetValueExW(key, name, 0, type, Bytes(text.c_str()), WinBytes(text));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, Bytes(&value), sizeof(value));
}

// The capacity is 260 units at two Windows bytes each. Any failure, including a missing value or a
// value too large for the buffer, returns the "<missing>" sentinel rather than failing the test,
// so callers compare against it.
std::wstring GetString(HKEY key, const wchar_t* name) {
    wchar_t buffer[260] = {};
    DWORD size = 260 * 2;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        return L"<missing>";
    }
    return buffer;
}

// Every name an enumeration gives, until it ends with ERROR_NO_MORE_ITEMS.
template <class Enumerate>
std::vector<std::wstring> Names(Enumerate enumerate) {
    std::vector<std::wstring> names;
    // Each call gets a fresh 256-unit buffer and a reset length, because the enumerator overwrites
    // the length with the name's length. A status other than ERROR_NO_MORE_ITEMS is recorded as a
    // test failure and also ends the loop.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        LSTATUS status = enumerate(i, name, &length);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
            break;
        }
        // The returned length, not a terminator, bounds the name.
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::wstring> Subkeys(HKEY key) {
    return Names([key](DWORD i, wchar_t* name, DWORD* length) {
        return RegEnumKeyExW(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::wstring> ValueNames(HKEY key) {
    return Names([key](DWORD i, wchar_t* name, DWORD* length) {
        return RegEnumValueW(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Opens or creates a key, with the whole test failing when that does not work.
HKEY MakeKey(HKEY root, const std::wstring& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    // Creates the key if it is missing and opens it if it exists. The disposition is not asked
    // for.
    LSTATUS status =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr);
    // EXPECT rather than ASSERT, so the test carries on with the key left null after a failure.
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating " << ToUtf8(path);
    return key;
}

LSTATUS OpenKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key) {
    return RegOpenKeyExW(root, path.c_str(), 0, access, key);
}

// Adjusts each named privilege in its own AdjustTokenPrivileges call and returns TRUE only if
// every one was assigned. Passing 0 as the attributes disables the privileges instead of enabling
// them.
BOOL EnablePrivileges(std::initializer_list<const wchar_t*> names, DWORD attributes) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return FALSE;
    }
    BOOL allAssigned = TRUE;
    for (const wchar_t* name : names) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = attributes;
        // AdjustTokenPrivileges can succeed and still report ERROR_NOT_ALL_ASSIGNED through
        // GetLastError. That is why the last error is checked even after a successful call.
        if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) ||
            !AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) ||
            GetLastError() != ERROR_SUCCESS) {
            allAssigned = FALSE;
        }
    }
    CloseHandle(token);
    return allAssigned;
}

// Loading and unloading hives need both of these privileges.
BOOL EnableBackupAndRestore() {
    return EnablePrivileges({SE_RESTORE_NAME, SE_BACKUP_NAME}, SE_PRIVILEGE_ENABLED);
}

class RegistryTest : public ::testing::Test {
  protected:
    // Accounts are added in the order admin, anna, bob, so their SIDs end in 2000, 2001 and 2002.
    // Every test body then starts as the administrator.
    void SetUp() override {
        m_admin = AddAccount(L"regadmin", "admin");
        m_anna = AddAccount(L"reganna", "limited");
        m_bob = AddAccount(L"regbob", "limited");
        ASSERT_TRUE(RunAsAccount(m_admin.name));
    }

    TestAccount AddAccount(const std::wstring& name, const char* kind) {
        TestAccount account;
        account.name = name;
        // The SID suffix counts up from 2000 per fixture instance, which keeps the SIDs of the
        // three accounts distinct.
        account.sid = L"S-1-5-21-111-222-333-" + std::to_wstring(2000 + m_next++);
        std::wstring profile = L"C:\\Documents and Settings\\" + name;
        account.hiveFile = profile + L"\\NTUSER.DAT";
        // Registers the account in the machine's accounts table with a profile folder, no uid, and
        // logged_on set to 0. The kind, "admin" or "limited", decides the rights the access tests
        // expect.
        auto st = m_machine.Get().Db().Prepare(
            "INSERT INTO accounts (sid, name, domain, kind, uid, profile, logged_on) "
            "VALUES (?, ?, 'PAVREL-NB', ?, NULL, ?, 0)");
        st.Bind(1, std::wstring_view(account.sid)).Bind(2, std::wstring_view(name));
        st.Bind(3, std::string_view(kind)).Bind(4, std::wstring_view(profile));
        EXPECT_TRUE(st.Run()) << m_machine.Get().Db().LastError();
        return account;
    }

    // Gives the account a hive and mounts it under its SID, as a logon does.
    void MountHiveOf(const TestAccount& account) {
        // The hive file is created only on the first call. A later call mounts the existing file
        // again, so values written before survive.
        if (!std::filesystem::exists(HostPath(account.hiveFile))) {
            ASSERT_EQ(detail::CreateHive(account.hiveFile), ERROR_SUCCESS);
        }
        ASSERT_EQ(detail::MountHive(account.sid, account.hiveFile), ERROR_SUCCESS);
    }

    std::filesystem::path HostPath(const std::wstring& windowsPath) {
        // Maps a Windows-style path to the host file system path; .value() takes the mapping as
        // present.
        return ToHostPath(windowsPath).value();
    }

    testing::TempMachine m_machine;
    int m_next = 0;
    TestAccount m_admin;
    TestAccount m_anna;
    TestAccount m_bob;
};

// --- values ------------------------------------------------------------------------------------

struct ValueCase {
    const char* label;
    DWORD type;
    // Bytes as host wchar_t or raw data; for strings the byte count can differ from size, because
    // sizeof(wchar_t) need not be two.
    std::vector<BYTE> memory;  // what the caller's data pointer shows
    // For strings this is two bytes per UTF-16 unit, counting the NULs. For example, 25 units give
    // 50.
    DWORD size;                // the size the caller gives, in Windows bytes
};

std::vector<BYTE> WideMemory(const std::wstring& text) {
    // Copies the text as host wide characters, embedded and trailing NULs included, since the
    // literals append them explicitly.
    std::vector<BYTE> memory((text.size()) * sizeof(wchar_t));
    std::memcpy(memory.data(), text.data(), memory.size());
    return memory;
}

std::vector<BYTE> Pattern(std::size_t count) {
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + 1);
    return bytes;
}

TEST_F(RegistryTest, EveryTypeRoundTrips) {
    using namespace std::string_literals;
    // The multi-string case holds 6 units, "a", NUL, "bc", NUL, NUL, which is 12 bytes. The empty
    // cases check that zero-length data round-trips.
    const ValueCase cases[] = {
        {"string", REG_SZ, WideMemory(L"C:\\Program Files\\Tavrin\\"s + L'\0'), 50},
        {"expandable", REG_EXPAND_SZ, WideMemory(L"%SystemRoot%\\x"s + L'\0'), 30},
        {"multi-string", REG_MULTI_SZ, WideMemory(L"a\0bc\0\0"s), 12},
        {"empty string", REG_SZ, WideMemory(L"\0"s), 2},
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, 4},
        {"qword", REG_QWORD, Pattern(8), 8},
        {"binary", REG_BINARY, Pattern(80), 80},
        {"empty binary", REG_BINARY, {}, 0},
    };
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    // Every case reuses the value name "v" and deletes it at the end, so the cases do not see each
    // other's data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(RegSetValueExW(key, L"v", 0, c.type, c.memory.data(), c.size), ERROR_SUCCESS);

        DWORD type = 0;
        DWORD size = 0;
        // A null data pointer asks only for the type and the stored size in Windows bytes.
        ASSERT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);

        // The 16 spare bytes are pre-filled with 0xEE, so any expected byte that is left unwritten
        // fails the comparison.
        std::vector<BYTE> buffer(c.memory.size() + 16, 0xEE);
        size = c.size;
        ASSERT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.memory.size()), c.memory);

        ASSERT_EQ(RegDeleteValueW(key, L"v"), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size),
                  ERROR_FILE_NOT_FOUND);
        // Deleting a value that is already gone reports ERROR_FILE_NOT_FOUND rather than success.
        EXPECT_EQ(RegDeleteValueW(key, L"v"), ERROR_FILE_NOT_FOUND);
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, StringSizesCountUtf16Units) {
    const std::wstring path = L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe!";  // 40 characters
    ASSERT_EQ(path.size(), 40u);
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    ASSERT_EQ(SetString(key, L"Pavra", path), ERROR_SUCCESS);

    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Pavra", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // 40 units plus the NUL, at two bytes each, gives 82.
    EXPECT_EQ(size, 82u);

    // A buffer of 260 characters, with its capacity given either way.
    for (DWORD capacity : {DWORD{sizeof(wchar_t[260])}, DWORD{260 * 2}}) {
        wchar_t buffer[260];
        size = capacity;
        ASSERT_EQ(RegQueryValueExW(key, L"Pavra", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                                   &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(size, 82u);
        EXPECT_EQ(std::wstring(buffer), path);
    }

    wchar_t small[41];
    std::wmemset(small, L'#', 41);
    // One byte short of the 82 needed. The call reports ERROR_MORE_DATA with the full size and
    // leaves the buffer untouched, which the unchanged '#' fill shows.
    size = 81;
    EXPECT_EQ(
        RegQueryValueExW(key, L"Pavra", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 82u);
    EXPECT_EQ(std::wstring(small, 41), std::wstring(41, L'#'));
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReadsNeverPassTheCapacityAndTerminateWhenThereIsRoom) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    const std::wstring abc = L"abc";
    // Stored without its terminator: 6 bytes.
    ASSERT_EQ(RegSetValueExW(key, L"bare", 0, REG_SZ, Bytes(abc.c_str()), 6), ERROR_SUCCESS);
    // The read always reports the stored 6 bytes. A NUL is appended only when the capacity has a
    // whole two-byte unit beyond those 6, as at 8 and 16; at 6 or 7 there is no NUL.
    struct Case {
        DWORD capacity;
        std::wstring expected;  // the buffer afterwards
    } cases[] = {
        {6, L"abc#####"},  // exactly the text: no room for a NUL
        {7, L"abc#####"},  // half a character more is still no room
        {8, std::wstring(L"abc\0####", 8)},
        {16, std::wstring(L"abc\0####", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The buffer is filled with '#' so that any unit written beyond the text is visible.
        wchar_t buffer[8];
        std::wmemset(buffer, L'#', 8);
        DWORD size = c.capacity;
        ASSERT_EQ(RegQueryValueExW(key, L"bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                                   &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(size, 6u);
        EXPECT_EQ(std::wstring(buffer, 8), c.expected);
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, CharactersBeyondTheBasicPlaneTakeTwoUnits) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    const std::wstring text = L"x\U0001F600";
    // The caller counts characters; the stored text holds the surrogate pair and the NUL.
    ASSERT_EQ(SetString(key, L"emoji", text), ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"emoji", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // 2 bytes for "x", 4 for the surrogate pair and 2 for the NUL make 8, while WinBytes on the
    // two characters gives only 6.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(GetString(key, L"emoji"), text);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\MixedCase");
    ASSERT_EQ(SetString(key, L"LogonName", L"first"), ERROR_SUCCESS);
    // Writing under a name that differs only in case replaces the data and keeps the first
    // spelling, as the next check shows.
    ASSERT_EQ(SetString(key, L"LOGONNAME", L"second"), ERROR_SUCCESS);
    EXPECT_THAT(ValueNames(key), ElementsAre(L"LogonName"));
    RegCloseKey(key);

    HKEY again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\registrytest\\MIXEDCASE", 0, nullptr,
                              0, KEY_READ, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    // A differently cased path opens the existing key instead of creating a second one.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(GetString(again, L"logonname"), L"second");
    RegCloseKey(again);

    // A trailing separator names the same key, as the profile look-up writes it.
    HKEY parent = nullptr;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, L"software\\REGISTRYTEST\\", KEY_READ, &parent),
              ERROR_SUCCESS);
    // The enumerated name keeps the spelling used at creation, not the one used to open the
    // parent.
    EXPECT_THAT(Subkeys(parent), ElementsAre(L"MixedCase"));
    RegCloseKey(parent);
}

TEST_F(RegistryTest, SubkeysEnumerateByUpperCasedNameAndStayPut) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    for (const wchar_t* name : {L"b", L"A", L"c", L"_Classes", L"B2"}) {
        RegCloseKey(MakeKey(key, name));
    }
    // '_' sorts after the letters once they are upper-cased.
    EXPECT_THAT(Subkeys(key), ElementsAre(L"A", L"b", L"B2", L"c", L"_Classes"));
    // A second enumeration must give the same order, so indexes stay stable between calls.
    EXPECT_THAT(Subkeys(key), ElementsAre(L"A", L"b", L"B2", L"c", L"_Classes"));

    wchar_t name[2];
    DWORD length = 2;
    // Index 2 is "B2", which needs 2 units plus a NUL, more than the capacity of 2.
    EXPECT_EQ(RegEnumKeyExW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 2;
    // "A" fits with its NUL, and the length reported back excludes the NUL.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 1u);
    // Index 5 is one past the five subkeys.
    EXPECT_EQ(RegEnumKeyExW(key, 5, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    for (const wchar_t* name : {L"zeta", L"Alpha", L"mid"})
        ASSERT_EQ(SetDword(key, name, 1), 0);
    EXPECT_THAT(ValueNames(key), ElementsAre(L"zeta", L"Alpha", L"mid"));
    // Setting keeps a value's place; deleting and setting again moves it to the end.
    ASSERT_EQ(SetDword(key, L"zeta", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, L"Alpha"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, L"Alpha", 3), ERROR_SUCCESS);
    EXPECT_THAT(ValueNames(key), ElementsAre(L"zeta", L"mid", L"Alpha"));

    wchar_t name[16];
    DWORD length = 16;
    DWORD type = 0;
    DWORD value = 0;
    // A data capacity of 2 is too small for the 4-byte DWORD. The call reports ERROR_MORE_DATA and
    // the size it needs.
    DWORD size = 2;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                            &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    // Both in/out sizes are reset, because the failed call overwrote them.
    length = 16;
    size = 4;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                            &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"zeta");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 2u);

    // subKeys starts at 9 so that the expected 0 proves the call wrote it.
    DWORD subKeys = 9, values = 0, longestName = 0, largest = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               &longestName, &largest, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 3u);
    // "Alpha" and "zeta" give the longest name at 5 units, and every value is a 4-byte DWORD.
    EXPECT_EQ(longestName, 5u);
    EXPECT_EQ(largest, 4u);
    RegCloseKey(key);
}

// --- keys --------------------------------------------------------------------------------------

TEST_F(RegistryTest, DeletingAKeyWithSubkeysIsRefused) {
    HKEY outer = MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Outer");
    RegCloseKey(MakeKey(outer, L"Inner"));
    HKEY root = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);

    // A key that still has subkeys is refused with ERROR_ACCESS_DENIED; the inner key has to go
    // first.
    EXPECT_EQ(RegDeleteKeyW(root, L"Outer"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(root, L"Missing"), ERROR_FILE_NOT_FOUND);
    // The nested path is matched without regard to case.
    ASSERT_EQ(RegDeleteKeyW(root, L"outer\\inner"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(root, L"Outer"), ERROR_SUCCESS);

    HKEY gone = nullptr;
    EXPECT_EQ(OpenKey(root, L"Outer", KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // A failed open must leave the output handle null.
    EXPECT_EQ(gone, nullptr);
    // The handle that was open on the deleted key is dead now.
    EXPECT_EQ(SetDword(outer, L"x", 1), ERROR_KEY_DELETED);
    // Closing the dead handle still succeeds once, and a second close of the same handle is
    // invalid.
    EXPECT_EQ(RegCloseKey(outer), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(outer), ERROR_INVALID_HANDLE);
    RegCloseKey(root);
}

TEST_F(RegistryTest, HiveRootsCannotBeDeleted) {
    MountHiveOf(m_anna);
    // Neither a mounted user hive's root nor the machine root, named by the empty path, can be
    // deleted. The mount stays in place afterwards.
    EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, m_anna.sid.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(detail::IsHiveMounted(m_anna.sid));
}

TEST_F(RegistryTest, CreatingBelowHkeyUsersItselfIsRefused) {
    HKEY key = nullptr;
    // "NotAHive" is no mounted hive, so nothing can be created beneath it.
    EXPECT_EQ(RegCreateKeyExW(HKEY_USERS, L"NotAHive\\Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // A path starting with a separator is rejected as a bad path name, not treated as relative.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"\\Software", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(SetDword(HKEY_USERS, L"x", 1), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, HandlesCarryTheRightsTheyWereOpenedWith) {
    HKEY setup = MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
    ASSERT_EQ(SetDword(setup, L"present", 7), ERROR_SUCCESS);
    RegCloseKey(MakeKey(setup, L"child"));
    RegCloseKey(setup);

    // The Delete case restores "present" with 7 after it succeeds, so later cases in the table
    // still find the value.
    enum Op { Query, Set, Delete, EnumKeys, EnumValues };
    struct Case {
        REGSAM access;
        Op op;
        LSTATUS expected;
    } cases[] = {
        {KEY_READ, Query, ERROR_SUCCESS},
        {KEY_READ, Set, ERROR_ACCESS_DENIED},
        {KEY_READ, Delete, ERROR_ACCESS_DENIED},
        {KEY_READ, EnumKeys, ERROR_SUCCESS},
        {KEY_READ, EnumValues, ERROR_SUCCESS},
        {KEY_SET_VALUE, Query, ERROR_ACCESS_DENIED},
        {KEY_SET_VALUE, Set, ERROR_SUCCESS},
        {KEY_SET_VALUE, EnumKeys, ERROR_ACCESS_DENIED},
        {KEY_QUERY_VALUE, EnumValues, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, EnumKeys, ERROR_ACCESS_DENIED},
        {KEY_WRITE, Delete, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "access " << c.access << ", operation " << c.op);
        HKEY key = nullptr;
        ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, kTestKey, c.access, &key), ERROR_SUCCESS);
        DWORD value = 0;
        DWORD size = sizeof(value);
        wchar_t name[32];
        DWORD length = 32;
        // Starts as a non-success status, so any operation the switch does not handle makes the
        // case fail.
        LSTATUS status = ERROR_INVALID_FUNCTION;
        switch (c.op) {
            case Query:
                status = RegQueryValueExW(key, L"present", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&value), &size);
                break;
            case Set:
                status = SetDword(key, L"present", 8);
                break;
            case Delete:
                status = RegDeleteValueW(key, L"present");
                if (status == ERROR_SUCCESS)
                    SetDword(key, L"present", 7);
                break;
            case EnumKeys:
                status = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
                break;
            case EnumValues:
                status = RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
                break;
        }
        EXPECT_EQ(status, c.expected);
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, UnservedRootsAndBadHandlesFail) {
    HKEY key = nullptr;
    // HKEY_CURRENT_CONFIG, which this registry does not serve.
    const HKEY currentConfig = reinterpret_cast<HKEY>(std::uintptr_t{0x80000005});
    // The root-handle value is not served here, so the open fails on the handle itself.
    EXPECT_EQ(OpenKey(currentConfig, L"Software", KEY_READ, &key), ERROR_INVALID_HANDLE);
    // An arbitrary number that no open call returned.
    EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(std::uintptr_t{0x4444}), L"x", 1),
              ERROR_INVALID_HANDLE);
    // A null output pointer is rejected before any look-up.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

// --- accounts ----------------------------------------------------------------------------------

TEST_F(RegistryTest, LimitedAccountsOnlyReadTheMachineKeys) {
    HKEY setup = MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Pavra");
    ASSERT_EQ(SetDword(setup, L"AutoRunFlag", 1), ERROR_SUCCESS);
    RegCloseKey(setup);
    // From here on, calls carry a limited account's rights.
    ASSERT_TRUE(RunAsAccount(m_anna.name));

    HKEY key = nullptr;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Pavra", KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof(value);
    EXPECT_EQ(RegQueryValueExW(key, L"AutoRunFlag", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    RegCloseKey(key);

    // As the tray application opens its flags key: read, set value, create subkey.
    constexpr REGSAM kFlagsAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    for (const wchar_t* path : {L"Software\\RegistryTest\\Pavra", L"Software\\RegistryTest\\New"}) {
        SCOPED_TRACE(ToUtf8(path));
        // Set to a non-null value first, so the check below proves that a failed create clears the
        // output handle.
        key = reinterpret_cast<HKEY>(std::uintptr_t{1});
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, kFlagsAccess, nullptr,
                                  &key, nullptr),
                  ERROR_ACCESS_DENIED);
        EXPECT_EQ(key, nullptr);
        // The existing key refuses full access, while "New" reports that it is not found, which
        // shows the refused create above wrote nothing.
        EXPECT_EQ(
            OpenKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key),
            std::wstring(path).ends_with(L"New") ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    // Even asking only for read access, a limited account may not create a missing key, since
    // creating is a write.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\New", 0, nullptr, 0,
                              KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, L"x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Pavra"),
              ERROR_ACCESS_DENIED);

    // The service account may write there.
    ASSERT_TRUE(RunAsServiceAccount());
    key = MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Pavra");
    EXPECT_EQ(SetDword(key, L"CurrentPwrSchemeID", 3), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Opening a key that is there through RegCreateKeyExW writes nothing, so it does not wait for
// another writer of the database.
TEST_F(RegistryTest, CreatingAKeyThatExistsWaitsForNoWriter) {
    RegCloseKey(MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Held"));
    // A second connection to the same machine database, kept in an open transaction for the rest
    // of the test. The create below has to succeed while that transaction is still open.
    Database holder((m_machine.Folder() / "machine.db").string(), false);
    ASSERT_TRUE(holder.IsOpen());
    Transaction held(holder);
    ASSERT_TRUE(held.Begun());
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Held", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, UsersWriteOnlyTheirOwnHives) {
    // Both hives are mounted before any account switch, so each account's HKEY_CURRENT_USER can
    // resolve.
    MountHiveOf(m_anna);
    MountHiveOf(m_bob);
    ASSERT_TRUE(RunAsAccount(m_bob.name));
    HKEY bobs = MakeKey(HKEY_CURRENT_USER, L"Software\\Tavrin\\Pavra",
                        KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    ASSERT_EQ(SetDword(bobs, L"DevShowFlag", 1), ERROR_SUCCESS);
    RegCloseKey(bobs);

    ASSERT_TRUE(RunAsAccount(m_anna.name));
    // Her own hive, through HKEY_CURRENT_USER and through HKEY_USERS.
    HKEY own = MakeKey(HKEY_CURRENT_USER, L"Software\\Tavrin\\Pavra");
    ASSERT_EQ(SetDword(own, L"PavraStartFlag", 1), ERROR_SUCCESS);
    RegCloseKey(own);
    // HKEY_USERS under her SID reaches the same hive as HKEY_CURRENT_USER, so the value written
    // above is found here.
    own = MakeKey(HKEY_USERS, m_anna.sid + L"\\Software\\Tavrin\\Pavra");
    DWORD value = 0;
    DWORD size = sizeof(value);
    EXPECT_EQ(RegQueryValueExW(own, L"PavraStartFlag", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    RegCloseKey(own);

    // Bob's hive: readable, not writable.
    const std::wstring bobPath = m_bob.sid + L"\\Software\\Tavrin\\Pavra";
    HKEY other = nullptr;
    ASSERT_EQ(OpenKey(HKEY_USERS, bobPath, KEY_READ, &other), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(other, L"DevShowFlag", 0), ERROR_ACCESS_DENIED);
    RegCloseKey(other);
    // Asking for write access at open time is refused outright, not only the write itself.
    EXPECT_EQ(OpenKey(HKEY_USERS, bobPath, KEY_SET_VALUE, &other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, bobPath.c_str()), ERROR_ACCESS_DENIED);

    // An administrator writes anyone's hive.
    ASSERT_TRUE(RunAsAccount(m_admin.name));
    ASSERT_EQ(OpenKey(HKEY_USERS, bobPath, KEY_SET_VALUE, &other), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(other, L"DevShowFlag", 0), ERROR_SUCCESS);
    RegCloseKey(other);
}

TEST_F(RegistryTest, CurrentUserNeedsTheAccountsHiveMounted) {
    HKEY key = nullptr;
    // The administrator has no hive loaded.
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, L"Software", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, L"x", 1), ERROR_FILE_NOT_FOUND);
    MountHiveOf(m_admin);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, L"x", 1), ERROR_SUCCESS);
}

// --- hives -------------------------------------------------------------------------------------

TEST_F(RegistryTest, AHiveShowsUnderHkeyUsersOnlyWhileMounted) {
    const std::wstring mount = m_anna.sid;
    ASSERT_EQ(detail::CreateHive(m_anna.hiveFile), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_regular_file(HostPath(m_anna.hiveFile)));
    // Creating a hive over an existing file is refused instead of replacing it.
    EXPECT_EQ(detail::CreateHive(m_anna.hiveFile), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(Contains(Subkeys(HKEY_USERS), mount));
    EXPECT_FALSE(detail::IsHiveMounted(mount));
    HKEY key = nullptr;
    EXPECT_EQ(OpenKey(HKEY_USERS, mount, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // The file is found without regard to case.
    ASSERT_EQ(detail::MountHive(mount, L"c:\\DOCUMENTS AND SETTINGS\\reganna\\ntuser.dat"),
              ERROR_SUCCESS);
    EXPECT_TRUE(Contains(Subkeys(HKEY_USERS), mount));
    // Mount names compare without regard to case, so the upper-cased SID still matches.
    EXPECT_TRUE(detail::IsHiveMounted(Upcase(mount)));
    key = MakeKey(HKEY_USERS, mount + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
    ASSERT_EQ(SetString(key, L"Logon User Name", L"reganna"), ERROR_SUCCESS);

    // A mounted hive is exclusive in three ways: the same name cannot be mounted twice, the same
    // file cannot be mounted under a second name, and an in-use name cannot take another file.
    EXPECT_EQ(detail::MountHive(mount, m_anna.hiveFile), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(detail::MountHive(L"S-1-5-21-elsewhere", m_anna.hiveFile), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(detail::CreateHive(m_bob.hiveFile), ERROR_SUCCESS);
    EXPECT_EQ(detail::MountHive(mount, m_bob.hiveFile), ERROR_SHARING_VIOLATION);

    ASSERT_EQ(detail::UnmountHive(mount), ERROR_SUCCESS);
    EXPECT_FALSE(Contains(Subkeys(HKEY_USERS), mount));
    EXPECT_EQ(detail::UnmountHive(mount), ERROR_FILE_NOT_FOUND);
    // A handle into the unloaded hive is dead until the hive comes back.
    EXPECT_EQ(GetString(key, L"Logon User Name"), L"<missing>");
    EXPECT_EQ(SetDword(key, L"x", 1), ERROR_KEY_DELETED);

    ASSERT_EQ(detail::MountHive(mount, m_anna.hiveFile), ERROR_SUCCESS);
    // After the remount, the old handle reaches the data again, so the unmount kept the file's
    // contents.
    EXPECT_EQ(GetString(key, L"Logon User Name"), L"reganna");
    RegCloseKey(key);
}

TEST_F(RegistryTest, HkeyUsersListsMountedHivesInWindowsOrder) {
    MountHiveOf(m_anna);
    const std::wstring classes = m_anna.sid + L"_Classes";
    const std::wstring classesFile =
        L"C:\\Documents and Settings\\reganna\\Local Settings\\Application Data\\Microsoft\\"
        L"Windows\\UsrClass.dat";
    ASSERT_EQ(detail::CreateHive(classesFile), ERROR_SUCCESS);
    ASSERT_EQ(detail::MountHive(classes, classesFile), ERROR_SUCCESS);
    auto names = Subkeys(HKEY_USERS);
    auto sid = std::find(names.begin(), names.end(), m_anna.sid);
    ASSERT_NE(sid, names.end());
    ASSERT_NE(sid + 1, names.end());
    // Upper-cased, the SID is a prefix of SID + "_Classes", so the classes hive sorts immediately
    // after it; admin's hive and bob's hive are not mounted and cannot fall between them.
    EXPECT_EQ(*(sid + 1), classes);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const auto& a, const auto& b) { return Upcase(a) < Upcase(b); }));
}

TEST_F(RegistryTest, LoadingAHiveNeedsBackupAndRestorePrivileges) {
    ASSERT_EQ(detail::CreateHive(m_bob.hiveFile), ERROR_SUCCESS);
    const wchar_t* file = m_bob.hiveFile.c_str();
    // The administrator does not have the privileges enabled at the start.
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", file), ERROR_PRIVILEGE_NOT_HELD);

    // Only one of the two is not enough.
    ASSERT_TRUE(EnablePrivileges({SE_RESTORE_NAME}, SE_PRIVILEGE_ENABLED));
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", file), ERROR_PRIVILEGE_NOT_HELD);

    ASSERT_TRUE(EnableBackupAndRestore());
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", file), ERROR_SUCCESS);
    HKEY key = MakeKey(HKEY_USERS, L"Temp\\Software\\Tavrin\\Pavra");
    RegCloseKey(key);
    // The same file cannot be loaded under a second name while it is loaded.
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Other", file), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(RegDeleteKeyW(HKEY_USERS, L"Temp\\Software\\Tavrin\\Pavra"), ERROR_SUCCESS);
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, L"Temp"), ERROR_SUCCESS);
    EXPECT_FALSE(detail::IsHiveMounted(L"Temp"));
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"Temp"), ERROR_FILE_NOT_FOUND);

    // A logged-on user's hive is in use: it neither loads a second time nor unloads.
    MountHiveOf(m_anna);
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, m_anna.sid.c_str(), m_anna.hiveFile.c_str()),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, m_anna.sid.c_str(), file), ERROR_SHARING_VIOLATION);
    // A hive mounted by MountHiveOf refuses RegUnLoadKeyW, even with both privileges enabled.
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, m_anna.sid.c_str()), ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", L"C:\\Documents and Settings\\nobody\\NTUSER.DAT"),
              ERROR_FILE_NOT_FOUND);
    std::filesystem::create_directories(HostPath(L"C:\\temp"));
    std::ofstream(HostPath(L"C:\\temp\\notes.txt")) << "not a hive\n";
    // An existing file that is not a hive is reported as a bad database, not as missing.
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", L"C:\\temp\\notes.txt"), ERROR_BADDB);
    // Hives load only under HKEY_USERS.
    EXPECT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, L"Temp", file), ERROR_INVALID_PARAMETER);

    // Without the privileges again, nothing loads or unloads.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", file), ERROR_SUCCESS);
    // Attributes of 0 disable both privileges, so the unload that follows is refused and Temp
    // stays loaded.
    ASSERT_TRUE(EnablePrivileges({SE_RESTORE_NAME, SE_BACKUP_NAME}, 0));
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"Temp"), ERROR_PRIVILEGE_NOT_HELD);
}

TEST_F(RegistryTest, LimitedAccountsCannotLoadHives) {
    ASSERT_EQ(detail::CreateHive(m_bob.hiveFile), ERROR_SUCCESS);
    ASSERT_TRUE(RunAsAccount(m_anna.name));
    // A limited account's token does not hold these privileges. Adjusting them fails, with
    // ERROR_NOT_ALL_ASSIGNED left as the last error.
    EXPECT_FALSE(EnableBackupAndRestore());
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", m_bob.hiveFile.c_str()), ERROR_PRIVILEGE_NOT_HELD);
}

// --- tokens ------------------------------------------------------------------------------------

TEST_F(RegistryTest, PrivilegeNamesMapToTheirLuids) {
    // clang-format off
    struct Case {
        const wchar_t* name;
        BOOL found;
        DWORD luid;
    } cases[] = {
        {L"SeBackupPrivilege", TRUE, 17},
        {L"SeRestorePrivilege", TRUE, 18},
        {L"SeShutdownPrivilege", TRUE, 19},
        {L"sedebugprivilege", TRUE, 20},
        {L"SeNoSuchPrivilege", FALSE, 0},
        {L"", FALSE, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        // Both parts start at 99, so a successful look-up must overwrite the low and the high
        // part.
        LUID luid{99, 99};
        EXPECT_EQ(LookupPrivilegeValueW(nullptr, c.name, &luid), c.found);
        if (c.found) {
            EXPECT_EQ(luid.LowPart, c.luid);
            EXPECT_EQ(luid.HighPart, 0);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
        }
    }
    LUID luid{};
    // Among system names, only the first is expected to succeed: it has the accounts' domain name
    // in lower case with leading backslashes. Any other system name is refused.
    EXPECT_TRUE(LookupPrivilegeValueW(L"\\\\pavrel-nb", SE_BACKUP_NAME, &luid));
    EXPECT_FALSE(LookupPrivilegeValueW(L"ELSEWHERE", SE_BACKUP_NAME, &luid));
}

TEST_F(RegistryTest, TokensAdjustOnlyWithTheRightAccess) {
    HANDLE token = nullptr;
    // A number that is not a process handle.
    EXPECT_FALSE(
        OpenProcessToken(reinterpret_cast<HANDLE>(std::uintptr_t{0x77}), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid));
    // The token was opened with TOKEN_QUERY only, which is not enough for adjusting.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(token));
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AdjustingReportsThePreviousState) {
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    struct {
        DWORD count;
        LUID_AND_ATTRIBUTES entries[2];
    } request{2, {{{17, 0}, SE_PRIVILEGE_ENABLED}, {{18, 0}, SE_PRIVILEGE_ENABLED}}};
    auto* newState = reinterpret_cast<TOKEN_PRIVILEGES*>(&request);

    TOKEN_PRIVILEGES tooSmall{};
    DWORD needed = 0;
    EXPECT_FALSE(
        AdjustTokenPrivileges(token, FALSE, newState, sizeof(tooSmall), &tooSmall, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A 4-byte count plus two entries of 12 bytes each (an 8-byte LUID and 4-byte attributes)
    // makes 28.
    EXPECT_EQ(needed, 4u + 2 * 12);

    decltype(request) previous{};
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, newState, sizeof(previous),
                                      reinterpret_cast<TOKEN_PRIVILEGES*>(&previous), &needed));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(previous.count, 2u);
    EXPECT_EQ(previous.entries[0].Luid.LowPart, 17u);
    // Attributes of 0 in the previous state mean the backup privilege was disabled before this
    // call.
    EXPECT_EQ(previous.entries[0].Attributes, 0u);

    // Enabled already: nothing changes, nothing to report.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, newState, sizeof(previous),
                                      reinterpret_cast<TOKEN_PRIVILEGES*>(&previous), &needed));
    // Only privileges whose state actually changed are reported, so an unchanged request yields a
    // count of 0.
    EXPECT_EQ(previous.count, 0u);

    // The enabled state belongs to the process, not to the handle.
    ASSERT_TRUE(CloseHandle(token));
    ASSERT_EQ(detail::CreateHive(m_bob.hiveFile), ERROR_SUCCESS);
    // The load succeeds after the token handle was closed, so the enabled privileges outlived the
    // handle.
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, L"Temp", m_bob.hiveFile.c_str()), ERROR_SUCCESS);

    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    // With TRUE and no new state, every privilege is disabled, so the unload below is refused.
    ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
    CloseHandle(token);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"Temp"), ERROR_PRIVILEGE_NOT_HELD);
}

// --- several processes -------------------------------------------------------------------------

TEST_F(RegistryTest, ThreadsShareOneHandle) {
    HKEY key = MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Threads");
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) {
                    ++failures[t];
                }
                HKEY extra = nullptr;
                // An empty sub-path opens a second handle to the same key. Doing this on every
                // iteration mixes opens and closes with the writes on the shared handle.
                if (OpenKey(key, L"", KEY_READ, &extra) != ERROR_SUCCESS ||
                    RegCloseKey(extra) != ERROR_SUCCESS) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_THAT(failures, ElementsAre(0, 0, 0, 0));
    // 4 threads times 25 distinct names give 100 values.
    EXPECT_EQ(ValueNames(key).size(), 100u);
    RegCloseKey(key);
}

// Writes count values (and a subkey for every tenth) under the shared key; the failures.
int WriteValues(const std::wstring& prefix, int count) {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        // The key is opened anew on every iteration, so each write goes through its own open and
        // close.
        if (OpenKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Shared", KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        std::wstring name = prefix + std::to_wstring(i);
        if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
            ++failures;
        // At i = 0, 10, and so on up to 140, a subkey named after the value is created under
        // "Common". Creating it also creates "Common" if it is missing, so both writers race to
        // create it.
        if (i % 10 == 0) {
            HKEY sub = nullptr;
            if (RegCreateKeyExW(key, (L"Common\\" + name).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                &sub, nullptr) != ERROR_SUCCESS) {
                ++failures;
            }
            RegCloseKey(sub);
        }
        RegCloseKey(key);
    }
    return failures;
}

// Waits for a child for at most a minute; a child that hangs is killed and counts as failed.
int WaitForChild(pid_t child) {
    int status = 0;
    // 6000 polls of 10 ms each bound the wait at about 60 seconds.
    for (int i = 0; i < 6000; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // -1 replaces the killed child's status, so the caller never sees a normal exit for a hung
    // child.
    return -1;
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    // The shared key exists before the fork, so neither writer has to create it.
    RegCloseKey(MakeKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Shared"));
    constexpr int kCount = 150;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's database connection must not be used here: a new thread opens its own.
        ::alarm(60);
        // Starts as a failure, so the child exits with 1 unless WriteValues returned 0 in the
        // thread.
        int failures = 1;
        std::thread([&] { failures = WriteValues(L"child", kCount); }).join();
        ::_exit(failures == 0 ? 0 : 1);
    }
    EXPECT_EQ(WriteValues(L"parent", kCount), 0);
    int status = WaitForChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    HKEY key = nullptr;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, L"Software\\RegistryTest\\Shared", KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 150 values from each writer make 300, so no write was lost to the other process.
    EXPECT_EQ(values, 2u * kCount);
    for (const wchar_t* prefix : {L"parent", L"child"}) {
        for (int i = 0; i < kCount; ++i) {
            std::wstring name = prefix + std::to_wstring(i);
            DWORD value = 0;
            DWORD size = sizeof(value);
            ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS)
                << ToUtf8(name);
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
    HKEY common = nullptr;
    ASSERT_EQ(OpenKey(key, L"Common", KEY_READ, &common), ERROR_SUCCESS);
    // Each writer adds a subkey for every tenth value, 150 / 10 = 15 each, so "Common" must hold
    // 30.
    EXPECT_EQ(Subkeys(common).size(), 2u * kCount / 10);
    RegCloseKey(common);
    RegCloseKey(key);
}

}  // namespace
}  // namespace platform
