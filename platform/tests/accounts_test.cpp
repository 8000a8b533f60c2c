/*
 * Tests the platform layer's Windows account functions on temporary machines: name and SID lookup,
 * adding accounts and logging them on and off, user hives in HKEY_USERS and ProfileList, shell
 * folder paths, environment expansion, and the version and computer name reported. AccountsTest
 * builds a TempMachine and makes the service account the process account. Derived fixtures choose
 * the version and machine name through Options, and ProfileTest runs over the XP and Vista layouts
 * in kLayouts. Tests switch the process account with RunAsAccount and RunAsServiceAccount, and the
 * registry helpers at the top read values directly to check what the layer wrote.
 */
#include "platform/accounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/token.h"
#include "temp_machine.h"
#include "test_accounts.h"
#include "test_labels.h"
#include "windows_versions.h"

// Every suite of this file runs inside its own process, so each gets only the unit label. A suite
// missing here would fail the label listing.
PAVREL_SUITE_LABELS(AccountsTest, unit);
PAVREL_SUITE_LABELS(ComputerNameTest, unit);
PAVREL_SUITE_LABELS(EnvironmentTest, unit);
PAVREL_SUITE_LABELS(LookupTest, unit);
PAVREL_SUITE_LABELS(ProfileTest, unit);
PAVREL_SUITE_LABELS(SidTextTest, unit);
PAVREL_SUITE_LABELS(VersionRecordTest, unit);
PAVREL_SUITE_LABELS(VersionTest, unit);

namespace platform {
namespace {

// Relative to a user's key, so callers put a SID in front: anna.sid + kShellFolders names the key
// under HKEY_USERS.
const wchar_t kShellFolders[] =
    L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// A registry value as ReadValue decodes it: `number` is filled only for REG_DWORD, and `text` for
// every other type.
struct Value {
    DWORD type = REG_NONE;
    std::wstring text;
    DWORD number = 0;
};

// Answers nullopt when either the key cannot be opened or the value cannot be read.
std::optional<Value> ReadValue(HKEY root, const std::wstring& key, const wchar_t* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Zero-filled, so a string value shorter than the buffer always ends in a terminator. A value
    // larger than the buffer makes the query fail, and that reads as nullopt.
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = MAX_PATH * 2;  // Windows bytes of a MAX_PATH-character buffer
    Value value;
    LSTATUS status = RegQueryValueExW(handle, name, nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    if (value.type == REG_DWORD) {
        // A REG_DWORD's four bytes sit at the start of the buffer.
        std::memcpy(&value.number, buffer, sizeof value.number);
    } else {
        value.text = buffer;
    }
    return value;
}

bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Enumerates by index until RegEnumKeyExW fails, which ends the list both at its end and on any
// error. The order is the layer's own, and UsersShowsTheSystemHivesAndLoggedOnUsers compares it
// exactly.
std::vector<std::wstring> Subkeys(HKEY root) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[260];
        DWORD length = 260;
        if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // On success `length` counts the name's characters without the terminator.
        names.emplace_back(name, length);
    }
    return names;
}

// A zero count fails the current test without stopping it. Names that cannot be expanded stay as
// written, so a result equal to the input is not an error.
std::wstring Expand(const std::wstring& text) {
    wchar_t out[1024];
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), out, 1024);
    EXPECT_GT(n, 0u);
    return out;
}

// What a program does before it loads a hive file: enable the backup and restore privileges.
void EnableBackupAndRestore() {
    HANDLE token = nullptr;
    // An ASSERT inside this void helper leaves only the helper; the test itself goes on.
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    for (const wchar_t* name : {SE_RESTORE_NAME, SE_BACKUP_NAME}) {
        TOKEN_PRIVILEGES privileges{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid));
        ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
        // AdjustTokenPrivileges reports success even when it assigns only some privileges, so only
        // a last error of ERROR_SUCCESS shows that this one was enabled.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    CloseHandle(token);
}

// False when the Windows path maps to no host path or is not a directory there. The error_code
// keeps is_directory from throwing.
bool HostFolderExists(const std::wstring& windowsPath) {
    auto host = ToHostPath(windowsPath);
    std::error_code ec;
    return host && std::filesystem::is_directory(*host, ec);
}

