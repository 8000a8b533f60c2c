#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "machine_storage.h"
#include "platform/database.h"
#include "platform/text.h"
#include "read_cache.h"
#include "schema.h"
#include "writers_lock.h"

namespace platform {

namespace {

std::mutex g_mutex;
// Machines are never destroyed: threads keep connections keyed by them until they end.
std::map<std::string, std::unique_ptr<Machine>> g_machines;
// Machines that could not be opened, kept for the same reason.
std::vector<std::unique_ptr<Machine>> g_failed;
Machine* g_current = nullptr;
unsigned g_generation = 0;

// The database cannot be changed where its folder cannot be written (its journal lives beside
// it), and says so only vaguely: a folder or file that cannot be written is named as the cause.
std::string UnwritableCause(const std::filesystem::path& folder, const std::string& why) {
    for (const auto& part : {folder, folder / "machine.db"}) {
        if (::access(part.c_str(), W_OK) != 0)
            return "cannot be written: " + part.string() + ": " + std::strerror(errno);
    }
    return why;
}

// What is wrong with a machine.db that SQLite would take as it stands: an empty file would become
// a new database, and a file of another kind gets a vague answer. Empty when the file begins as a
// database does (or cannot be read, which the open reports).
std::string DamagedHeader(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? "it is a link, not a file" : "";
    // The header's first 16 bytes and the page size after them.
    constexpr char kMagic[] = "SQLite format 3";
    char header[100] = {};
    ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (got == 0)
        return "the file is empty";
    if (got < static_cast<ssize_t>(sizeof header))
        return "the file is " + std::to_string(got) + " bytes long, shorter than a database header";
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return "the file does not begin with a database header";
    return "";
}

// The checks of an opened machine.db that tell a damaged file from a machine: SQLite's own quick
// check of its pages and the settings that every machine has had from the first schema on.
std::string DamagedContent(Machine& machine) {
    Database& db = machine.Db();
    {
        auto check = db.Prepare("PRAGMA quick_check(1)");
        if (!check.Step())
            return "the quick check cannot run: " + db.LastError();
        if (std::string answer = check.Text(0); answer != "ok")
            return "the quick check found: " + answer;
    }
    for (const char* key : {"service_uid", "os"}) {
        auto st = db.Prepare("SELECT value FROM settings WHERE key = ?");
        st.Bind(1, std::string_view(key));
        if (!st.Step())
            return "the setting \"" + std::string(key) + "\" is missing";
    }
    if (machine.SettingInt("service_uid", -1) < 0)
        return "the setting \"service_uid\" is no uid";
    return "";
}

// A link or other non-file in the place of the database's journal or shared memory, left from a
// time when other users could write the folder: SQLite never follows it, so it only keeps the
// machine from opening. Where this process owns the folder it takes it away.
void RemovePlantedCompanions(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || (::geteuid() != 0 && st.st_uid != ::geteuid()))
        return;
    for (const char* name : {"machine.db-wal", "machine.db-shm"}) {
        std::filesystem::path path = folder / name;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    // No writer uses a lock file that is not the machine's, so none loses his lock with it.
    detail::RemoveUntrustedWritersLock(folder / "machine.db");
}

bool OpenFolder(const std::filesystem::path& folder, Machine** out, std::string* error) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    if (ec)
        absolute = folder;
    auto key = absolute.lexically_normal().string();
    auto it = g_machines.find(key);
    if (it != g_machines.end()) {
        *out = it->second.get();
        return true;
    }
    if (!std::filesystem::is_regular_file(absolute / "machine.db", ec)) {
        if (error) {
            *error = "machine folder " + absolute.string() + " holds no machine.db" +
                     (std::filesystem::exists(absolute, ec) ? "" : " (the folder does not exist)");
        }
        return false;
    }
    const std::filesystem::path file = absolute / "machine.db";
    if (std::string damage = DamagedHeader(file); !damage.empty()) {
        if (error)
            *error = "machine folder " + absolute.string() + ": machine.db is damaged: " + damage;
        return false;
    }
    RemovePlantedCompanions(absolute);
    auto machine = std::make_unique<Machine>(absolute, ++g_generation);
    std::string why;
    bool ok = detail::UpgradeSchema(machine->Db(), &why);
    if (!ok) {
        if (error) {
            // SQLite's own words name a damaged file already.
            *error =
                why.find("is damaged: ") != std::string::npos
                    ? "machine folder " + absolute.string() + ": " + why
                    : "machine folder " + absolute.string() + " " + UnwritableCause(absolute, why);
        }
    } else if (std::string damage = DamagedContent(*machine); !damage.empty()) {
        ok = false;
        if (error)
            *error = "machine folder " + absolute.string() + ": machine.db is damaged: " + damage;
    }
    if (!ok) {
        // Kept, so that no later machine gets its address and with it this thread's connection.
        g_failed.push_back(std::move(machine));
        return false;
    }
    *out = machine.get();
    g_machines.emplace(key, std::move(machine));
    return true;
}

// The settings read so far, while the database is unchanged (see read_cache.h).
struct SettingAnswers {
    std::map<std::string, std::optional<std::wstring>> byKey;
};

struct ThreadConnections {
    std::map<const Machine*, std::unique_ptr<Database>> byMachine;
};

}  // namespace

