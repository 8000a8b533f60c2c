// A second process that changes the machine while the freshness tests watch from the first.
//
//   platform_freshness_writer regset <HKLM subkey> <name> <number>   sets a REG_DWORD value
//   platform_freshness_writer regsetusers <HKU subkey> <name> <number>  the same below
//   HKEY_USERS, in a user's hive file
//   platform_freshness_writer regkey <HKLM subkey>                   creates the key
//   platform_freshness_writer regdelete <HKLM subkey>                deletes the key
//   platform_freshness_writer setting <key> <value>                  changes a machine setting
//   platform_freshness_writer useradd <name>                         adds a limited account, logged
//   on
//   platform_freshness_writer sql <statement>                        runs SQL on machine.db with
//   SQLite alone, as a program that knows nothing of the layer would
//
// The machine comes from PAVREL_MACHINE; the process acts as the service account.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/accounts.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using namespace platform;

int Report(const char* what, long code) {
    std::fprintf(stderr, "platform_freshness_writer: %s failed: %ld\n", what, code);
    return 1;
}

int SetValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD number) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr);
    if (status != ERROR_SUCCESS)
        return Report("create", status);
    status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof(number));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : Report("set", status);
}

int CreateKey(const std::wstring& subKey) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return Report("create", status);
    RegCloseKey(key);
    return 0;
}

int DeleteKey(const std::wstring& subKey) {
    LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, subKey.c_str());
    return status == ERROR_SUCCESS ? 0 : Report("delete", status);
}

int AddUser(const std::wstring& name) {
    std::string why;
    if (machine_admin::AddAccount(name, AccountKind::Limited, std::nullopt, &why) !=
            ERROR_SUCCESS ||
        machine_admin::Logon(name, &why) != ERROR_SUCCESS) {
        std::fprintf(stderr, "platform_freshness_writer: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

int RunSql(const std::filesystem::path& database, const char* sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        // A statement that matched nothing changed nothing the test could look for.
        if (rc == SQLITE_OK && sqlite3_changes(db) == 0)
            rc = SQLITE_NOTFOUND;
    }
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : Report("sql", rc);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string why;
    Machine* machine = Machine::Current(&why);
    if (!machine || !RunAsServiceAccount()) {
        std::fprintf(stderr, "platform_freshness_writer: no machine to act on: %s\n", why.c_str());
        return 1;
    }
    auto arg = [&](int i) { return FromUtf8(argv[i]); };
    if ((mode == "regset" || mode == "regsetusers") && argc == 5) {
        return SetValue(mode == "regset" ? HKEY_LOCAL_MACHINE : HKEY_USERS, arg(2), arg(3),
                        static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (mode == "regkey" && argc == 3)
        return CreateKey(arg(2));
    if (mode == "regdelete" && argc == 3)
        return DeleteKey(arg(2));
    if (mode == "setting" && argc == 4) {
        return machine->SetSetting(argv[2], arg(3)) ? 0 : 1;
    }
    if (mode == "useradd" && argc == 3)
        return AddUser(arg(2));
    if (mode == "sql" && argc == 3)
        return RunSql(machine->DatabasePath(), argv[2]);
    std::fprintf(stderr,
                 "usage: platform_freshness_writer "
                 "regset|regsetusers|regkey|regdelete|setting|useradd|sql ...\n");
    return 2;
}