// Only the version and machine name are set; the rest of MachineOptions keeps its defaults.
MachineOptions Options(WindowsVersion os, const wchar_t* name = L"PAVREL-NB") {
    MachineOptions options;
    options.os = os;
    options.name = name;
    return options;
}

// A machine with its service account as the process account, as the machine tool runs.
class AccountsTest : public ::testing::Test {
  protected:
    // Plain AccountsTest tests use the default MachineOptions, while derived fixtures pass their
    // own. The switch to the service account is an EXPECT, so a failed switch still lets the test
    // run and report more.
    explicit AccountsTest(MachineOptions options = MachineOptions{}) : m_machine(options) {
        EXPECT_TRUE(RunAsServiceAccount());
    }

    Account Add(const std::wstring& name, AccountKind kind = AccountKind::Limited,
                std::optional<unsigned> uid = std::nullopt) {
        // Accounts are added without logging on; the tests that need a logged-on account log it on
        // themselves.
        return testing::AddTestAccount(name, kind, uid, false);
    }

    testing::TempMachine m_machine;
};

// ---- names and SIDs --------------------------------------------------------------------------

class LookupTest : public AccountsTest {
  protected:
    // The machine is named DOMAIN, so the qualified names and the domain returned below can be
    // checked against one known string.
    LookupTest() : AccountsTest(Options(WindowsVersion::Xp, L"DOMAIN")) {}
};

TEST_F(LookupTest, QualifiedAndBareNamesOfAnyCaseAreOneAccount) {
    Account alice = Add(L"Alice");
    // A qualified name and a bare name, each in two cases, must all find the same SID.
    for (const wchar_t* name : {L"DOMAIN\\Alice", L"domain\\alice", L"alice", L"ALICE"}) {
        BYTE sid[100];
        DWORD sidBytes = sizeof sid;
        wchar_t domain[100];
        DWORD domainChars = 100;
        SID_NAME_USE use = SidTypeUnknown;
        ASSERT_TRUE(LookupAccountNameW(nullptr, name, sid, &sidBytes, domain, &domainChars, &use))
            << name;
        EXPECT_EQ(SidToString(sid), alice.sid) << name;
        EXPECT_EQ(sidBytes, GetLengthSid(sid));
        EXPECT_STREQ(domain, L"DOMAIN");
        // The six characters of "DOMAIN". On success the count leaves out the terminator.
        EXPECT_EQ(domainChars, 6u);
        EXPECT_EQ(use, SidTypeUser);
    }
}

TEST_F(LookupTest, UnknownNamesAreNotMapped) {
    Add(L"Alice");
    // An unknown bare name, a known name under another domain, and the two parts swapped.
    for (const wchar_t* name : {L"bob", L"OTHER\\alice", L"alice\\DOMAIN"}) {
        BYTE sid[100];
        DWORD sidBytes = sizeof sid;
        wchar_t domain[100];
        DWORD domainChars = 100;
        SID_NAME_USE use;
        SetLastError(0);
        EXPECT_FALSE(LookupAccountNameW(nullptr, name, sid, &sidBytes, domain, &domainChars, &use))
            << name;
        EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED) << name;
    }
}

