#include "hive_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/paths.h"
#include "schema.h"

namespace platform::detail {

namespace {

namespace fs = std::filesystem;

// The tables of a hive file: those of machine.db's registry, without the hive column.
const std::string& HiveSchema() {
    static const std::string sql = R"sql(
CREATE TABLE hive (
    id INTEGER PRIMARY KEY CHECK (id = 0),
    token TEXT NOT NULL
);
)sql" + RegistryTablesSql(false) + "PRAGMA user_version = 1;\n";
    return sql;
}

// An older machine's marker: its first line, then the token.
constexpr char kMarkerTitle[] = "Pavrel registry hive";
constexpr char kTokenPrefix[] = "token: ";
constexpr std::uintmax_t kMaxMarkerSize = 4096;

// The access list that the kernel keeps for a file beside its mode bits.
constexpr char kAccessListAttribute[] = "system.posix_acl_access";

DWORD OpenError(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        default:
            return ERROR_CANTREAD;
    }
}

std::int64_t Now() {
    constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochAsFileTime + now.tv_sec * 10000000LL + now.tv_nsec / 100;
}

// What a hive file can be, looked at without opening it: a descriptor of this process closed on a
// file drops every lock of the process on it, those of the database's connections included.
enum class Probe { Database, Marker };

// A database is 100 bytes at least (its header); an older marker is smaller.
constexpr off_t kDatabaseHeader = 100;

DWORD ProbeFile(const fs::path& host, Probe* probe) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0)
        return OpenError(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (::faccessat(AT_FDCWD, host.c_str(), R_OK, AT_EACCESS) != 0)
        return OpenError(errno);
    *probe = st.st_size < kDatabaseHeader ? Probe::Marker : Probe::Database;
    return ERROR_SUCCESS;
}

DWORD ReadMarkerToken(const fs::path& host, std::string* token) {
    std::error_code ec;
    if (fs::file_size(host, ec) > kMaxMarkerSize || ec)
        return ERROR_BADDB;
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return ERROR_ACCESS_DENIED;
    std::string title;
    std::string line;
    if (!std::getline(in, title) || title != kMarkerTitle || !std::getline(in, line) ||
        line.rfind(kTokenPrefix, 0) != 0) {
        return ERROR_BADDB;
    }
    *token = line.substr(sizeof(kTokenPrefix) - 1);
    return token->empty() ? ERROR_BADDB : ERROR_SUCCESS;
}

// The token an open hive file names, or empty when it is no hive.
std::string TokenOf(Database& db) {
    auto st = db.Prepare("SELECT token FROM hive WHERE id = 0");
    return st.Step() ? st.Text(0) : std::string();
}

// This thread's connections to hive files, by machine and token, with the file each one opened.
struct KeptHive {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<Database> db;
};
using HiveConnections = std::map<std::pair<const Machine*, std::string>, KeptHive>;

HiveConnections& Connections() {
    thread_local HiveConnections connections;
    return connections;
}

// This thread's connection to the file at host, when it keeps one. A connection to a file that
// was removed since (a hive whose creation was undone) is closed.
Database* KeptConnection(const fs::path& host) {
    struct stat st {};
    bool exists = ::lstat(host.c_str(), &st) == 0;
    auto& connections = Connections();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->second.host != host.string() || !it->second.db)
            continue;
        if (exists && it->second.device == st.st_dev && it->second.inode == st.st_ino)
            return it->second.db.get();
        connections.erase(it);
        return nullptr;
    }
    return nullptr;
}

// Gives the moved file what the marker it replaces had: its owner, mode and access list, so the
// same users open it.
void TakeAccessOf(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        return;
    // Only root may give a file away; a service of another uid keeps it and the access list.
    if (::geteuid() == 0 && ::chown(to.c_str(), st.st_uid, st.st_gid) != 0)
        return;
    ::chmod(to.c_str(), st.st_mode & 0666);
    char list[1024];
    ssize_t size = ::getxattr(from.c_str(), kAccessListAttribute, list, sizeof list);
    if (size > 0)
        ::setxattr(to.c_str(), kAccessListAttribute, list, static_cast<std::size_t>(size), 0);
}

