// Every read sees the latest write, whoever made it: the layer keeps parsed INI files, folder
// listings and the registry's lookups between calls, and each test here changes the machine
// behind a read that was kept (from another process, or outside the layer altogether) and asks
// again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_test_util.h"
#include "platform/accounts.h"
#include "platform/guid.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "read_cache.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(FreshnessTest, process, threads);
PAVREL_SUITE_LABELS(PowerFreshnessTest, process, threads);

namespace platform {
namespace {

using namespace std::chrono_literals;

// Longer than the time a file must have been left alone before its parsed text is kept.
constexpr auto kSettled = 80ms;

// Runs a program of the machine's in a process of its own and expects it to succeed.
void RunChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
    pid_t pid = testing::StartChild(program, args);
    ASSERT_GT(pid, 0);
    int status = testing::WaitChild(pid, 20s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << args[0];
}

void Writer(const std::vector<std::string>& args) {
    RunChild(FRESHNESS_WRITER_PATH, args);
}

// --- INI files ------------------------------------------------------------------------------

constexpr wchar_t kIni[] = L"C:\\Fresh\\values.ini";

// Replaces the file's bytes without a new inode, keeping the size, as a program that writes into
// an open file does.
void RewriteInPlace(const std::filesystem::path& host, const std::string& bytes) {
    int fd = ::open(host.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Sets the file's access and modification times back to those of `before`.
void RestoreTimes(const std::filesystem::path& host, const struct stat& before) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

struct stat StatOf(const std::filesystem::path& host) {
    struct stat st {};
    EXPECT_EQ(::stat(host.c_str(), &st), 0);
    return st;
}

class FreshnessTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(RunAsServiceAccount()); }

    std::filesystem::path IniHost() const { return m_machine.Drive("Fresh/values.ini"); }
    static UINT ReadInt() { return GetPrivateProfileIntW(L"S", L"K", -1, kIni); }

    testing::TempMachine m_machine;
};

struct IniChange {
    const char* label;
    // Changes K from 1 to 2 behind the reader's back.
    void (*change)(const std::filesystem::path& host);
};

void ThroughThePlatformInAnotherProcess(const std::filesystem::path& /*host*/) {
    RunChild(INI_WRITER_PATH, {"increment", ToUtf8(kIni), "S", "K", "1"});
}

void InPlaceWithTheOldTimes(const std::filesystem::path& host) {
    struct stat before = StatOf(host);
    RewriteInPlace(host, "[S]\r\nK=2\r\n");
    RestoreTimes(host, before);
}

void RenamedOverWithTheOldTimes(const std::filesystem::path& host) {
    struct stat before = StatOf(host);
    auto temporary = host.parent_path() / "values.new";
    testing::WriteBytes(temporary, "[S]\r\nK=2\r\n");
    RestoreTimes(temporary, before);
    std::filesystem::rename(temporary, host);
}

TEST_F(FreshnessTest, AnIniReadSeesEveryChangeOfAFileThatWasReadBefore) {
    const IniChange cases[] = {
        {"another process writes through the platform", ThroughThePlatformInAnotherProcess},
        {"rewritten in place, same size, times restored", InPlaceWithTheOldTimes},
        {"renamed over, times restored", RenamedOverWithTheOldTimes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::WriteBytes(IniHost(), "[S]\r\nK=1\r\n");
        std::this_thread::sleep_for(kSettled);
        ASSERT_EQ(ReadInt(), 1u);
        ASSERT_EQ(ReadInt(), 1u);  // the second read is the kept one
        c.change(IniHost());
        EXPECT_EQ(ReadInt(), 2u);
    }
}

TEST_F(FreshnessTest, TwoWritesWithinOneTickAreBothSeen) {
    // The second write follows the read at once: the file's times cannot tell the two apart.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        testing::WriteBytes(IniHost(), "[S]\r\nK=1\r\n");
        ASSERT_EQ(ReadInt(), 1u);
        struct stat before = StatOf(IniHost());
        RewriteInPlace(IniHost(), "[S]\r\nK=2\r\n");
        RestoreTimes(IniHost(), before);
        EXPECT_EQ(ReadInt(), 2u);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", L"3", kIni));
        EXPECT_EQ(ReadInt(), 3u);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", L"4", kIni));
        EXPECT_EQ(ReadInt(), 4u);
    }
}

TEST_F(FreshnessTest, APathSpelledInAnotherCaseFindsAFolderMadeLater) {
    // The drive's listing is kept after the first miss; a folder made afterwards is found.
    std::filesystem::create_directories(m_machine.Drive("Fresh"));
    std::this_thread::sleep_for(kSettled);
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, L"C:\\LATER\\values.ini"), UINT(-1));
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, L"C:\\LATER\\values.ini"), UINT(-1));
    testing::WriteBytes(m_machine.Drive("Later/values.ini"), "[S]\r\nK=5\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, L"C:\\LATER\\values.ini"), 5u);
    // And a spelling that matches exactly wins over the other case from then on.
    std::this_thread::sleep_for(kSettled);
    testing::WriteBytes(m_machine.Drive("LATER/values.ini"), "[S]\r\nK=6\r\n");
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, L"C:\\LATER\\values.ini"), 6u);
}