TEST_F(LookupTest, ReportsTheSizesNeeded) {
    Add(L"Alice");
    DWORD sidBytes = 0;
    DWORD domainChars = 0;
    SID_NAME_USE use;
    EXPECT_FALSE(
        LookupAccountNameW(nullptr, L"alice", nullptr, &sidBytes, nullptr, &domainChars, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Null buffers ask for the sizes. The SID takes an 8-byte header plus 4 bytes per
    // sub-authority, 8 + 5 × 4 = 28. The domain needs 6 characters plus the terminator, so 7.
    EXPECT_EQ(sidBytes, 28u);  // five sub-authorities
    EXPECT_EQ(domainChars, 7u);

    BYTE sid[28];
    wchar_t domain[6];  // one character short
    sidBytes = sizeof sid;
    domainChars = 6;
    EXPECT_FALSE(LookupAccountNameW(nullptr, L"alice", sid, &sidBytes, domain, &domainChars, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Still 7 with a 6-character buffer, because the terminator must fit as well.
    EXPECT_EQ(domainChars, 7u);
}

TEST_F(LookupTest, KnowsTheServiceAccountAndOnlyThisSystem) {
    BYTE sid[100];
    DWORD sidBytes = sizeof sid;
    wchar_t domain[100];
    DWORD domainChars = 100;
    SID_NAME_USE use;
    // A server name that is this machine, here in lower case, is accepted for the built-in SYSTEM
    // account. Any other server name fails as an unreachable server.
    ASSERT_TRUE(LookupAccountNameW(L"\\\\domain", L"NT AUTHORITY\\SYSTEM", sid, &sidBytes, domain,
                                   &domainChars, &use));
    EXPECT_EQ(SidToString(sid), L"S-1-5-18");
    EXPECT_STREQ(domain, L"NT AUTHORITY");
    EXPECT_EQ(use, SidTypeWellKnownGroup);

    EXPECT_FALSE(
        LookupAccountNameW(L"ELSEWHERE", L"SYSTEM", sid, &sidBytes, domain, &domainChars, &use));
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(AccountsTest, AccountSidsShareTheMachineSidAndCountFrom1003) {
    std::wstring machineSid = machine_admin::MachineSid();
    ASSERT_EQ(machineSid.rfind(L"S-1-5-21-", 0), 0u);
    EXPECT_TRUE(SidFromString(machineSid));
    // The first added account gets the relative id 1003 and the next one 1004. A second
    // TempMachine gets a machine SID of its own.
    EXPECT_EQ(Add(L"anna").sid, machineSid + L"-1003");
    EXPECT_EQ(Add(L"ben").sid, machineSid + L"-1004");

    testing::TempMachine other;
    EXPECT_NE(machine_admin::MachineSid(), machineSid);
}

TEST(SidTextTest, ConvertsBothWaysWithLocalMemory) {
    // A SID with five sub-authorities, so 28 bytes as in LookupTest.
    const wchar_t* text = L"S-1-5-21-1004336348-1177238915-682003330-1003";
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(text, &sid));
    EXPECT_EQ(GetLengthSid(sid), 28u);
    LPWSTR back = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &back));
    EXPECT_STREQ(back, text);
    // Both conversions hand out local memory, and LocalFree answers null once it has freed it.
    EXPECT_EQ(LocalFree(back), nullptr);
    EXPECT_EQ(LocalFree(sid), nullptr);

    // Malformed text and a malformed SID are both refused with ERROR_INVALID_SID.
    EXPECT_FALSE(ConvertStringSidToSidW(L"S-1-5-x", &sid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    BYTE bad[8] = {2, 1};
    EXPECT_FALSE(ConvertSidToStringSidW(bad, &back));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
}

TEST_F(AccountsTest, UserNameIsTheProcessAccount) {
    Add(L"anna");
    ASSERT_TRUE(RunAsAccount(L"ANNA"));
    // Three characters leave no room for "anna" and its terminator. The size needed is 5, and on
    // success the size still counts 5 with the terminator.
    wchar_t name[3];
    DWORD size = 3;
    EXPECT_FALSE(GetUserNameW(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 5u);
    wchar_t full[32];
    size = 32;
    ASSERT_TRUE(GetUserNameW(full, &size));
    EXPECT_STREQ(full, L"anna");
    EXPECT_EQ(size, 5u);
}

// ---- account management ----------------------------------------------------------------------

TEST_F(AccountsTest, RefusesBadNewAccountsAndLeavesNothingBehind) {
    // anna holds uid 4242, so the cases below have both a name and a uid that are already taken.
    Add(L"anna", AccountKind::Administrator, 4242);
    // A name taken in any case or by the built-in SYSTEM account gives ERROR_USER_EXISTS, and a
    // taken uid gives ERROR_ALREADY_EXISTS. A slash, dots only, the empty name, 21 characters or
    // the machine's own name give ERROR_INVALID_ACCOUNT_NAME.
    struct Case {
        const wchar_t* name;
        std::optional<unsigned> uid;
        DWORD error;
    } cases[] = {
        {L"ANNA", std::nullopt, ERROR_USER_EXISTS},
        {L"system", std::nullopt, ERROR_USER_EXISTS},
        {L"ben", 4242u, ERROR_ALREADY_EXISTS},
        {L"a/b", std::nullopt, ERROR_INVALID_ACCOUNT_NAME},
        {L"...", std::nullopt, ERROR_INVALID_ACCOUNT_NAME},
        {L"", std::nullopt, ERROR_INVALID_ACCOUNT_NAME},
        {L"abcdefghijklmnopqrstu", std::nullopt, ERROR_INVALID_ACCOUNT_NAME},
        {L"pavrel-nb", std::nullopt, ERROR_INVALID_ACCOUNT_NAME},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(machine_admin::AddAccount(c.name, AccountKind::Limited, c.uid, &why), c.error)
            << "name " << ToUtf8(c.name);
        // Every refusal also explains itself in `why`.
        EXPECT_FALSE(why.empty());
    }
    // Only the service account and anna exist, and ben got no profile folder. A later ben still
    // takes 1004, so no refused attempt used up a relative id.
    EXPECT_EQ(machine_admin::ListAccounts().size(), 2u);
    EXPECT_FALSE(HostFolderExists(L"C:\\Documents and Settings\\ben"));
    EXPECT_EQ(Add(L"ben").sid, machine_admin::MachineSid() + L"-1004");
}

// A limited account may neither add accounts nor log them on; an administrator may do both.
TEST_F(AccountsTest, OnlyAdministratorsAndTheServiceManageAccounts) {
    Add(L"anna");
    Add(L"root", AccountKind::Administrator);
    ASSERT_TRUE(RunAsAccount(L"anna"));
    EXPECT_EQ(machine_admin::AddAccount(L"ben", AccountKind::Limited, std::nullopt),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine_admin::Logon(L"anna"), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(RunAsAccount(L"root"));
    EXPECT_EQ(machine_admin::AddAccount(L"ben", AccountKind::Limited, std::nullopt), ERROR_SUCCESS);
    EXPECT_EQ(machine_admin::Logon(L"ben"), ERROR_SUCCESS);
}

TEST_F(AccountsTest, ListsAccountsServiceFirst) {
    Add(L"anna", AccountKind::Administrator, 1000);
    Add(L"ben");
    // The service account comes first, then anna and ben in the order they were added here.
    auto accounts = machine_admin::ListAccounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].sid, kServiceSid);
    // The service account counts as logged on without any Logon call.
    EXPECT_TRUE(accounts[0].loggedOn);
    EXPECT_EQ(accounts[1].name, L"anna");
    EXPECT_EQ(accounts[1].kind, AccountKind::Administrator);
    EXPECT_EQ(accounts[1].uid, 1000u);
    EXPECT_EQ(accounts[1].domain, L"PAVREL-NB");
    EXPECT_FALSE(accounts[1].loggedOn);
    EXPECT_EQ(accounts[2].kind, AccountKind::Limited);
    // ben was given no uid, so the optional stays empty.
    EXPECT_FALSE(accounts[2].uid);
}

TEST_F(AccountsTest, LogonAndLogoffReportTheWrongState) {
    Add(L"anna");
    // Each call's error names the wrong state: logging off an account that is not logged on,
    // logging on twice (case ignored), an unknown name, and the service account, which cannot be
    // logged off.
    EXPECT_EQ(machine_admin::Logoff(L"anna"), ERROR_NO_SUCH_LOGON_SESSION);
    EXPECT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    EXPECT_EQ(machine_admin::Logon(L"Anna"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(machine_admin::Logon(L"nobody"), ERROR_NO_SUCH_USER);
    EXPECT_EQ(machine_admin::Logoff(L"SYSTEM"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine_admin::Logoff(L"anna"), ERROR_SUCCESS);
    EXPECT_FALSE(FindAccountByName(L"anna")->loggedOn);
}

// ---- profiles and hives, in both layouts -----------------------------------------------------

struct Layout {
    // One Windows version's profile layout for the account anna. imagePath is the value as stored
    // in ProfileList, the others are expanded paths.
    WindowsVersion os;
    const wchar_t* profile;
    const wchar_t* imagePath;  // as ProfileList holds it
    const wchar_t* localAppData;
    const wchar_t* appData;
    const wchar_t* classesHive;
    const wchar_t* systemLocalAppData;
};

// A layout reads as its version and profile folder in failure output.
void PrintTo(const Layout& layout, std::ostream* out) {
    // The version goes through the PrintTo of windows_versions.h.
    PrintTo(layout.os, out);
    *out << " " << ::testing::PrintToString(std::wstring(layout.profile));
}

// XP keeps %SystemDrive% unexpanded in the profile's image path, while Vista stores the plain
// path.
const Layout kLayouts[] = {
    {WindowsVersion::Xp, L"C:\\Documents and Settings\\anna",
     L"%SystemDrive%\\Documents and Settings\\anna",
     L"C:\\Documents and Settings\\anna\\Local Settings\\Application Data",
     L"C:\\Documents and Settings\\anna\\Application Data",
     L"C:\\Documents and Settings\\anna\\Local Settings\\Application Data\\Microsoft\\Windows\\"
     L"UsrClass.dat",
     L"C:\\WINDOWS\\system32\\config\\systemprofile\\Local Settings\\Application Data"},
    {WindowsVersion::Vista, L"C:\\Users\\anna", L"C:\\Users\\anna",
     L"C:\\Users\\anna\\AppData\\Local", L"C:\\Users\\anna\\AppData\\Roaming",
     L"C:\\Users\\anna\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat",
     L"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local"},
};

class ProfileTest : public AccountsTest, public ::testing::WithParamInterface<Layout> {
  protected:
    // GetParam already works in the constructor, so each machine is built for its layout's
    // version.
    ProfileTest() : AccountsTest(Options(GetParam().os)) {}
};

TEST_P(ProfileTest, ShellFoldersExistOnlyWhileLoggedOn) {
    const Layout& layout = GetParam();
    Account anna = Add(L"anna");
    EXPECT_EQ(anna.profile, layout.profile);
    const std::wstring shellFolders = anna.sid + kShellFolders;

    // Before logon neither the user's hive nor its classes hive is loaded.
    EXPECT_FALSE(KeyExists(HKEY_USERS, anna.sid));
    EXPECT_FALSE(KeyExists(HKEY_USERS, shellFolders));

    ASSERT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    EXPECT_TRUE(FindAccountByName(L"anna")->loggedOn);
    auto local = ReadValue(HKEY_USERS, shellFolders, L"Local AppData");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->type, REG_SZ);
    EXPECT_EQ(local->text, layout.localAppData);
    EXPECT_EQ(ReadValue(HKEY_USERS, shellFolders, L"AppData")->text, layout.appData);
    auto logonName = ReadValue(
        HKEY_USERS, anna.sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer",
        L"Logon User Name");
    ASSERT_TRUE(logonName);
    EXPECT_EQ(logonName->text, L"anna");
    // The classes hive is loaded next to the user's hive, under the SID with "_Classes" appended.
    EXPECT_TRUE(KeyExists(HKEY_USERS, anna.sid + L"_Classes"));
    EXPECT_TRUE(HostFolderExists(layout.localAppData));

    // Logoff unloads both hives again.
    ASSERT_EQ(machine_admin::Logoff(L"anna"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_USERS, anna.sid));
    EXPECT_FALSE(KeyExists(HKEY_USERS, anna.sid + L"_Classes"));
}

// The value is written as anna through HKEY_CURRENT_USER, then read back by the service under
// HKEY_USERS after a logoff and a new logon. It can only survive if the logoff wrote it to the
// hive file.
TEST_P(ProfileTest, HiveKeepsItsContentsAcrossLogons) {
    Account anna = Add(L"anna");
    ASSERT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    ASSERT_TRUE(RunAsAccount(L"anna"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tavrin\\Pavra", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, L"DevShowFlag", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Back to the service account before logging off, since only the service or an administrator
    // manages logons.
    ASSERT_TRUE(RunAsServiceAccount());
    ASSERT_EQ(machine_admin::Logoff(L"anna"), ERROR_SUCCESS);
    ASSERT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    auto flag = ReadValue(HKEY_USERS, anna.sid + L"\\Software\\Tavrin\\Pavra", L"DevShowFlag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->number, 1u);
}

TEST_P(ProfileTest, UsersShowsTheSystemHivesAndLoggedOnUsers) {
    Account anna = Add(L"anna");
    Add(L"ben");
    ASSERT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    // The exact order is the two system hives, then the logged-on user's hive and classes hive.
    // ben is not logged on, so he has none.
    EXPECT_EQ(Subkeys(HKEY_USERS), (std::vector<std::wstring>{L".DEFAULT", L"S-1-5-18", anna.sid,
                                                              anna.sid + L"_Classes"}));
    for (const wchar_t* system : {L".DEFAULT", L"S-1-5-18"}) {
        auto local = ReadValue(HKEY_USERS, system + std::wstring(kShellFolders), L"Local AppData");
        ASSERT_TRUE(local) << system;
        EXPECT_EQ(local->text, GetParam().systemLocalAppData);
    }
}

TEST_P(ProfileTest, ProfileListNamesEveryProfile) {
    const Layout& layout = GetParam();
    Account anna = Add(L"anna");
    // Each of the three well-known service SIDs has a profile entry whether or not anyone is
    // logged on.
    for (const wchar_t* sid : {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"}) {
        EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kProfileList + std::wstring(L"\\") + sid,
                              L"ProfileImagePath"))
            << sid;
    }
    auto path =
        ReadValue(HKEY_LOCAL_MACHINE, kProfileList + (L"\\" + anna.sid), L"ProfileImagePath");
    ASSERT_TRUE(path);
    // REG_EXPAND_SZ, so readers must expand it; on XP the stored text still holds %SystemDrive%.
    EXPECT_EQ(path->type, REG_EXPAND_SZ);
    EXPECT_EQ(path->text, layout.imagePath);
    EXPECT_EQ(Expand(path->text), layout.profile);
    // Both hive files already exist for an account that has never logged on.
    auto hive = ToHostPath(Expand(path->text) + L"\\NTUSER.DAT");
    ASSERT_TRUE(hive);
    EXPECT_TRUE(std::filesystem::is_regular_file(*hive));
    auto classes = ToHostPath(layout.classesHive);
    ASSERT_TRUE(classes);
    EXPECT_TRUE(std::filesystem::is_regular_file(*classes));
    // Windows paths compare without regard to case ("system32" and "System32" are one folder).
    auto system = ReadValue(HKEY_LOCAL_MACHINE, kProfileList + std::wstring(L"\\S-1-5-18"),
                            L"ProfileImagePath");
    EXPECT_TRUE(EqualsNoCase(Expand(system->text), FindAccountBySid(kServiceSid)->profile));
}

// A program holding the backup and restore privileges may load a logged-off user's hive from
// its file, but not the hive of a user who is logged on: that one the system holds.
TEST_P(ProfileTest, LoadsTheHiveFileOfALoggedOffUserOnly) {
    Account anna = Add(L"anna");
    // Both privileges are needed before RegLoadKeyW will load a hive file.
    EnableBackupAndRestore();
    const std::wstring file = std::wstring(GetParam().profile) + L"\\NTUSER.DAT";

    // Loaded under the user's own SID, the hive file shows the same shell folders that a logon
    // would.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, anna.sid.c_str(), file.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(ReadValue(HKEY_USERS, anna.sid + kShellFolders, L"Local AppData")->text,
              GetParam().localAppData);
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, anna.sid.c_str()), ERROR_SUCCESS);

    ASSERT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
    // While anna is logged on, loading her hive file again under another name and unloading her
    // key both fail, and her key stays.
    EXPECT_NE(RegLoadKeyW(HKEY_USERS, L"PavrelTemp", file.c_str()), ERROR_SUCCESS);
    EXPECT_NE(RegUnLoadKeyW(HKEY_USERS, anna.sid.c_str()), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_USERS, anna.sid + kShellFolders));
}

TEST_P(ProfileTest, LogonFailsWhileAProgramHoldsEitherHive) {
    Account anna = Add(L"anna");
    EnableBackupAndRestore();
    // The user's hive file and the classes hive file, each held in turn.
    for (const std::wstring& file : {std::wstring(GetParam().profile) + L"\\NTUSER.DAT",
                                     std::wstring(GetParam().classesHive)}) {
        ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"PavrelTemp", file.c_str()), ERROR_SUCCESS);
        std::string why;
        // A held hive file makes the logon fail as a sharing violation and leaves nothing loaded
        // and no logged-on state behind.
        EXPECT_EQ(machine_admin::Logon(L"anna", &why), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(FindAccountByName(L"anna")->loggedOn);
        EXPECT_FALSE(KeyExists(HKEY_USERS, anna.sid));
        EXPECT_FALSE(KeyExists(HKEY_USERS, anna.sid + L"_Classes"));
        // Unloading frees the file for the next round and for the logon at the end.
        ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, L"PavrelTemp"), ERROR_SUCCESS);
    }
    // With both files released again, the same logon succeeds.
    EXPECT_EQ(machine_admin::Logon(L"anna"), ERROR_SUCCESS);
}

// ---- shell folders and environment -----------------------------------------------------------

TEST_P(ProfileTest, FolderPathsFollowTheProcessAccount) {
    const Layout& layout = GetParam();
    Add(L"anna");
    wchar_t path[MAX_PATH];
    // The folders follow the process account: anna's here, and the system profile's after
    // switching to the service account.
    ASSERT_TRUE(RunAsAccount(L"anna"));
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_STREQ(path, layout.localAppData);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, layout.appData);

    ASSERT_TRUE(RunAsServiceAccount());
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_STREQ(path, layout.systemLocalAppData);

    // On XP the Windows folder is in capitals, but system32 is in lower case in both layouts.
    const bool xp = layout.os == WindowsVersion::Xp;
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, xp ? L"C:\\WINDOWS" : L"C:\\Windows");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, xp ? L"C:\\WINDOWS\\system32" : L"C:\\Windows\\system32");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_STREQ(path, L"C:\\Program Files");
}

