/*
 * Keeps a table in the machine database, keyed by the upper-cased file name, that maps a module's
 * Windows file name and path to the host file that provides it. Registration normalises the path,
 * refuses the layer's own system modules and upserts the row. Lookup by name uses the same folded
 * key, and the main-module search scans every row for the host file that is the running
 * executable. Each call needs a current machine.
 */
#include "module_locations.h"

#include <system_error>

#include "module_names.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "system_modules.h"

namespace platform {

namespace {

ModuleLocation LocationFromRow(const Statement& st) {
    return {st.WText(0), st.WText(1), std::filesystem::path(st.Text(2))};
}

}  // namespace

bool RegisterModuleLocation(const std::wstring& windowsPath, const std::filesystem::path& hostFile,
                            std::string* error) {
    auto fail = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    Machine* machine = Machine::Current();
    if (!machine)
        return fail("no machine");
    auto path = NormalizeWindowsPath(windowsPath);
    std::size_t slash = path ? path->rfind(L'\\') : std::wstring::npos;
    // Refuses a path that failed to normalise or has no file name: for "C:\Tools\" the last
    // backslash is the last character, so slash + 1 equals the size.
    if (!path || slash == std::wstring::npos || slash + 1 == path->size()) {
        return fail("not a file path on the drive: " + ToUtf8(windowsPath));
    }
    std::wstring name = path->substr(slash + 1);
    if (detail::FindSystemModule(name)) {
        return fail(ToUtf8(name) + " is a system module of the layer");
    }
    if (hostFile.empty())
        return fail("no host file for " + ToUtf8(name));
    std::error_code ec;
    // An absolute host path stays valid whatever the working directory is later; on failure the
    // path is kept as given.
    auto host = std::filesystem::absolute(hostFile, ec);
    if (ec)
        host = hostFile;
    auto st = machine->Db().Prepare(
        "INSERT INTO module_locations (fold, name, windows_path, host_file) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (fold) DO UPDATE SET name = excluded.name, "
        "windows_path = excluded.windows_path, host_file = excluded.host_file");
    st.Bind(1, Upcase(name)).Bind(2, name).Bind(3, *path).Bind(4, host.lexically_normal().string());
    if (!st.Run())
        return fail("cannot record " + ToUtf8(name) + ": " + machine->Db().LastError());
    return true;
}

std::optional<ModuleLocation> FindModuleLocation(const std::wstring& name) {
    Machine* machine = Machine::Current();
    auto parsed = detail::ParseModuleName(name);
    if (!machine || !parsed)
        return std::nullopt;
    auto st = machine->Db().Prepare(
        "SELECT name, windows_path, host_file FROM module_locations WHERE fold = ?");
    st.Bind(1, Upcase(parsed->base));
    if (!st.Step())
        return std::nullopt;
    return LocationFromRow(st);
}

namespace detail {

bool IsRunningExecutable(const std::filesystem::path& hostFile) {
    std::error_code ec;
    // Compares the files themselves, so links and other spellings of the path match; any error
    // counts as not equal.
    return std::filesystem::equivalent(hostFile, "/proc/self/exe", ec);
}

std::optional<ModuleLocation> FindMainModuleLocation() {
    Machine* machine = Machine::Current();
    if (!machine)
        return std::nullopt;
    auto st = machine->Db().Prepare(
        "SELECT name, windows_path, host_file FROM module_locations ORDER BY fold");
    while (st.Step()) {
        auto location = LocationFromRow(st);
        if (IsRunningExecutable(location.hostFile))
            return location;
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace platform