TEST_F(FreshnessTest, AFolderReplacedAboveOrBelowANameInAnotherCaseIsFollowed) {
    // Each path has one name in another case than on the drive, with folders above and below it;
    // then a folder spelled as given is made beside that name, or one around it is replaced.
    struct Case {
        const char* label;
        const wchar_t* path;
        const char* before;  // the file's folder as first found
        const char* moved;   // the folder moved away, if any
        const char* after;   // the file's folder that must be found afterwards
    } cases[] = {
        {"a folder spelled as given made beside it", L"C:\\Fresh\\SUB\\deep\\values.ini",
         "Fresh/Sub/deep", nullptr, "Fresh/SUB/deep"},
        {"a folder below it", L"C:\\Fresh\\SUB\\mid\\DEEP\\values.ini", "Fresh/Sub/mid/Deep",
         "Fresh/Sub/mid", "Fresh/Sub/mid/DEEP"},
        {"a folder above it", L"C:\\Fresh\\top\\SUB\\values.ini", "Fresh/top/Sub", "Fresh/top",
         "Fresh/top/SUB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(m_machine.Drive("Fresh"));
        std::filesystem::create_directories(m_machine.Drive(c.before));
        testing::WriteBytes(m_machine.Drive(c.before) / "values.ini", "[S]\r\nK=1\r\n");
        std::this_thread::sleep_for(kSettled);
        ASSERT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, c.path), 1u);
        ASSERT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, c.path), 1u);

        if (c.moved)
            std::filesystem::rename(m_machine.Drive(c.moved), m_machine.Drive("Fresh/moved"));
        std::filesystem::create_directories(m_machine.Drive(c.after));
        testing::WriteBytes(m_machine.Drive(c.after) / "values.ini", "[S]\r\nK=2\r\n");
        std::this_thread::sleep_for(kSettled);
        EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", -1, c.path), 2u);
    }
}

// --- registry, settings, accounts -----------------------------------------------------------

constexpr wchar_t kKey[] = L"Software\\Fresh";

DWORD QueryNumber(const wchar_t* subKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD value = 0, size = sizeof(value), type = 0;
    LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? value : 0xFFFFFFFF;
}

std::vector<std::wstring> Subkeys(const wchar_t* subKey) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

TEST_F(FreshnessTest, ARegistryValueSetByAnotherProcessIsSeen) {
    Writer({"regset", "Software\\Fresh", "Number", "1"});
    ASSERT_EQ(QueryNumber(kKey, L"Number"), 1u);
    ASSERT_EQ(QueryNumber(kKey, L"Number"), 1u);
    Writer({"regset", "Software\\Fresh", "Number", "2"});
    EXPECT_EQ(QueryNumber(kKey, L"Number"), 2u);
    // A key that another process makes is found by the path that found nothing before.
    ASSERT_EQ(QueryNumber(L"Software\\Fresh\\Deeper", L"Number"), 0xFFFFFFFF);
    Writer({"regset", "Software\\Fresh\\Deeper", "Number", "3"});
    EXPECT_EQ(QueryNumber(L"Software\\Fresh\\Deeper", L"Number"), 3u);
}

TEST_F(FreshnessTest, ASubkeyListChangedByAnotherProcessOrThreadIsSeen) {
    Writer({"regkey", "Software\\Fresh\\b"});
    Writer({"regkey", "Software\\Fresh\\d"});
    ASSERT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"b", L"d"}));
    Writer({"regkey", "Software\\Fresh\\c"});
    EXPECT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"b", L"c", L"d"}));
    Writer({"regdelete", "Software\\Fresh\\b"});
    EXPECT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"c", L"d"}));
    // Another thread has a connection of its own, which commits as another process does.
    std::thread([] {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Fresh\\a", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }).join();
    EXPECT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"a", L"c", L"d"}));
}

