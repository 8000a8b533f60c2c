// A second process for the tests of what one process or user sees of another's kernel objects,
// registry keys and INI files: it runs the steps given as arguments, in order, and prints one line
// per step on standard output, so that a test can drive it and read what it saw.
//
// Each argument is a step, its fields separated by ':':
//   run-as:ACCOUNT                       create-event:NAME:manual|auto:0|1
//   open-event:NAME[:ACCESS]             set:NAME  reset:NAME  wait:NAME:MILLISECONDS
//   create-mutex:NAME:0|1                open-mutex:NAME  release-mutex:NAME
//   create-semaphore:NAME:INITIAL:MAX    open-semaphore:NAME  release-semaphore:NAME:COUNT
//   create-mapping:NAME:BYTES            open-mapping:NAME
//   write-mapping:NAME:TEXT              read-mapping:NAME
//   close:NAME
//   set-dword:KEY:NAME:VALUE             get-dword:KEY:NAME
//   write-ini:FILE:SECTION:KEY:VALUE     read-ini:FILE:SECTION:KEY
//   sql:STATEMENT                        (on machine.db; the statement holds no ':')
//   ready                                (prints "ready")
//   hold                                 (waits for a line or the end of standard input)
// Object steps print "<step> ok <last error>" or "<step> fail <last error>"; wait prints the wait's
// result; release-semaphore prints the previous count after "ok"; read-mapping the text.
// KEY is "HKCU\..." or "HKU\..."; registry steps print "<step> ok <value>" or "<step> fail
// <status>". FILE is a path below C:\ without the drive; write-ini prints "ok" or "fail <last
// error>", read-ini the text read. sql prints "sql ok <first column of the first row>" or "sql fail
// <the database's message>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace {

using namespace platform;