Machine::Machine(std::filesystem::path folder, unsigned generation)
    : m_folder(std::move(folder)),
      m_driveRoot(m_folder / "drive" / "c"),
      m_runFolder(m_folder / "run"),
      m_generation(generation) {}

Machine* Machine::Current(std::string* whyNot) {
    std::lock_guard lock(g_mutex);
    if (g_current)
        return g_current;
    const char* env = std::getenv("PAVREL_MACHINE");
    if (!env || !*env) {
        if (whyNot)
            *whyNot = "no machine: PAVREL_MACHINE is not set";
        return nullptr;
    }
    Machine* machine = nullptr;
    if (!OpenFolder(env, &machine, whyNot))
        return nullptr;
    g_current = machine;
    return g_current;
}

bool UseMachine(const std::filesystem::path& folder, std::string* error) {
    std::lock_guard lock(g_mutex);
    Machine* machine = nullptr;
    if (!OpenFolder(folder, &machine, error))
        return false;
    g_current = machine;
    return true;
}

Database& Machine::Db() {
    thread_local ThreadConnections connections;
    auto& db = connections.byMachine[this];
    if (!db)
        db = std::make_unique<Database>(DatabasePath().string(), false);
    return *db;
}

std::wstring Machine::Setting(const std::string& key, const std::wstring& fallback) {
    Database& db = Db();
    // Outside a snapshot the check reads the data version of that moment; what is read after it
    // is as new at least, so a kept answer is never older than its check.
    detail::ReadCacheScope cache(db);
    auto value = detail::Remembered(db, &SettingAnswers::byKey, key, [&] {
        auto st = db.Prepare("SELECT value FROM settings WHERE key = ?");
        st.Bind(1, key);
        return st.Step() ? std::optional<std::wstring>(st.WText(0)) : std::nullopt;
    });
    return value.value_or(fallback);
}

long long Machine::SettingInt(const std::string& key, long long fallback) {
    std::wstring text = Setting(key);
    if (text.empty())
        return fallback;
    try {
        return std::stoll(text);
    } catch (...) {
        return fallback;
    }
}

bool Machine::SetSetting(const std::string& key, const std::wstring& value) {
    auto st = Db().Prepare(
        "INSERT INTO settings (key, value) VALUES (?, ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    return st.Bind(1, key).Bind(2, value).Run();
}

namespace detail {

// Creates the folders and the empty database of a new machine; the accounts and the registry are
// filled in by CreateMachine.
bool CreateMachineStorage(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::wstring>>& settings,
                          std::string* error) {
    std::error_code ec;
    if (std::filesystem::exists(folder / "machine.db", ec)) {
        if (error)
            *error = "machine folder " + folder.string() + " already holds a machine";
        return false;
    }
    for (auto sub : {"drive/c", "run"}) {
        std::filesystem::create_directories(folder / sub, ec);
        if (ec) {
            if (error)
                *error = "cannot create " + (folder / sub).string() + ": " + ec.message();
            return false;
        }
    }
    // The machine's namespace of kernel objects is the service's and the administrators' (the
    // service gives it its list when it starts); every other user keeps a namespace of its own
    // below "sessions", which is shared like a temporary folder.
    for (auto [sub, mode] : {std::pair{"run/objects", 0755}, std::pair{"run/sessions", 01777}}) {
        std::filesystem::path path = folder / sub;
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 ||
            ::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
            if (error)
                *error = "cannot create " + path.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    Database db((folder / "machine.db").string());
    if (!db.IsOpen()) {
        if (error)
            *error = "cannot create " + (folder / "machine.db").string() + ": " + db.LastError();
        return false;
    }
    Transaction tx(db);
    std::string why;
    if (!db.Exec(SchemaSql()) || !db.Exec("PRAGMA user_version = 1")) {
        if (error)
            *error = "cannot create the schema in " + folder.string() + ": " + db.LastError();
        return false;
    }
    for (const auto& [key, value] : settings) {
        auto st = db.Prepare("INSERT INTO settings (key, value) VALUES (?, ?)");
        if (!st.Bind(1, key).Bind(2, value).Run()) {
            if (error)
                *error = "cannot create the settings in " + folder.string() + ": " + db.LastError();
            return false;
        }
    }
    if (!UpgradeSchema(db, &why) || !tx.Commit()) {
        if (error) {
            *error = "cannot create the schema in " + folder.string() + ": " +
                     (why.empty() ? db.LastError() : why);
        }
        return false;
    }
    return true;
}

}  // namespace detail

}  // namespace platform
