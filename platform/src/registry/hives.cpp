/*
 * Creates hives and mounts or unmounts them under HKEY_USERS, each change inside one write
 * transaction on the current machine's machine.db. CreateHive inserts a reg_hives row with a fresh
 * random token and then writes the hive file carrying that token. Mounting reads the token back
 * from the file to find the row, so the file's token, not its path, identifies the hive. The mount
 * name, its folded form and whether an application mounted it live on that row, and unmounting
 * clears them.
 */
#include "hives.h"

#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "hive_files.h"
#include "hive_mounts.h"
#include "platform/database.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "registry_store.h"

namespace platform::detail {

namespace {

namespace fs = std::filesystem;

// Builds a 32-character lowercase hex token from eight draws of std::random_device, each giving
// its low 16 bits as four digits, lowest nibble first: a draw of 0x1234ABCD gives "dcba".
std::string NewToken() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        unsigned value = random();
        for (int j = 0; j < 4; ++j) {
            token.push_back(kHex[value & 0xF]);
            value >>= 4;
        }
    }
    return token;
}

// Maps the Windows path to the host, reads the token the file names and finds the row carrying it.
// A readable file whose token no row carries answers ERROR_BADDB; a missing or unreadable file
// passes on ReadHiveToken's error.
DWORD HiveOfFile(Database& db, const std::wstring& hiveFile, HiveRow* hive) {
    DWORD error = ERROR_SUCCESS;
    auto host = ToHostPath(hiveFile, &error);
    if (!host)
        return error;
    // A hive whose keys are still waiting to move names itself by its marker; it mounts all the
    // same.
    std::string token;
    bool marker = false;
    error = ReadHiveToken(*host, &token, &marker);
    if (error != ERROR_SUCCESS)
        return error;
    auto row = HiveByToken(db, token);
    if (!row)
        return ERROR_BADDB;
    *hive = *row;
    return ERROR_SUCCESS;
}

// A mount name is a single component under HKEY_USERS, so empty names and names with a backslash
// are refused before any transaction begins.
bool ValidMountName(const std::wstring& name) {
    return !name.empty() && name.find(L'\\') == std::wstring::npos;
}

// Runs body in one write transaction on the current machine; body's failure rolls it back.
template <class Body>
DWORD InTransaction(Body&& body) {
    Machine* machine = Machine::Current();
    // Without a current machine there is no machine.db to write, so the call ends here with
    // ERROR_NOT_READY.
    if (!machine)
        return ERROR_NOT_READY;
    Database& db = machine->Db();
    // Hives are loaded and unloaded only by whom the kernel lets write machine.db.
    if (db.ReadOnly())
        return ERROR_ACCESS_DENIED;
    Transaction tx(db);
    if (!tx.Begun())
        return ERROR_CANTWRITE;
    // Nothing is rolled back explicitly: body's failure skips the commit and leaves tx uncommitted
    // at scope exit. A commit that fails is reported as ERROR_CANTWRITE like a failed begin.
    DWORD error = body(db);
    if (error == ERROR_SUCCESS && !tx.Commit())
        error = ERROR_CANTWRITE;
    return error;
}

}  // namespace