TEST_F(AccountsTest, FolderPathFailsForAMissingFolderUnlessAskedToCreateIt) {
    Add(L"anna");
    ASSERT_TRUE(RunAsAccount(L"anna"));
    const std::wstring local =
        L"C:\\Documents and Settings\\anna\\Local Settings\\Application Data";
    // The folder is removed on the host, so the layer finds it missing.
    std::filesystem::remove_all(*ToHostPath(local));
    wchar_t path[MAX_PATH] = L"x";
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              E_FAIL);
    // With CSIDL_FLAG_CREATE the missing folder is created and its path returned.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(path, local);
    EXPECT_TRUE(HostFolderExists(local));
    // A folder id the layer does not know gives E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00ff, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

TEST_F(AccountsTest, FolderPathFailsForAProcessWithoutAccount) {
    ASSERT_TRUE(RunAsServiceAccount());
    testing::TempMachine fresh;  // this process's uid maps to no account there
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              E_FAIL);
    // Folders that do not depend on an account still resolve.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
}

TEST_F(AccountsTest, ExpandsEnvironmentStringsAsWindowsDoes) {
    Add(L"anna");
    ASSERT_TRUE(RunAsAccount(L"anna"));
    const std::wstring profile = L"C:\\Documents and Settings\\anna";
    // Variable names match in any case. An unknown variable, a lone or doubled percent sign and an
    // unclosed name stay as written, and expansion goes on after an unknown variable.
    struct Case {
        const wchar_t* in;
        std::wstring out;
    } cases[] = {
        {L"%SystemDrive%\\Documents and Settings\\anna", profile},
        {L"%systemroot%\\system32", L"C:\\WINDOWS\\system32"},
        {L"%WINDIR%", L"C:\\WINDOWS"},
        {L"%USERPROFILE%\\x", profile + L"\\x"},
        {L"%ProgramFiles%\\Tavrin", L"C:\\Program Files\\Tavrin"},
        {L"%ALLUSERSPROFILE%", L"C:\\Documents and Settings\\All Users"},
        {L"%TEMP%", profile + L"\\Local Settings\\Temp"},
        {L"%USERNAME%@%COMPUTERNAME%", L"anna@PAVREL-NB"},
        {L"%NOSUCHVAR%\\a", L"%NOSUCHVAR%\\a"},
        {L"%NOSUCHVAR%%SystemDrive%", L"%NOSUCHVAR%C:"},
        {L"100%", L"100%"},
        {L"%%", L"%%"},
        {L"a%SystemDrive", L"a%SystemDrive"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << ToUtf8(c.in);

    wchar_t small[4] = L"xyz";
    // The count includes the terminator: "C:\WINDOWS" has 10 characters, so 11. A buffer that is
    // too small gets the empty string, and a null buffer of size 0 only asks for the size.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%", small, 4), 11u);
    EXPECT_STREQ(small, L"");
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%", nullptr, 0), 11u);
    wchar_t exact[11];
    // Exactly 11 characters fit the text and its terminator, so the call succeeds.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%SystemRoot%", exact, 11), 11u);
    EXPECT_STREQ(exact, L"C:\\WINDOWS");
}

TEST(EnvironmentTest, ServiceAccountSeesTheSystemProfileOnVista) {
    testing::TempMachine machine(Options(WindowsVersion::Vista));
    ASSERT_TRUE(RunAsServiceAccount());
    // On Vista the service account's profile, TEMP and local application data all lie under the
    // Windows folder, and ProgramData is set.
    EXPECT_EQ(Expand(L"%USERPROFILE%|%TEMP%|%LOCALAPPDATA%|%ProgramData%"),
              L"C:\\Windows\\System32\\config\\systemprofile|C:\\Windows\\TEMP|"
              L"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local|C:\\ProgramData");
}

// ---- version and computer name ---------------------------------------------------------------

struct VersionCase {
    // One version's expected numbers, service pack text and the CurrentVersion registry string.
    WindowsVersion os;
    DWORD major, minor, build;
    const wchar_t* servicePack;
    WORD servicePackMajor;
    const wchar_t* currentVersion;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    PrintTo(c.os, out);
    *out << " " << c.major << "." << c.minor << "." << c.build;
}

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, ReportsTheMachinesVersion) {
    const VersionCase& v = GetParam();
    testing::TempMachine machine(Options(v.os));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, v.major);
    EXPECT_EQ(info.dwMinorVersion, v.minor);
    EXPECT_EQ(info.dwBuildNumber, v.build);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_STREQ(info.szCSDVersion, v.servicePack);

    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, v.major);
    EXPECT_EQ(ex.wServicePackMajor, v.servicePackMajor);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

    // GetVersion packs the major version in the low byte, the minor in the next byte and the build
    // in the high word. 5.1.2600 gives 5 + (1 << 8) + (2600 << 16) = 170393861.
    EXPECT_EQ(GetVersion(), v.major | (v.minor << 8) | (v.build << 16));

    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, key, L"CurrentVersion")->text, v.currentVersion);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, key, L"CurrentBuildNumber")->text,
              std::to_wstring(v.build));
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, key, L"ProductName"));
    EXPECT_TRUE(
        KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{WindowsVersion::Xp, 5, 1, 2600, L"Service Pack 3", 3, L"5.1"},
                      VersionCase{WindowsVersion::Vista, 6, 0, 6002, L"Service Pack 2", 2, L"6.0"},
                      VersionCase{WindowsVersion::Seven, 6, 1, 7601, L"Service Pack 1", 1,
                                  L"6.1"}));

TEST(VersionRecordTest, RefusesAnUnknownRecordSize) {
    testing::TempMachine machine;
    OSVERSIONINFOW info{};
    // One byte short of either known record size is refused.
    info.dwOSVersionInfoSize = sizeof info - 1;
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(ComputerNameTest, IsTheMachinesNameInCapitals) {
    testing::TempMachine machine(Options(WindowsVersion::Xp, L"school-42"));
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // A 4-character buffer fails and reports the size needed, 10 with the terminator. The same
    // size then succeeds and reports 9 characters without it.
    DWORD size = 4;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 10u);
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_STREQ(name, L"SCHOOL-42");
    EXPECT_EQ(size, 9u);
}

// Names the instances by version, so the test names end in /Xp and /Vista. Any layout that is not
// XP reads as Vista.
INSTANTIATE_TEST_SUITE_P(Layouts, ProfileTest, ::testing::ValuesIn(kLayouts), [](const auto& test) {
    return test.param.os == WindowsVersion::Xp ? "Xp" : "Vista";
});

}  // namespace
}  // namespace platform
