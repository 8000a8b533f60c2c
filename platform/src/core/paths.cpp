#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_identity.h"
#include "host_file.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsInvalidNameChar(wchar_t c) {
    return c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
           c == L'*';
}

// The components below C:\ of a Windows path, with "." and ".." applied.
std::optional<std::vector<std::wstring>> SplitComponents(const std::wstring& input, DWORD* error) {
    auto fail = [&](DWORD code) -> std::optional<std::vector<std::wstring>> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    std::wstring path = input;
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    if (path.find(L'\0') != std::wstring::npos)
        return fail(ERROR_INVALID_NAME);
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        // UNC shares and device paths are not files on the drive.
        return fail(ERROR_BAD_PATHNAME);
    }
    std::size_t pos = 0;
    if (path.size() >= 2 && path[1] == L':') {
        if (UpcaseChar(path[0]) != L'C')
            return fail(ERROR_PATH_NOT_FOUND);
        pos = 2;
    }
    std::vector<std::wstring> parts;
    while (pos <= path.size()) {
        std::size_t end = path.find(L'\\', pos);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            if (parts.empty())
                return fail(ERROR_BAD_PATHNAME);
            parts.pop_back();
            continue;
        }
        for (wchar_t c : part) {
            if (IsInvalidNameChar(c))
                return fail(ERROR_INVALID_NAME);
        }
        // Windows drops trailing dots and blanks from a name.
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (part.empty())
            return fail(ERROR_INVALID_NAME);
        parts.push_back(part);
    }
    return parts;
}

// The names in a folder, for finding one without regard to case.
struct Listing {
    detail::FileIdentity identity;
    std::unordered_set<std::string> names;
    // The upper-cased name of each entry, with the first entry the folder lists under it.
    std::unordered_map<std::wstring, std::string> byFolded;
};

// Listings kept while their folder's identity stays, so that a path with a name in another case
// does not list its folders on every call. Adding, removing or renaming an entry changes the
// folder's modification and change times.
struct Listings {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> byFolder;
};

// More folders than the system's paths pass through; past it, the kept listings are forgotten.
constexpr std::size_t kMaxKeptListings = 256;

Listings& KeptListings() {
    // Never destroyed: static destructors may still resolve paths.
    static auto* listings = new Listings;
    return *listings;
}

std::shared_ptr<const Listing> ListFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    const auto identity = detail::IdentityOf(st);
    auto& kept = KeptListings();
    {
        std::lock_guard lock(kept.mutex);
        auto it = kept.byFolder.find(folder.native());
        if (it != kept.byFolder.end() && it->second->identity == identity)
            return it->second;
    }
    auto listing = std::make_shared<Listing>();
    listing->identity = identity;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            listing->byFolded.emplace(Upcase(FromUtf8(name)), name);
            listing->names.insert(std::move(name));
        }
        ::closedir(dir);
    }
    // A folder changed within the last tick may change again without its times showing it.
    if (detail::Settled(identity)) {
        std::lock_guard lock(kept.mutex);
        if (kept.byFolder.size() >= kMaxKeptListings)
            kept.byFolder.clear();
        kept.byFolder[folder.native()] = listing;
    }
    return listing;
}

// A path that needed the folders' listings, kept with the folders it depends on.
struct Resolution {
    struct Folder {
        std::filesystem::path host;
        detail::FileIdentity identity;
    };
    std::vector<Folder> folders;
    std::filesystem::path host;
    // The last name matched an entry: the answer also needs that entry to be there still.
    bool lastFound = false;
};

struct Resolutions {
    std::mutex mutex;
    // By drive root and the path's names as given.
    std::unordered_map<std::string,
                       std::unordered_map<std::wstring, std::shared_ptr<const Resolution>>>
        byDrive;
};

constexpr std::size_t kMaxKeptResolutions = 1024;

Resolutions& KeptResolutions() {
    // Never destroyed: static destructors may still resolve paths.
    static auto* resolutions = new Resolutions;
    return *resolutions;
}

// The kept answer for the names, while every folder it depends on is as it was.
std::optional<detail::HostFile> KeptResolution(const std::filesystem::path& drive,
                                               const std::wstring& key) {
    std::shared_ptr<const Resolution> resolution;
    {
        auto& kept = KeptResolutions();
        std::lock_guard lock(kept.mutex);
        auto byKey = kept.byDrive.find(drive.native());
        if (byKey == kept.byDrive.end())
            return std::nullopt;
        auto it = byKey->second.find(key);
        if (it == byKey->second.end())
            return std::nullopt;
        resolution = it->second;
    }
    for (const auto& folder : resolution->folders) {
        struct stat st {};
        if (::stat(folder.host.c_str(), &st) != 0 || detail::IdentityOf(st) != folder.identity)
            return std::nullopt;
    }
    detail::HostFile file{resolution->host, std::nullopt};
    if (resolution->lastFound) {
        // Reached by its host path, the entry shows that every name above it that was found as
        // spelled is still there.
        struct stat st {};
        if (::stat(file.path.c_str(), &st) != 0)
            return std::nullopt;
        file.status = st;
    }
    return file;
}

