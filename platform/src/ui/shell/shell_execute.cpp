// ShellExecuteW: opening a document with the desktop's opener.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/ui/shell.h"

namespace platform {
namespace {

// The HINSTANCE results here are status codes, not handles; by ShellExecute's convention a value
// above 32 means success, which is why 42 is returned on success.
HINSTANCE Answer(int value) {
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(value));
}

// A drive letter followed by a colon, or a leading slash or backslash, counts as absolute;
// "C:a.txt" therefore counts as absolute too.
bool IsAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') ||
           (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// The opener program, looked up in PATH as a shell would.
std::optional<std::string> FindOpener() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::string folders(path);
    std::size_t start = 0;
    // The loop uses <= so that a trailing colon gives a last, empty folder. Empty entries are
    // skipped rather than meaning the current directory, so "/usr/bin::/bin" checks
    // /usr/bin/xdg-open and then /bin/xdg-open.
    while (start <= folders.size()) {
        // A missing colon gives npos, which min clamps to the string's end so that the last folder
        // is still read.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/xdg-open";
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Starts the opener without waiting for it and without leaving a child to reap: the
// intermediate child ends at once and the opener is adopted by init.
bool StartDetached(const std::string& program, const std::string& argument,
                   const std::string& directory) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(argument.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            if (!directory.empty() && chdir(directory.c_str()) != 0) {
                // This 127 is never seen: the parent waits only for the intermediate child, so
                // StartDetached's result reflects that child's exit alone.
                _exit(127);
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR directory, int show) {
    if (file == nullptr || *file == L'\0') {
        return Answer(SE_ERR_FNF);
    }
    // A null or empty verb means open; any other verb than "open", in any case, has no association
    // here.
    if (verb != nullptr && *verb != L'\0' && !EqualsNoCase(verb, L"open")) {
        return Answer(SE_ERR_NOASSOC);
    }
    std::wstring target(file);
    std::optional<std::filesystem::path> folder;
    if (directory != nullptr && *directory != L'\0') {
        folder = ToHostPath(directory);
        std::error_code error;
        if (!folder || !std::filesystem::is_directory(*folder, error)) {
            return Answer(SE_ERR_PNF);
        }
        if (!IsAbsolute(target)) {
            std::wstring base(directory);
            // The directory is known to be non-empty here. For example, directory "C:\docs" with
            // file "a.txt" becomes "C:\docs\a.txt" before it is mapped to a host path.
            if (base.back() != L'\\' && base.back() != L'/') {
                base += L'\\';
            }
            target = base + target;
        }
    }
    const std::optional<std::filesystem::path> host = ToHostPath(target);
    std::error_code error;
    if (!host || !std::filesystem::exists(*host, error)) {
        return Answer(SE_ERR_FNF);
    }
    // When PAVREL_SHELL_LOG names a file, the request is appended to it as one tab-separated line
    // instead of starting anything, and success depends only on the write.
    if (const char* log = std::getenv("PAVREL_SHELL_LOG"); log != nullptr && *log != '\0') {
        std::ofstream out(log, std::ios::app);
        out << "open\t" << host->string() << '\t' << (folder ? folder->string() : std::string())
            << '\t' << show << '\n';
        return out ? Answer(42) : Answer(SE_ERR_ACCESSDENIED);
    }
    const std::optional<std::string> opener = FindOpener();
    if (!opener) {
        return Answer(SE_ERR_NOASSOC);
    }
    // Failing to start the opener is reported as SE_ERR_OOM.
    if (!StartDetached(*opener, host->string(), folder ? folder->string() : std::string())) {
        return Answer(SE_ERR_OOM);
    }
    return Answer(42);
}

}  // namespace platform