// Copies hive's keys and values from machine.db into the empty hive file at host.
bool CopyKeys(Database& machineDb, std::int64_t hive, const fs::path& host) {
    Database file(host.string(), false);
    Transaction tx(file);
    if (!tx.Begun())
        return false;
    std::unordered_map<std::int64_t, std::int64_t> ids;
    // A parent always has a smaller id than its children, which were made after it.
    auto keys = machineDb.Prepare(
        "SELECT id, parent, name, fold, last_write FROM reg_keys WHERE hive = ? ORDER BY id");
    keys.Bind(1, hive);
    while (keys.Step()) {
        if (keys.IsNull(1)) {
            auto root = file.Prepare("UPDATE reg_keys SET last_write = ? WHERE id = ?");
            root.Bind(1, keys.Int(4)).Bind(2, kHiveRoot);
            if (!root.Run())
                return false;
            ids[keys.Int(0)] = kHiveRoot;
            continue;
        }
        auto parent = ids.find(keys.Int(1));
        if (parent == ids.end())
            return false;
        auto insert = file.Prepare(
            "INSERT INTO reg_keys (parent, name, fold, last_write) VALUES (?, ?, ?, ?)");
        insert.Bind(1, parent->second).Bind(2, keys.Text(2)).Bind(3, keys.Text(3));
        insert.Bind(4, keys.Int(4));
        if (!insert.Run())
            return false;
        ids[keys.Int(0)] = file.LastInsertRowId();
    }
    if (!keys.Ok())
        return false;
    auto values = machineDb.Prepare(
        "SELECT v.key, v.name, v.fold, v.type, v.data FROM reg_values v "
        "JOIN reg_keys k ON k.id = v.key WHERE k.hive = ? ORDER BY v.id");
    values.Bind(1, hive);
    while (values.Step()) {
        auto insert = file.Prepare(
            "INSERT INTO reg_values (key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)");
        auto data = values.Blob(4);
        insert.Bind(1, ids.at(values.Int(0))).Bind(2, values.Text(1)).Bind(3, values.Text(2));
        insert.Bind(4, values.Int(3)).BindBlob(5, data.data(), data.size());
        if (!insert.Run())
            return false;
    }
    return values.Ok() && tx.Commit();
}

// Moves one waiting hive into its file, in one transaction on machine.db: the file is complete
// before it replaces the marker, and the keys leave machine.db only once it has.
void MoveHive(Database& machineDb, std::int64_t hive, const std::string& token,
              const std::wstring& file) {
    auto host = ToHostPath(file);
    if (!host)
        return;
    Transaction tx(machineDb);
    if (!tx.Begun())
        return;
    auto waiting = machineDb.Prepare("SELECT 1 FROM reg_hives_to_move WHERE hive = ?");
    waiting.Bind(1, hive);
    if (!waiting.Step())
        return;
    std::string named;
    bool marker = false;
    DWORD status = ReadHiveToken(*host, &named, &marker);
    bool moved = status == ERROR_SUCCESS && !marker && named == token;
    if (!moved) {
        // Only the hive's own marker, or no file at all, is replaced.
        if (!(status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && named == token)))
            return;
        fs::path temporary = *host;
        temporary += ".pavrel-move";
        RemoveHiveFile(temporary);
        std::error_code ec;
        fs::create_directories(host->parent_path(), ec);
        if (CreateHiveFile(temporary, token) != ERROR_SUCCESS)
            return;
        if (!CopyKeys(machineDb, hive, temporary)) {
            RemoveHiveFile(temporary);
            return;
        }
        if (status == ERROR_SUCCESS) {
            TakeAccessOf(*host, temporary);
        } else {
            // Without a marker, the hive goes to whoever owns its folder, the profile's user.
            struct stat folder {};
            if (::geteuid() == 0 && ::stat(host->parent_path().c_str(), &folder) == 0 &&
                ::chown(temporary.c_str(), folder.st_uid, folder.st_gid) != 0) {
                RemoveHiveFile(temporary);
                return;
            }
        }
        if (::rename(temporary.c_str(), host->c_str()) != 0) {
            RemoveHiveFile(temporary);
            return;
        }
    }
    auto drop = machineDb.Prepare("DELETE FROM reg_keys WHERE hive = ?");
    drop.Bind(1, hive);
    auto done = machineDb.Prepare("DELETE FROM reg_hives_to_move WHERE hive = ?");
    done.Bind(1, hive);
    if (drop.Run() && done.Run())
        (void)tx.Commit();
}

}  // namespace

