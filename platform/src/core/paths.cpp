#include "platform/paths.h"

#include <system_error>
#include <vector>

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
    Machine* machine = Machine::Current();
    if (!machine) {
        if (error)
            *error = ERROR_NOT_READY;
        return std::nullopt;
    }
    auto parts = SplitComponents(windowsPath, error);
    if (!parts)
        return std::nullopt;
    std::filesystem::path host = machine->DriveRoot();
    bool existing = true;
    std::error_code ec;
    for (const auto& part : *parts) {
        std::string exact = ToUtf8(part);
        if (existing && !std::filesystem::exists(host / exact, ec)) {
            // Find the entry whose name matches without regard to case.
            std::optional<std::string> match;
            if (std::filesystem::is_directory(host, ec)) {
                for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
                    auto name = entry.path().filename().string();
                    if (EqualsNoCase(FromUtf8(name), part)) {
                        match = name;
                        break;
                    }
                }
            }
            if (match) {
                exact = *match;
            } else {
                existing = false;
            }
        }
        host /= exact;
    }
    return host;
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
