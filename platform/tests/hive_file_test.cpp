// Hive files: a hive's keys live in its own file, never in machine.db, and an older machine, which
// kept every hive in machine.db beside a marker file, upgrades with every user's keys kept.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hives.h"
#include "old_machines.h"
#include "platform/database.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "schema.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HiveFileTest, unit);

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(15, '\0');
    in.read(head.data(), 15);
    return head;
}

// The DWORD and string values of a key below HKEY_USERS, in the order they enumerate, as
// "name=value"; "<missing>" when the key does not open.
std::vector<std::string> ValuesOf(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {"<missing>"};
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[64];
        DWORD nameLength = 64;
        BYTE data[64] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string text;
        if (type == REG_DWORD) {
            DWORD value = 0;
            std::memcpy(&value, data, sizeof value);
            text = std::to_string(value);
        } else {
            text = ToUtf8(reinterpret_cast<const wchar_t*>(data));
        }
        values.push_back(ToUtf8(name) + "=" + text);
    }
    RegCloseKey(key);
    return values;
}

TEST(HiveFileTest, ANewHiveKeepsItsKeysInItsOwnFileThatOnlyItsOwnerOpens) {
    testing::TempMachine machine;
    const std::wstring file = L"C:\\Documents and Settings\\hiver\\NTUSER.DAT";
    ASSERT_EQ(detail::CreateHive(file), ERROR_SUCCESS);
    ASSERT_EQ(detail::MountHive(L"S-1-5-21-9-9-9-1000", file), ERROR_SUCCESS);
    ASSERT_TRUE(RunAsServiceAccount());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, L"S-1-5-21-9-9-9-1000\\Software\\Tavrin\\Pavra", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, L"DevShowFlag", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one),
                             sizeof one),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const fs::path host = ToHostPath(file).value();
    EXPECT_EQ(Head(host), "SQLite format 3");
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    Database hive(host.string(), false);
    auto inFile = hive.Prepare("SELECT count(*) FROM reg_values WHERE name = 'DevShowFlag'");
    ASSERT_TRUE(inFile.Step());
    EXPECT_EQ(inFile.Int(0), 1);
    auto inMachine = machine.Get().Db().Prepare(
        "SELECT (SELECT count(*) FROM reg_keys WHERE hive <> 1) + "
        "(SELECT count(*) FROM reg_values WHERE name = 'DevShowFlag')");
    ASSERT_TRUE(inMachine.Step());
    EXPECT_EQ(inMachine.Int(0), 0);
    EXPECT_EQ(ValuesOf(L"S-1-5-21-9-9-9-1000\\Software\\Tavrin\\Pavra"),
              (std::vector<std::string>{"DevShowFlag=1"}));
}