DWORD CreateHiveFile(const fs::path& host, const std::string& token) {
    // Made before the database opens it, so that it is never open to others, whatever the umask.
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : OpenError(errno);
    ::fchmod(fd, 0600);
    ::close(fd);
    bool ok = false;
    {
        Database db(host.string(), false);
        Transaction tx(db);
        if (tx.Begun() && db.Exec(HiveSchema())) {
            auto named = db.Prepare("INSERT INTO hive (id, token) VALUES (0, ?)");
            named.Bind(1, std::string_view(token));
            auto root = db.Prepare(
                "INSERT INTO reg_keys (id, parent, name, fold, last_write) "
                "VALUES (?, NULL, '', '', ?)");
            root.Bind(1, kHiveRoot).Bind(2, Now());
            ok = named.Run() && root.Run() && tx.Commit();
        }
    }
    if (!ok) {
        RemoveHiveFile(host);
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

DWORD ReadHiveToken(const fs::path& host, std::string* token, bool* marker) {
    if (Database* kept = KeptConnection(host)) {
        *marker = false;
        *token = TokenOf(*kept);
        return token->empty() ? ERROR_BADDB : ERROR_SUCCESS;
    }
    Probe probe = Probe::Marker;
    if (DWORD error = ProbeFile(host, &probe); error != ERROR_SUCCESS)
        return error;
    *marker = probe == Probe::Marker;
    if (*marker)
        return ReadMarkerToken(host, token);
    Database db(host.string(), false);
    *token = db.IsOpen() ? TokenOf(db) : std::string();
    return token->empty() ? ERROR_BADDB : ERROR_SUCCESS;
}

void RemoveHiveFile(const fs::path& host) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path path = host;
        path += suffix;
        fs::remove(path, ec);
    }
}

Database* HiveDatabase(Machine& machine, const std::wstring& file, const std::string& token,
                       DWORD* error) {
    auto& slot = Connections()[{&machine, token}];
    if (slot.db)
        return slot.db.get();
    auto host = ToHostPath(file, error);
    if (!host)
        return nullptr;
    Probe probe = Probe::Marker;
    *error = ProbeFile(*host, &probe);
    if (*error != ERROR_SUCCESS)
        return nullptr;
    if (probe == Probe::Marker) {
        // An older machine's marker whose keys have not moved yet.
        *error = ERROR_CANTREAD;
        return nullptr;
    }
    auto db = std::make_unique<Database>(host->string(), false);
    if (!db->IsOpen()) {
        *error = ERROR_CANTREAD;
        return nullptr;
    }
    if (TokenOf(*db) != token) {
        *error = ERROR_BADDB;
        return nullptr;
    }
    struct stat st {};
    if (::lstat(host->c_str(), &st) == 0) {
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
    }
    slot.host = host->string();
    slot.db = std::move(db);
    return slot.db.get();
}

void CloseHiveConnections() {
    Connections().clear();
}

void MoveWaitingHives(Machine& machine) {
    // Every registry call asks: a thread that has seen this machine through asks no further.
    thread_local unsigned t_seen = 0;
    if (t_seen == machine.Generation())
        return;
    static std::mutex mutex;
    static std::set<unsigned> done;
    Database& db = machine.Db();
    if (!db.IsOpen() || db.InTransaction())
        return;
    t_seen = machine.Generation();
    {
        std::lock_guard lock(mutex);
        if (!done.insert(machine.Generation()).second)
            return;
    }
    struct Waiting {
        std::int64_t hive;
        std::string token;
        std::wstring file;
    };
    std::vector<Waiting> waiting;
    {
        auto st = db.Prepare(
            "SELECT h.id, h.token, h.file FROM reg_hives_to_move w "
            "JOIN reg_hives h ON h.id = w.hive");
        while (st.Step())
            waiting.push_back({st.Int(0), st.Text(1), st.WText(2)});
    }
    for (const auto& hive : waiting)
        MoveHive(db, hive.hive, hive.token, hive.file);
}

}  // namespace platform::detail