void KeepResolution(const std::filesystem::path& drive, const std::wstring& key,
                    Resolution resolution) {
    auto& kept = KeptResolutions();
    std::lock_guard lock(kept.mutex);
    auto& byKey = kept.byDrive[drive.native()];
    if (byKey.size() >= kMaxKeptResolutions)
        byKey.clear();
    byKey[key] = std::make_shared<const Resolution>(std::move(resolution));
}

// A Windows path taken apart: its names, the names joined as given (the key of the kept
// resolutions) and the host path spelled as given. It follows from the text and the drive alone.
struct Spelling {
    std::vector<std::wstring> parts;
    std::wstring key;
    std::string spelled;
};

// Spellings kept per thread by the text as given, since the same few paths come again and again.
constexpr std::size_t kMaxKeptSpellings = 256;

std::shared_ptr<const Spelling> Spell(const Machine& machine, const std::wstring& windowsPath,
                                      DWORD* error) {
    struct Kept {
        const Machine* machine = nullptr;
        std::unordered_map<std::wstring, std::shared_ptr<const Spelling>> byText;
    };
    thread_local Kept kept;
    if (kept.machine != &machine) {
        kept.byText.clear();
        kept.machine = &machine;
    }
    auto it = kept.byText.find(windowsPath);
    if (it != kept.byText.end())
        return it->second;
    auto parts = SplitComponents(windowsPath, error);
    if (!parts)
        return nullptr;
    auto spelling = std::make_shared<Spelling>();
    spelling->spelled = machine.DriveRoot().native();
    for (const auto& part : *parts) {
        spelling->key += L'\\';
        spelling->key += part;
        spelling->spelled += '/';
        spelling->spelled += ToUtf8(part);
    }
    spelling->parts = std::move(*parts);
    if (kept.byText.size() >= kMaxKeptSpellings)
        kept.byText.clear();
    kept.byText.emplace(windowsPath, spelling);
    return spelling;
}

}  // namespace

std::optional<std::wstring> NormalizeWindowsPath(const std::wstring& windowsPath, DWORD* error) {
    auto parts = SplitComponents(windowsPath, error);
    if (!parts)
        return std::nullopt;
    std::wstring out = L"C:";
    for (const auto& p : *parts)
        out += L"\\" + p;
    if (parts->empty())
        out += L"\\";
    return out;
}

std::optional<std::filesystem::path> ToHostPath(const std::wstring& windowsPath, DWORD* error) {
    auto file = detail::LookUpHostFile(windowsPath, error);
    if (!file)
        return std::nullopt;
    return std::move(file->path);
}

std::optional<detail::HostFile> detail::LookUpHostFile(const std::wstring& windowsPath,
                                                       DWORD* error) {
    Machine* machine = Machine::Current();
    if (!machine) {
        if (error)
            *error = ERROR_NOT_READY;
        return std::nullopt;
    }
    auto spelling = Spell(*machine, windowsPath, error);
    if (!spelling)
        return std::nullopt;
    const auto* parts = &spelling->parts;
    const std::wstring& key = spelling->key;
    if (auto kept = KeptResolution(machine->DriveRoot(), key))
        return kept;
    // Most paths are spelled as they are on the drive: one stat finds them.
    struct stat st {};
    if (::stat(spelling->spelled.c_str(), &st) == 0)
        return HostFile{std::filesystem::path(spelling->spelled), st};
    std::filesystem::path host = machine->DriveRoot();
    // Otherwise each name is the entry so spelled, or else the first that matches it without
    // regard to case; from the first name that matches nothing on, the names stay as they are.
    //
    // The answer depends on a folder's other entries only where a name was matched in another
    // case or matched nothing: an entry spelled as given, made later, would win there. A name
    // found as spelled stays the answer for as long as its entry exists, and the last entry,
    // reached by its host path, shows that every entry above it is still there. So the kept
    // answer watches those folders and, when the last name was found, its entry.
    Resolution resolution;
    bool existing = true;
    bool settled = true;
    for (const auto& part : *parts) {
        std::string exact = ToUtf8(part);
        if (existing) {
            auto listing = ListFolder(host);
            if (!listing) {
                existing = false;
                settled = false;
            } else {
                settled = settled && detail::Settled(listing->identity);
                if (!listing->names.contains(exact)) {
                    resolution.folders.push_back({host, listing->identity});
                    auto match = listing->byFolded.find(Upcase(part));
                    if (match != listing->byFolded.end())
                        exact = match->second;
                    else
                        existing = false;
                }
            }
        }
        host /= exact;
    }
    if (settled && !resolution.folders.empty()) {
        resolution.host = host;
        // Still existing after the last name: every name matched an entry.
        resolution.lastFound = existing;
        KeepResolution(machine->DriveRoot(), key, std::move(resolution));
    }
    return HostFile{host, std::nullopt};
}

std::optional<std::wstring> ToWindowsPath(const std::filesystem::path& hostPath) {
    Machine* machine = Machine::Current();
    if (!machine)
        return std::nullopt;
    auto root = machine->DriveRoot().lexically_normal();
    auto path = hostPath.lexically_normal();
    auto rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    std::wstring out = L"C:";
    if (rel == ".")
        return out + L"\\";
    for (const auto& part : rel)
        out += L"\\" + FromUtf8(part.string());
    return out;
}

}  // namespace platform