DWORD CreateHive(const std::wstring& hiveFile) {
    DWORD error = ERROR_SUCCESS;
    auto normalized = NormalizeWindowsPath(hiveFile, &error);
    if (!normalized)
        return error;
    // Holds the host path only once the file was written, so that after the transaction a failure
    // knows whether a file has to be taken away.
    std::optional<fs::path> written;
    error = InTransaction([&](Database& db) -> DWORD {
        // Looked up inside the transaction, so two processes creating the same hive take turns.
        DWORD status = ERROR_SUCCESS;
        auto host = ToHostPath(*normalized, &status);
        if (!host)
            return status;
        std::error_code ec;
        // symlink_status makes a link, even a dangling one, count as a file that is there instead
        // of being followed.
        if (fs::exists(fs::symlink_status(*host, ec))) {
            // A hive file the database does not know (a creation rolled back with an enclosing
            // transaction) is taken over; any other file stays untouched.
            std::string token;
            bool marker = false;
            // Only a readable hive whose token no row carries passes; anything ReadHiveToken
            // rejects, or a token the database knows, stays as it is and the call fails.
            if (ReadHiveToken(*host, &token, &marker) != ERROR_SUCCESS || HiveByToken(db, token))
                return ERROR_ALREADY_EXISTS;
            RemoveHiveFile(*host);
        }
        fs::create_directories(host->parent_path(), ec);
        if (ec)
            return ERROR_PATH_NOT_FOUND;
        std::string token = NewToken();
        // The row goes in before the file is written: if the insert fails no file was made, and if
        // the file fails the uncommitted transaction drops the row.
        auto insertHive = db.Prepare("INSERT INTO reg_hives (token, file) VALUES (?, ?)");
        insertHive.Bind(1, std::string_view(token)).Bind(2, std::wstring_view(*normalized));
        if (!insertHive.Run())
            return ERROR_CANTWRITE;
        status = CreateHiveFile(*host, token);
        // CreateHiveFile leaves no file on failure, so written is set only on success.
        if (status == ERROR_SUCCESS)
            written = *host;
        return status;
    });
    // Reached when body or the commit failed after the file was written; without its row the file
    // would name no hive.
    if (error != ERROR_SUCCESS && written) {
        // The file of a hive whose creation did not commit names nothing.
        RemoveHiveFile(*written);
    }
    return error;
}

// The hive is found and checked inside the transaction, so two mounts of the same hive or name
// take turns. A hive already mounted under any name, or a name another hive holds, gives
// ERROR_SHARING_VIOLATION. mount keeps the caller's spelling and mount_fold its FoldName form.
DWORD MountHiveFile(const std::wstring& mountName, const std::wstring& hiveFile,
                    bool byApplication) {
    if (!ValidMountName(mountName))
        return ERROR_INVALID_PARAMETER;
    return InTransaction([&](Database& db) -> DWORD {
        HiveRow hive;
        DWORD error = HiveOfFile(db, hiveFile, &hive);
        if (error != ERROR_SUCCESS)
            return error;
        if (!hive.mount.empty() || HiveByMount(db, mountName))
            return ERROR_SHARING_VIOLATION;
        auto st = db.Prepare(
            "UPDATE reg_hives SET mount = ?, mount_fold = ?, by_application = ? WHERE id = ?");
        st.Bind(1, std::wstring_view(mountName)).Bind(2, FoldName(mountName));
        st.Bind(3, byApplication ? 1 : 0).Bind(4, hive.id);
        return st.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

// An application may unmount only a hive an application mounted, else ERROR_ACCESS_DENIED; the
// system may unmount any. Clearing the three columns returns the row to unmounted, while the file
// and its keys stay.
DWORD UnmountHiveAs(const std::wstring& mountName, bool byApplication) {
    if (!ValidMountName(mountName))
        return ERROR_INVALID_PARAMETER;
    return InTransaction([&](Database& db) -> DWORD {
        auto hive = HiveByMount(db, mountName);
        if (!hive)
            return ERROR_FILE_NOT_FOUND;
        if (byApplication && !hive->byApplication)
            return ERROR_ACCESS_DENIED;
        auto st = db.Prepare(
            "UPDATE reg_hives SET mount = NULL, mount_fold = NULL, by_application = 0 "
            "WHERE id = ?");
        st.Bind(1, hive->id);
        return st.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

DWORD MountHive(const std::wstring& mountName, const std::wstring& hiveFile) {
    return MountHiveFile(mountName, hiveFile, false);
}

DWORD UnmountHive(const std::wstring& mountName) {
    return UnmountHiveAs(mountName, false);
}

// Reads machine.db without a transaction; with no current machine nothing counts as mounted.
bool IsHiveMounted(const std::wstring& mountName) {
    Machine* machine = Machine::Current();
    if (!machine)
        return false;
    return HiveByMount(machine->Db(), mountName).has_value();
}

}  // namespace platform::detail