std::vector<std::string> Split(const std::string& step) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = step.find(':', start);
        fields.push_back(step.substr(start, colon - start));
        if (colon == std::string::npos)
            return fields;
        start = colon + 1;
    }
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Child {
  public:
    void Run(const std::vector<std::string>& f) {
        const std::string& verb = f[0];
        auto name = [&] { return FromUtf8(f.at(1)); };
        auto number = [&](std::size_t i) { return std::strtol(f.at(i).c_str(), nullptr, 0); };
        SetLastError(0);
        if (verb == "ready") {
            Say("ready");
        } else if (verb == "hold") {
            char c;
            while (::read(0, &c, 1) == 1 && c != '\n') {
            }
            Say("released");
        } else if (verb == "run-as") {
            Say(verb + (RunAsAccount(name()) ? " ok" : " fail"));
        } else if (verb == "create-event") {
            Keep(verb, f[1], CreateEventW(nullptr, f.at(2) == "manual", number(3), name().c_str()));
        } else if (verb == "open-event") {
            DWORD access = f.size() > 2 ? static_cast<DWORD>(number(2)) : EVENT_ALL_ACCESS;
            Keep(verb, f[1], OpenEventW(access, FALSE, name().c_str()));
        } else if (verb == "set") {
            Report(verb, SetEvent(m_handles[f[1]]));
        } else if (verb == "reset") {
            Report(verb, ResetEvent(m_handles[f[1]]));
        } else if (verb == "wait") {
            DWORD result = WaitForSingleObject(m_handles[f[1]], static_cast<DWORD>(number(2)));
            Say("wait " + std::to_string(result));
        } else if (verb == "create-mutex") {
            Keep(verb, f[1], CreateMutexW(nullptr, number(2), name().c_str()));
        } else if (verb == "open-mutex") {
            Keep(verb, f[1], OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name().c_str()));
        } else if (verb == "release-mutex") {
            Report(verb, ReleaseMutex(m_handles[f[1]]));
        } else if (verb == "create-semaphore") {
            Keep(verb, f[1], CreateSemaphoreW(nullptr, number(2), number(3), name().c_str()));
        } else if (verb == "open-semaphore") {
            Keep(verb, f[1], OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name().c_str()));
        } else if (verb == "release-semaphore") {
            LONG previous = -1;
            if (ReleaseSemaphore(m_handles[f[1]], number(2), &previous)) {
                Say(verb + " ok " + std::to_string(previous));
            } else {
                Report(verb, FALSE);
            }
        } else if (verb == "create-mapping") {
            Keep(verb, f[1],
                 CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    static_cast<DWORD>(number(2)), name().c_str()));
        } else if (verb == "open-mapping") {
            Keep(verb, f[1], OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name().c_str()));
        } else if (verb == "write-mapping" || verb == "read-mapping") {
            auto* view =
                static_cast<char*>(MapViewOfFile(m_handles[f[1]], FILE_MAP_ALL_ACCESS, 0, 0, 0));
            if (!view) {
                Report(verb, FALSE);
                return;
            }
            if (verb == "write-mapping") {
                std::strcpy(view, f.at(2).c_str());
                Say(verb + " ok");
            } else {
                Say(verb + " ok " + view);
            }
            UnmapViewOfFile(view);
        } else if (verb == "set-dword" || verb == "get-dword") {
            RegistryStep(verb, f);
        } else if (verb == "write-ini") {
            Report(verb,
                   WritePrivateProfileStringW(FromUtf8(f.at(2)).c_str(), FromUtf8(f.at(3)).c_str(),
                                              FromUtf8(f.at(4)).c_str(), name().c_str()));
        } else if (verb == "read-ini") {
            wchar_t text[256] = {};
            GetPrivateProfileStringW(FromUtf8(f.at(2)).c_str(), FromUtf8(f.at(3)).c_str(), L"-",
                                     text, 256, name().c_str());
            Say(verb + " " + ToUtf8(text));
        } else if (verb == "sql") {
            SqlStep(f.at(1));
        } else if (verb == "close") {
            Report(verb, CloseHandle(m_handles[f[1]]));
            m_handles.erase(f[1]);
        } else {
            Say("unknown step " + verb);
            std::exit(2);
        }
    }

  private:
    static void SqlStep(const std::string& sql) {
        std::string why;
        Machine* machine = Machine::Current(&why);
        if (!machine) {
            Say("sql fail " + why);
            return;
        }
        Database& db = machine->Db();
        Statement st = db.Prepare(sql);
        bool row = st.Step();
        if (!st.Ok()) {
            Say("sql fail " + db.LastError());
            return;
        }
        Say("sql ok" + (row ? " " + st.Text(0) : std::string()));
    }

    void RegistryStep(const std::string& verb, const std::vector<std::string>& f) {
        std::wstring path = FromUtf8(f.at(1));
        HKEY root = HKEY_CURRENT_USER;
        for (auto [prefix, key] :
             {std::pair{L"HKCU\\", HKEY_CURRENT_USER}, std::pair{L"HKU\\", HKEY_USERS}}) {
            if (path.starts_with(prefix)) {
                root = key;
                path = path.substr(std::wcslen(prefix));
            }
        }
        std::wstring value = FromUtf8(f.at(2));
        LSTATUS status = ERROR_SUCCESS;
        DWORD data = 0;
        HKEY key = nullptr;
        if (verb == "set-dword") {
            data = static_cast<DWORD>(std::strtoul(f.at(3).c_str(), nullptr, 0));
            status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
            if (status == ERROR_SUCCESS) {
                status = RegSetValueExW(key, value.c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&data), sizeof data);
            }
        } else {
            status = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key);
            DWORD size = sizeof data;
            if (status == ERROR_SUCCESS) {
                status = RegQueryValueExW(key, value.c_str(), nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&data), &size);
            }
        }
        if (key)
            RegCloseKey(key);
        Say(verb + (status == ERROR_SUCCESS ? " ok " + std::to_string(data)
                                            : " fail " + std::to_string(status)));
    }

    void Keep(const std::string& verb, const std::string& name, HANDLE handle) {
        DWORD error = GetLastError();
        if (handle)
            m_handles[name] = handle;
        Say(verb + (handle ? " ok " : " fail ") + std::to_string(error));
    }

    void Report(const std::string& verb, BOOL ok) {
        Say(verb + (ok ? " ok " : " fail ") + std::to_string(GetLastError()));
    }

    std::map<std::string, HANDLE> m_handles;
};

}  // namespace

int main(int argc, char** argv) {
    Child child;
    for (int i = 1; i < argc; ++i)
        child.Run(Split(argv[i]));
    return 0;
}