TEST(HiveFileTest, AHiveMadeAnewWhereAnotherWasRemovedIsTheNewOne) {
    testing::TempMachine machine;
    ASSERT_TRUE(RunAsServiceAccount());
    const std::wstring file = L"C:\\Documents and Settings\\again\\NTUSER.DAT";
    ASSERT_EQ(detail::CreateHive(file), ERROR_SUCCESS);
    ASSERT_EQ(detail::MountHive(L"Old", file), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, L"Old\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(detail::UnmountHive(L"Old"), ERROR_SUCCESS);
    // The file goes, as the files of an account whose creation failed go; this process still has
    // a connection to it.
    const fs::path host = ToHostPath(file).value();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(host.string() + suffix);

    ASSERT_EQ(detail::CreateHive(file), ERROR_SUCCESS);
    ASSERT_EQ(detail::MountHive(L"New", file), ERROR_SUCCESS);
    EXPECT_EQ(ValuesOf(L"New\\Kept"), (std::vector<std::string>{"<missing>"}));
    EXPECT_EQ(ValuesOf(L"New"), (std::vector<std::string>{}));
}

// A folder as the build before hive files left it: the hives' keys in machine.db, each hive's
// file a marker naming its token. Anna's hive and her classes hive (not mounted) and Bert's hive,
// which lost its marker.
TEST(HiveFileTest, AFolderOfThePreviousSchemaMovesEveryUsersKeysIntoTheirHiveFiles) {
    testing::TempMachine scratch;
    const fs::path folder = scratch.Folder() / "old";
    const std::size_t hiveFiles = testing::MigrationWith("reg_hives_to_move");
    ASSERT_LT(hiveFiles, detail::Migrations().size());
    ASSERT_TRUE(testing::CreateFolderBefore(folder, hiveFiles));
    struct OldHive {
        int id;
        const char* token;
        const char* file;  // below drive/c
        const char* mount;
        bool marker;
    };
    // clang-format off
    const OldHive hives[] = {
        {2, "aaaa", "Documents and Settings/anna/NTUSER.DAT",  "S-1-5-21-1-2-3-1003", true},
        {3, "cccc", "Documents and Settings/anna/UsrClass.dat", nullptr,              true},
        {4, "bbbb", "Documents and Settings/bert/NTUSER.DAT",  "S-1-5-21-1-2-3-1004", false},
    };
    // clang-format on
    {
        Database db((folder / "machine.db").string());
        std::string sql = "INSERT OR REPLACE INTO settings VALUES ('service_uid', '" +
                          std::to_string(::getuid()) + "');";
        for (const OldHive& h : hives) {
            std::string windows = std::string("C:\\") + h.file;
            for (char& c : windows)
                c = c == '/' ? '\\' : c;
            sql += "INSERT INTO reg_hives (id, token, file, mount, mount_fold) VALUES (" +
                   std::to_string(h.id) + ", '" + h.token + "', '" + windows + "', " +
                   (h.mount ? "'" + std::string(h.mount) + "', '" + h.mount + "'" : "NULL, NULL") +
                   ");";
            if (h.marker) {
                fs::path marker = folder / "drive" / "c" / h.file;
                fs::create_directories(marker.parent_path());
                std::ofstream(marker) << "Pavrel registry hive\ntoken: " << h.token << "\n";
                ::chmod(marker.c_str(), 0640);
            }
        }
        // Key ids of the hives interleave, as keys made over time do; values are in the order
        // they were made.
        sql +=
            "INSERT INTO reg_keys (id, hive, parent, name, fold) VALUES "
            "(10, 2, NULL, '', ''), (11, 3, NULL, '', ''), (12, 4, NULL, '', ''),"
            "(13, 2, 10, 'Software', 'SOFTWARE'), (14, 4, 12, 'Software', 'SOFTWARE'),"
            "(15, 2, 13, 'Tavrin', 'TAVRIN'), (16, 4, 14, 'Tavrin', 'TAVRIN'),"
            "(17, 2, 15, 'Pavra', 'PAVRA'), (18, 4, 16, 'Pavra', 'PAVRA'),"
            "(19, 3, 11, 'CLSID', 'CLSID'), (20, 1, 1, 'Kept', 'KEPT');"
            "INSERT INTO reg_values (key, name, fold, type, data) VALUES "
            "(17, 'PavraStartFlag', 'PAVRASTARTFLAG', 4, X'01000000'),"
            "(18, 'DevShowFlag', 'DEVSHOWFLAG', 4, X'00000000'),"
            "(17, 'DevShowFlag', 'DEVSHOWFLAG', 4, X'01000000'),"
            "(19, 'Name', 'NAME', 1, X'41006E006E0061000000'),"
            "(20, 'Machine', 'MACHINE', 4, X'05000000');";
        ASSERT_TRUE(db.Exec(sql)) << db.LastError();
    }
    std::string why;
    // Read without an account, as any process of the machine reads: the registry moves the hives
    // at its first use.
    ASSERT_TRUE(UseMachine(folder, &why)) << why;

    EXPECT_EQ(ValuesOf(L"S-1-5-21-1-2-3-1003\\Software\\Tavrin\\Pavra"),
              (std::vector<std::string>{"PavraStartFlag=1", "DevShowFlag=1"}));
    EXPECT_EQ(ValuesOf(L"S-1-5-21-1-2-3-1004\\Software\\Tavrin\\Pavra"),
              (std::vector<std::string>{"DevShowFlag=0"}));
    ASSERT_EQ(detail::MountHive(L"S-1-5-21-1-2-3-1003_Classes",
                                L"C:\\Documents and Settings\\anna\\UsrClass.dat"),
              ERROR_SUCCESS);
    EXPECT_EQ(ValuesOf(L"S-1-5-21-1-2-3-1003_Classes\\CLSID"),
              (std::vector<std::string>{"Name=Anna"}));
    HKEY machineKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Kept", 0, KEY_READ, &machineKey), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(machineKey, L"Machine", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);
    RegCloseKey(machineKey);

    for (const OldHive& h : hives) {
        SCOPED_TRACE(h.file);
        const fs::path file = folder / "drive" / "c" / h.file;
        EXPECT_EQ(Head(file), "SQLite format 3");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // A marker's users keep their access; a hive without one gets its owner's only.
        EXPECT_EQ(st.st_mode & 0777, h.marker ? 0640u : 0600u);
    }
    auto& db = Machine::Current()->Db();
    auto left = db.Prepare(
        "SELECT (SELECT count(*) FROM reg_keys WHERE hive <> 1), "
        "(SELECT count(*) FROM reg_hives_to_move), (SELECT count(*) FROM reg_hives)");
    ASSERT_TRUE(left.Step());
    EXPECT_EQ(left.Int(0), 0);
    EXPECT_EQ(left.Int(1), 0);
    EXPECT_EQ(left.Int(2), 4);
    auto version = db.Prepare("PRAGMA user_version");
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.Int(0), detail::SchemaVersion());
}

}  // namespace
}  // namespace platform
