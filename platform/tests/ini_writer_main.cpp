// A writer of INI files that the profile tests start, kill and race against each other.
//
//   platform_ini_writer blob <ini path> <ready fd>
//       Writes [Data] Blob = "<n>:<length>:<length letters>:<n>" with n counting on from the
//       stored value, over and over; after the first write it sends one byte to <ready fd>.
//   platform_ini_writer increment <ini path> <section> <key> <count>
//       Adds 1 to the key's value, count times.
//   platform_ini_writer group <ini path> <ready fd>
//       Rewrites [List] Scheme<j> = n and SchemeName<j> = "Name n" for j below 10, then
//       Number = n, in one group of writes each time, with n counting on from the stored Number;
//       after the first group it sends one byte to <ready fd>.
//
// The machine comes from PAVREL_MACHINE. The writer ends itself after a bounded number of writes,
// so that it can never outlive a test that failed to kill it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/profile.h"
#include "platform/text.h"

namespace {

constexpr int kMaxWrites = 100000;

// Tells the test that the first write is done.
bool SignalReady(int readyFd) {
    if (readyFd < 0)
        return true;
    char ready = 1;
    bool sent = ::write(readyFd, &ready, 1) == 1;
    ::close(readyFd);
    return sent;
}

int WriteBlobs(const std::wstring& path, int readyFd) {
    using namespace platform;
    unsigned n = GetPrivateProfileIntW(L"Data", L"Blob", 0, path.c_str());
    for (int i = 0; i < kMaxWrites; ++i) {
        ++n;
        // Large values of changing length, so that a torn file could not pass for a whole one.
        std::size_t length = 20000 + (n * 7919u) % 20000;
        std::wstring value = std::to_wstring(n) + L":" + std::to_wstring(length) + L":" +
                             std::wstring(length, static_cast<wchar_t>(L'A' + n % 26)) + L":" +
                             std::to_wstring(n);
        if (!WritePrivateProfileStringW(L"Data", L"Blob", value.c_str(), path.c_str())) {
            std::fprintf(stderr, "write %u failed: %u\n", n, GetLastError());
            return 1;
        }
        if (i == 0 && !SignalReady(readyFd))
            return 1;
    }
    return 0;
}

int Increment(const std::wstring& path, const std::wstring& section, const std::wstring& key,
              int count) {
    using namespace platform;
    for (int i = 0; i < count; ++i) {
        UINT value = GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, path.c_str());
        std::wstring text = std::to_wstring(value + 1);
        if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), text.c_str(), path.c_str())) {
            std::fprintf(stderr, "increment failed: %u\n", GetLastError());
            return 1;
        }
    }
    return 0;
}

int WriteGroups(const std::wstring& path, int readyFd) {
    using namespace platform;
    unsigned n = GetPrivateProfileIntW(L"List", L"Number", 0, path.c_str());
    for (int i = 0; i < kMaxWrites / 20; ++i) {
        ++n;
        ProfileWriteGroup group;
        for (int j = 0; j < 10; ++j) {
            std::wstring id = std::to_wstring(n), name = L"Name " + id;
            std::wstring slot = std::to_wstring(j);
            if (!WritePrivateProfileStringW(L"List", (L"Scheme" + slot).c_str(), id.c_str(),
                                            path.c_str()) ||
                !WritePrivateProfileStringW(L"List", (L"SchemeName" + slot).c_str(), name.c_str(),
                                            path.c_str())) {
                std::fprintf(stderr, "write %u failed: %u\n", n, GetLastError());
                return 1;
            }
        }
        WritePrivateProfileStringW(L"List", L"Number", std::to_wstring(n).c_str(), path.c_str());
        if (DWORD error = group.Commit()) {
            std::fprintf(stderr, "group %u failed: %u\n", n, error);
            return 1;
        }
        if (i == 0 && !SignalReady(readyFd))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "blob" && argc == 4) {
        return WriteBlobs(platform::FromUtf8(argv[2]), std::atoi(argv[3]));
    }
    if (mode == "group" && argc == 4) {
        return WriteGroups(platform::FromUtf8(argv[2]), std::atoi(argv[3]));
    }
    if (mode == "increment" && argc == 6) {
        return Increment(platform::FromUtf8(argv[2]), platform::FromUtf8(argv[3]),
                         platform::FromUtf8(argv[4]), std::atoi(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: platform_ini_writer blob <ini> <ready fd>\n"
                 "       platform_ini_writer increment <ini> <section> <key> <count>\n"
                 "       platform_ini_writer group <ini> <ready fd>\n");
    return 2;
}