TEST_F(FreshnessTest, AnOpenHandleToAKeyThatAnotherProcessDeletedFails) {
    Writer({"regkey", "Software\\Fresh\\Doomed"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Fresh\\Doomed", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    Writer({"regdelete", "Software\\Fresh\\Doomed"});
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    RegCloseKey(key);
}

// A call whose first lookups are kept answers begins its snapshot only at its first statement;
// another process deletes the key in that very moment.
TEST_F(FreshnessTest, AKeyDeletedJustBeforeACallBeginsItsSnapshotIsSeenAsDeleted) {
    Writer({"regkey", "Software\\Fresh\\Doomed"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Fresh\\Doomed", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = sizeof(value);
    // Until the key's lookups are kept and confirmed by the header alone.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(RegQueryValueExW(key, L"Before", nullptr, nullptr, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND);
    }
    bool deleted = false;
    detail::SetSnapshotBeginHook([&] {
        Writer({"regdelete", "Software\\Fresh\\Doomed"});
        deleted = true;
    });
    // A value never asked for is read from the database, after the key was found among the kept.
    EXPECT_EQ(
        RegQueryValueExW(key, L"After", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_KEY_DELETED);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(size, sizeof(value));
    detail::SetSnapshotBeginHook(nullptr);
    RegCloseKey(key);
}

// The first lookup of a call is not among the kept answers, and another process commits just
// before that lookup begins the call's snapshot: the kept answers go, and what the lookup reads
// is kept afresh, never into what went.
TEST_F(FreshnessTest, ACommitJustBeforeACallsFirstReadLeavesItsAnswerKeptAfresh) {
    Writer({"regkey", "Software\\Fresh\\Kept"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Fresh\\Kept", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    bool committed = false;
    detail::SetSnapshotBeginHook([&] {
        Writer({"regkey", "Software\\Fresh\\Elsewhere"});
        committed = true;
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND);
    }
    EXPECT_TRUE(committed);
    detail::SetSnapshotBeginHook(nullptr);
    RegCloseKey(key);
}

TEST_F(FreshnessTest, ASettingChangedByAnotherProcessIsSeen) {
    ASSERT_TRUE(m_machine.Get().SetSetting("fresh_setting", L"one"));
    ASSERT_EQ(m_machine.Get().Setting("fresh_setting"), L"one");
    ASSERT_EQ(m_machine.Get().Setting("fresh_setting"), L"one");
    Writer({"setting", "fresh_setting", "two"});
    EXPECT_EQ(m_machine.Get().Setting("fresh_setting"), L"two");
    // A change of this process's own is seen at once too.
    ASSERT_TRUE(m_machine.Get().SetSetting("fresh_setting", L"three"));
    EXPECT_EQ(m_machine.Get().Setting("fresh_setting"), L"three");
}

// Changes made with SQLite alone, by a program that knows nothing of what the layer keeps: after
// each, the lookups that found the old state are asked again, every one of them twice so that
// the second answer may come from what the first kept.
TEST_F(FreshnessTest, ChangesMadeOutsideTheLayerAreSeenByKeptLookups) {
    Writer({"regset", "Software\\Fresh\\Old", "Number", "7"});
    ASSERT_TRUE(m_machine.Get().SetSetting("fresh_setting", L"one"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(QueryNumber(L"Software\\Fresh\\Old", L"Number"), 7u);
        ASSERT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"Old"}));
        ASSERT_EQ(m_machine.Get().Setting("fresh_setting"), L"one");
    }
    Writer({"sql", "UPDATE reg_keys SET name = 'New', fold = 'NEW' WHERE fold = 'OLD'"});
    Writer({"sql", "UPDATE reg_values SET data = X'08000000' WHERE fold = 'NUMBER'"});
    Writer({"sql", "UPDATE settings SET value = 'two' WHERE key = 'fresh_setting'"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(QueryNumber(L"Software\\Fresh\\Old", L"Number"), 0xFFFFFFFF);
        EXPECT_EQ(QueryNumber(L"Software\\Fresh\\New", L"Number"), 8u);
        EXPECT_EQ(Subkeys(kKey), (std::vector<std::wstring>{L"New"}));
        EXPECT_EQ(m_machine.Get().Setting("fresh_setting"), L"two");
    }
}

TEST_F(FreshnessTest, AValueInAUsersHiveFileSetByAnotherProcessIsSeen) {
    Writer({"useradd", "hiveuser"});
    auto account = FindAccountByName(L"hiveuser");
    ASSERT_TRUE(account);
    const std::wstring subKey = account->sid + L"\\Software\\Fresh";
    auto query = [&]() -> DWORD {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_USERS, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        DWORD value = 0, size = sizeof(value);
        LSTATUS status = RegQueryValueExW(key, L"Number", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? value : 0xFFFFFFFF;
    };
    Writer({"regsetusers", ToUtf8(subKey), "Number", "1"});
    ASSERT_EQ(query(), 1u);
    ASSERT_EQ(query(), 1u);
    Writer({"regsetusers", ToUtf8(subKey), "Number", "2"});
    EXPECT_EQ(query(), 2u);
}

TEST_F(FreshnessTest, AnAccountAddedByAnotherProcessAndItsHiveAreFound) {
    auto hiveOf = [](const std::wstring& name) -> LSTATUS {
        BYTE sid[68];
        DWORD sidBytes = sizeof(sid);
        wchar_t domain[64];
        DWORD domainChars = 64;
        SID_NAME_USE use{};
        if (!LookupAccountNameW(nullptr, name.c_str(), sid, &sidBytes, domain, &domainChars, &use))
            return static_cast<LSTATUS>(GetLastError());
        LPWSTR text = nullptr;
        if (!ConvertSidToStringSidW(sid, &text))
            return static_cast<LSTATUS>(GetLastError());
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_USERS, text, 0, KEY_READ, &key);
        LocalFree(text);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        return status;
    };
    ASSERT_EQ(hiveOf(L"freshuser"), static_cast<LSTATUS>(ERROR_NONE_MAPPED));
    Writer({"useradd", "freshuser"});
    EXPECT_EQ(hiveOf(L"freshuser"), ERROR_SUCCESS);
}

// --- Vista's power tables -------------------------------------------------------------------

MachineOptions VistaMachine() {
    MachineOptions options;
    options.os = WindowsVersion::Vista;
    return options;
}

std::string PowerKey(const GUID& guid) {
    return ToUtf8(GuidToString(guid, false));
}

// What the power calls answer about Balanced and its turn-off time of the display on AC.
struct PowerView {
    DWORD acTimeout = 0xFFFFFFFF;
    std::wstring name;
    GUID active{};
    DWORD nameError = ERROR_SUCCESS;

    static PowerView Now() {
        PowerView view;
        if (PowerReadACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP,
                                  &GUID_VIDEO_POWERDOWN_TIMEOUT, &view.acTimeout) != ERROR_SUCCESS)
            view.acTimeout = 0xFFFFFFFF;
        wchar_t name[128] = {};
        DWORD size = sizeof(name);
        view.nameError = PowerReadFriendlyName(nullptr, &GUID_TYPICAL_POWER_SAVINGS, nullptr,
                                               nullptr, reinterpret_cast<UCHAR*>(name), &size);
        view.name = name;
        GUID* active = nullptr;
        if (PowerGetActiveScheme(nullptr, &active) == ERROR_SUCCESS) {
            view.active = *active;
            LocalFree(active);
        }
        return view;
    }
};

TEST(PowerFreshnessTest, PowerValuesNamesAndTheActiveSchemeChangedElsewhereAreSeen) {
    testing::TempMachine machine(VistaMachine());
    ASSERT_TRUE(RunAsServiceAccount());
    const std::string balanced = PowerKey(GUID_TYPICAL_POWER_SAVINGS);
    for (int round = 0; round < 2; ++round) {
        auto view = PowerView::Now();
        ASSERT_NE(view.acTimeout, 0xFFFFFFFF);
        ASSERT_NE(view.acTimeout, 4242u);
        ASSERT_EQ(view.nameError, ERROR_SUCCESS);
    }

    // This process's own write is seen at once.
    ASSERT_EQ(PowerWriteACValueIndex(nullptr, &GUID_TYPICAL_POWER_SAVINGS, &GUID_VIDEO_SUBGROUP,
                                     &GUID_VIDEO_POWERDOWN_TIMEOUT, 600),
              ERROR_SUCCESS);
    EXPECT_EQ(PowerView::Now().acTimeout, 600u);

    // Another program's, written with SQLite alone.
    Writer({"sql", "UPDATE power_values SET ac = 4242 WHERE scheme = '" + balanced +
                       "' AND setting = '" + PowerKey(GUID_VIDEO_POWERDOWN_TIMEOUT) + "'"});
    Writer({"sql", "UPDATE power_schemes SET name = 'Renamed' WHERE guid = '" + balanced + "'"});
    Writer({"sql", "UPDATE power_active_scheme SET scheme = '" + PowerKey(GUID_MIN_POWER_SAVINGS) +
                       "' WHERE id = 0"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto view = PowerView::Now();
        EXPECT_EQ(view.acTimeout, 4242u);
        EXPECT_EQ(view.name, L"Renamed");
        EXPECT_EQ(view.active, GUID_MIN_POWER_SAVINGS);
    }

    // A scheme deleted elsewhere is gone for every call.
    Writer({"sql", "DELETE FROM power_values WHERE scheme = '" + balanced + "'"});
    Writer({"sql", "DELETE FROM power_schemes WHERE guid = '" + balanced + "'"});
    auto view = PowerView::Now();
    EXPECT_EQ(view.acTimeout, 0xFFFFFFFF);
    EXPECT_EQ(view.nameError, ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
