// pavrel-machine: creates and changes simulated machines, for people and tests.
//
//   pavrel-machine [--machine DIR] COMMAND [ARGUMENTS]
//
// The machine folder comes from --machine or PAVREL_MACHINE. Each command parses and checks all of
// its arguments before it changes anything, so a bad argument (exit status 2) leaves the machine as
// it was; a command that cannot be carried out exits with 1. Commands run as the service account,
// which only the machine's owner may do; the read-only ones also work for other users.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pavlib_install/installer.h"
#include "platform/accounts.h"
#include "platform/device_tree.h"
#include "platform/embedded_controller.h"
#include "platform/graphics_driver.h"
#include "platform/hardware.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/notebook_presets.h"
#include "platform/power_status.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

using namespace platform;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// A bad command line: reported with the command's usage, exit status 2.
struct UsageError {
    std::string message;
};

// The arguments of one command: options are taken out by name, the rest are positional.
class Arguments {
  public:
    // The arguments are copied into strings, so options can be erased as they are taken.
    explicit Arguments(std::span<char* const> args) : m_args(args.begin(), args.end()) {}

    // Only the first match is removed. A repeated flag stays behind and Positional later refuses
    // it as an unknown option.
    bool Flag(std::string_view name) {
        for (auto it = m_args.begin(); it != m_args.end(); ++it) {
            if (*it == name) {
                m_args.erase(it);
                return true;
            }
        }
        return false;
    }

    // The argument after the name is taken as the value whatever it is, so "--name --os" gives
    // "--os". Only the first use is taken, so a second use of the same option stays behind and
    // Positional refuses it, and a name given as the last argument is a usage error.
    std::optional<std::string> Option(std::string_view name) {
        for (auto it = m_args.begin(); it != m_args.end(); ++it) {
            if (*it != name)
                continue;
            if (it + 1 == m_args.end())
                throw UsageError{std::string(name) + " needs a value"};
            std::string value = *(it + 1);
            m_args.erase(it, it + 2);
            return value;
        }
        return std::nullopt;
    }

    // The first argument (a command's own sub-command), if any.
    std::optional<std::string> TakeFirst() {
        // No arguments left gives none, which callers such as Reg and Graphics treat as a missing
        // sub-command.
        if (m_args.empty())
            return std::nullopt;
        std::string first = m_args.front();
        m_args.erase(m_args.begin());
        return first;
    }

    // The positional arguments once every option has been taken; an unknown option or a wrong
    // number of them is a usage error.
    std::vector<std::string> Positional(std::size_t count) {
        // Any argument still left that is longer than one character and starts with "-" is an
        // option no step took. A lone "-" counts as positional.
        for (const auto& arg : m_args) {
            if (arg.size() > 1 && arg.starts_with("-"))
                throw UsageError{"unknown option " + arg};
        }
        if (m_args.size() < count)
            throw UsageError{"missing argument"};
        if (m_args.size() > count)
            throw UsageError{"unexpected argument " + m_args[count]};
        // Options must be taken before this call, or they are reported as unknown; both too few
        // and too many arguments are refused.
        return m_args;
    }

  private:
    std::vector<std::string> m_args;
};

// Decimal, or hexadecimal after 0x or 0X: "0x10" is parsed as 10 in base 16 and gives 16. The
// whole text must be consumed, so "12x" is refused.
std::uint32_t ParseNumber(const std::string& text, const char* what, bool allowNegative = false) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        begin += 2;
        base = 16;
    }
    long long value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, base);
    // Values reach up to 0xFFFFFFFF. With allowNegative they go down to -2147483648 and come back
    // as their 32-bit pattern, so -1 returns 4294967295.
    bool fits = value >= (allowNegative ? -2147483648LL : 0) && value <= 0xFFFFFFFFLL;
    if (text.empty() || ec != std::errc() || ptr != end || !fits) {
        throw UsageError{std::string(what) + " must be a number, not \"" + text + "\""};
    }
    return static_cast<std::uint32_t>(value);
}

void Print(const std::wstring& text) {
    std::fputs((ToUtf8(text) + "\n").c_str(), stdout);
}
void Print(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
}

// Reports the message on standard error and gives status 1, so a command can return Fail(why)
// directly.
int Fail(const std::string& message) {
    std::fprintf(stderr, "pavrel-machine: %s\n", message.c_str());
    return kFailed;
}

struct Context {
    std::filesystem::path folder;
};

// ---- machine and accounts --------------------------------------------------------------------

int Init(Arguments& args, const Context& context) {
    // The options are parsed and checked before CreateMachine runs, so a bad value leaves the
    // folder untouched.
    MachineOptions options;
    if (auto os = args.Option("--os")) {
        if (*os == "xp") {
            options.os = WindowsVersion::Xp;
        } else if (*os == "vista") {
            options.os = WindowsVersion::Vista;
        } else if (*os == "7") {
            options.os = WindowsVersion::Seven;
        } else {
            throw UsageError{"--os is xp, vista or 7, not \"" + *os + "\""};
        }
    }
    if (auto codePage = args.Option("--codepage")) {
        options.codePage = ParseNumber(*codePage, "--codepage");
    }
    if (auto name = args.Option("--name"))
        options.name = FromUtf8(*name);
    // No positional argument is allowed, and this call also refuses any option the steps above did
    // not take.
    args.Positional(0);
    std::string why;
    // A refusal here is a usage error with status 2, raised before anything is created.
    if (!machine_admin::CheckMachineOptions(options, &why))
        throw UsageError{why};
    // The service uid recorded for the new machine is that of the user who runs init.
    options.serviceUid = static_cast<unsigned>(::getuid());
    if (!CreateMachine(context.folder, options, &why))
        return Fail(why);
    Print("created machine " + context.folder.string());
    return kOk;
}

int UserAdd(Arguments& args, const Context&) {
    AccountKind kind = args.Flag("--admin") ? AccountKind::Administrator : AccountKind::Limited;
    std::optional<unsigned> uid;
    if (auto text = args.Option("--uid"))
        uid = ParseNumber(*text, "--uid");
    // Runs after --admin and --uid are taken, so exactly one name must remain.
    std::wstring name = FromUtf8(args.Positional(1)[0]);
    std::string why;
    if (machine_admin::AddAccount(name, kind, uid, &why) != ERROR_SUCCESS)
        return Fail(why);
    // The SID is looked up after the account is added; if the account is not found, an empty SID
    // is printed.
    auto account = FindAccountByName(name);
    Print(L"added " + name + L" (" + (account ? account->sid : L"") + L")");
    return kOk;
}

int LogonOrOff(Arguments& args, bool logon) {
    std::wstring name = FromUtf8(args.Positional(1)[0]);
    std::string why;
    // Logon and logoff differ only in the call made and the word printed.
    DWORD status = logon ? machine_admin::Logon(name, &why) : machine_admin::Logoff(name, &why);
    if (status != ERROR_SUCCESS)
        return Fail(why);
    Print((logon ? L"logged on " : L"logged off ") + name);
    return kOk;
}

int Logon(Arguments& args, const Context&) {
    return LogonOrOff(args, true);
}
int Logoff(Arguments& args, const Context&) {
    return LogonOrOff(args, false);
}

// Limited, and any kind not listed, print as limited.
const char* KindName(AccountKind kind) {
    switch (kind) {
        case AccountKind::Administrator:
            return "admin";
        case AccountKind::Service:
            return "service";
        case AccountKind::Limited:
        default:
            return "limited";
    }
}

std::vector<std::wstring> Subkeys(HKEY key) {
    std::vector<std::wstring> names;
    // Enumerates by index from 0 until RegEnumKeyExW answers anything but success; length comes
    // back without the terminator.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

int Show(Arguments& args, const Context& context) {
    args.Positional(0);
    Machine* machine = Machine::Current();
    // The size field must be set before GetVersionExW fills the structure.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    Print("machine    " + context.folder.string());
    Print(L"name       " + machine->Setting("name"));
    Print(L"os         " + machine->Setting("os") + L" (" +
          std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion) +
          L"." + std::to_wstring(version.dwBuildNumber) + L" " + version.szCSDVersion + L")");
    Print(L"code page  " + machine->Setting("codepage"));
    Print(L"machine SID " + machine_admin::MachineSid());
    Print("accounts");
    // Columns are padded to fixed widths; an account without a uid shows "-".
    for (const auto& account : machine_admin::ListAccounts()) {
        char line[512];
        std::snprintf(line, sizeof line, "  %-20s %-8s uid %-6s %-10s %s",
                      ToUtf8(account.name).c_str(), KindName(account.kind),
                      account.uid ? std::to_string(*account.uid).c_str() : "-",
                      account.loggedOn ? "logged on" : "logged off", ToUtf8(account.sid).c_str());
        Print(std::string(line));
    }
    Print("hives under HKEY_USERS");
    for (const auto& name : Subkeys(HKEY_USERS))
        Print(L"  " + name);
    for (const auto& line : notebook::DescribePowerState())
        Print(line);
    for (const auto& line : graphics::DescribeGraphicsDriver())
        Print(line);
    for (const auto& line : notebook::DescribeHardware())
        Print(line);
    for (const auto& line : notebook::DescribeEmbeddedController())
        Print(line);
    for (const auto& line : notebook::DescribeDevices())
        Print(line);
    for (const auto& line : notebook::DescribeAdapters())
        Print(line);
    return kOk;
}

// ---- registry --------------------------------------------------------------------------------

struct KeyPath {
    HKEY root;
    std::wstring rootName;
    std::wstring subKey;
};

// Forward slashes become backslashes, the part before the first backslash names the root in short
// or long form with case ignored, and trailing backslashes are dropped: "hklm/Software/" gives
// HKEY_LOCAL_MACHINE with the subkey "Software".
KeyPath ParseKey(const std::string& text) {
    std::wstring path = FromUtf8(text);
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    auto slash = path.find(L'\\');
    std::wstring root = path.substr(0, slash);
    // Text with no backslash is all root, with an empty subkey.
    std::wstring sub = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
    const std::tuple<const wchar_t*, const wchar_t*, HKEY> roots[] = {
        {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKU", L"HKEY_USERS", HKEY_USERS},
        {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    };
    for (const auto& [shortName, longName, key] : roots) {
        if (EqualsNoCase(root, shortName) || EqualsNoCase(root, longName)) {
            while (!sub.empty() && sub.back() == L'\\')
                sub.pop_back();
            // The long root name is kept for messages, whichever form was typed.
            return {key, longName, sub};
        }
    }
    throw UsageError{"a key starts with HKLM, HKU, HKCU or HKCR, not \"" + text + "\""};
}

std::wstring FullName(const KeyPath& key) {
    return key.subKey.empty() ? key.rootName : key.rootName + L"\\" + key.subKey;
}

// Types other than the six listed print as REG_NONE.
const wchar_t* TypeName(DWORD type) {
    switch (type) {
        case REG_SZ:
            return L"REG_SZ";
        case REG_EXPAND_SZ:
            return L"REG_EXPAND_SZ";
        case REG_BINARY:
            return L"REG_BINARY";
        case REG_DWORD:
            return L"REG_DWORD";
        case REG_MULTI_SZ:
            return L"REG_MULTI_SZ";
        case REG_QWORD:
            return L"REG_QWORD";
        default:
            return L"REG_NONE";
    }
}

// A value's data as text: strings as they are, numbers in decimal, bytes in hexadecimal.
std::wstring DataText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ: {
            // The text takes whole wchar_t units of the buffer and ends at the first terminator,
            // or at the double terminator of a multi-string, whose inner terminators then become
            // newlines: "a\0b\0\0" prints "a" and "b" on two lines.
            std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                              data.size() / sizeof(wchar_t));
            text = text.substr(0, text.find(type == REG_MULTI_SZ ? std::wstring(2, L'\0')
                                                                 : std::wstring(1, L'\0')));
            if (type == REG_MULTI_SZ) {
                for (auto& c : text) {
                    if (c == L'\0')
                        c = L'\n';
                }
            }
            return text;
        }
        case REG_DWORD:
            // A DWORD is shown in decimal only when exactly 4 bytes came back; any other size
            // falls through to the hexadecimal dump, and a QWORD likewise needs 8 bytes.
            if (size == 4) {
                DWORD value;
                std::memcpy(&value, data.data(), 4);
                return std::to_wstring(value);
            }
            break;
        case REG_QWORD:
            if (size == 8) {
                std::uint64_t value;
                std::memcpy(&value, data.data(), 8);
                return std::to_wstring(value);
            }
            break;
        default:
            break;
    }
    std::wstring hex;
    // Two lower-case hex digits per byte, separated by spaces and bounded by both size and the
    // buffer: bytes 01 and ff print "01 ff".
    for (DWORD i = 0; i < size && i < data.size(); ++i) {
        wchar_t byte[4];
        std::swprintf(byte, 4, L"%02x", data[i]);
        if (!hex.empty())
            hex += L' ';
        hex += byte;
    }
    return hex;
}

// Reads one value. String data comes back as wchar_t text while its size counts UTF-16 units, so
// the buffer is made large enough for wide characters of any size.
LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data,
                  DWORD* size) {
    *size = 0;
    // The first query passes no buffer and only asks for the size.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, size);
    if (status != ERROR_SUCCESS)
        return status;
    DWORD capacity = *size;
    // The buffer holds capacity + 1 wchar_t per the formula, filled with zeros: with a capacity of
    // 10 and a 4-byte wchar_t it is 44 bytes, and the second query is still told only the first
    // capacity.
    data->assign((static_cast<std::size_t>(capacity) + 1) * sizeof(wchar_t), 0);
    *size = capacity;
    return RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), size);
}

class OpenKey {
  public:
    // An empty subkey is passed as null, which opens the root itself.
    OpenKey(const KeyPath& path, REGSAM access) {
        m_status = RegOpenKeyExW(path.root, path.subKey.empty() ? nullptr : path.subKey.c_str(), 0,
                                 access, &m_key);
    }
    // Only a successful open is closed, so a failed one leaves nothing to release.
    ~OpenKey() {
        if (m_status == ERROR_SUCCESS)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    LSTATUS Status() const { return m_status; }
    HKEY Get() const { return m_key; }

  private:
    HKEY m_key = nullptr;
    LSTATUS m_status;
};

// The two most common statuses get words; any other status prints its number.
std::string RegistryError(const std::string& what, LSTATUS status) {
    if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
        return what + " does not exist";
    if (status == static_cast<LSTATUS>(ERROR_ACCESS_DENIED))
        return what + ": access denied";
    return what + ": error " + std::to_string(status);
}

int RegGet(Arguments& args) {
    // Exactly KEY and NAME; reg get takes no options.
    auto positional = args.Positional(2);
    KeyPath path = ParseKey(positional[0]);
    std::wstring name = FromUtf8(positional[1]);
    // Opened with query rights only, which is enough to read values.
    OpenKey key(path, KEY_QUERY_VALUE);
    if (key.Status() != ERROR_SUCCESS) {
        return Fail(RegistryError("the key " + ToUtf8(FullName(path)), key.Status()));
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::vector<BYTE> data;
    if (LSTATUS status = ReadValue(key.Get(), name, &type, &data, &size); status != ERROR_SUCCESS) {
        return Fail(
            RegistryError("the value " + ToUtf8(name) + " of " + ToUtf8(FullName(path)), status));
    }
    Print(DataText(type, data, size));
    return kOk;
}

int RegSet(Arguments& args) {
    auto dword = args.Option("--dword");
    auto sz = args.Option("--sz");
    auto expandSz = args.Option("--expand-sz");
    // All three options are taken before counting, so two of them, or none, is a usage error
    // before any key is touched.
    if ((dword ? 1 : 0) + (sz ? 1 : 0) + (expandSz ? 1 : 0) != 1) {
        throw UsageError{"give exactly one of --dword N, --sz TEXT, --expand-sz TEXT"};
    }
    auto positional = args.Positional(2);
    KeyPath path = ParseKey(positional[0]);
    // A root alone is refused.
    if (path.subKey.empty())
        throw UsageError{"values are set in a key below the root"};
    std::wstring name = FromUtf8(positional[1]);
    // --dword accepts negative numbers, stored as their 32-bit pattern: --dword -1 writes
    // 4294967295.
    DWORD number = dword ? ParseNumber(*dword, "--dword", true) : 0;
    std::wstring text = FromUtf8(sz ? *sz : expandSz ? *expandSz : std::string());

    HKEY key = nullptr;
    // Opens the key, or creates it as non-volatile if it is missing, with only the right to set
    // values.
    LSTATUS status =
        RegCreateKeyExW(path.root, path.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        return Fail(RegistryError("the key " + ToUtf8(FullName(path)), status));
    }
    if (dword) {
        status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
        // The registry sizes string data in UTF-16 units, terminator included.
        status = RegSetValueExW(key, name.c_str(), 0, sz ? REG_SZ : REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((ToUtf16(text).size() + 1) * 2));
    }
    // The key is closed before the write status is checked, so it is closed on both outcomes.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return Fail(
            RegistryError("the value " + ToUtf8(name) + " of " + ToUtf8(FullName(path)), status));
    }
    return kOk;
}

int RegList(Arguments& args) {
    // Lists the key's values first, then its subkeys, each with a trailing backslash.
    KeyPath path = ParseKey(args.Positional(1)[0]);
    OpenKey key(path, KEY_READ);
    if (key.Status() != ERROR_SUCCESS) {
        return Fail(RegistryError("the key " + ToUtf8(FullName(path)), key.Status()));
    }
    Print(FullName(path));
    for (DWORD i = 0;; ++i) {
        // Enumeration ends at the first index for which RegEnumValueW does not answer success.
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        std::wstring valueName(name, length);
        DWORD type = REG_NONE;
        DWORD size = 0;
        std::vector<BYTE> data;
        // A value that cannot be read is skipped without a message.
        if (ReadValue(key.Get(), valueName, &type, &data, &size) != ERROR_SUCCESS)
            continue;
        // The unnamed value prints as (Default).
        Print(L"  " + (valueName.empty() ? L"(Default)" : valueName) + L"  " + TypeName(type) +
              L"  " + DataText(type, data, size));
    }
    for (const auto& sub : Subkeys(key.Get()))
        Print(L"  " + sub + L"\\");
    return kOk;
}

int Reg(Arguments& args, const Context&) {
    // A missing sub-command compares unequal to every name and falls through to the usage error.
    auto action = args.TakeFirst();
    if (action == "get")
        return RegGet(args);
    if (action == "set")
        return RegSet(args);
    if (action == "list")
        return RegList(args);
    throw UsageError{"reg needs get, set or list"};
}

// ---- the notebook's power source ---------------------------------------------------------------

// A command that switches one thing of the notebook: "COMMAND on|off".
int Switch(Arguments& args, const char* command, bool (*change)(bool, std::string*),
           const char* onText, const char* offText) {
    // Exactly one positional word, and it must be "on" or "off".
    std::string text = args.Positional(1)[0];
    if (text != "on" && text != "off")
        throw UsageError{std::string(command) + " is on or off, not \"" + text + "\""};
    bool on = text == "on";
    std::string why;
    // The change function gets the parsed state and fills why when it refuses.
    if (!change(on, &why))
        return Fail(why);
    Print(std::string(on ? onText : offText));
    return kOk;
}

int Ac(Arguments& args, const Context&) {
    return Switch(args, "ac", &notebook::SetAcOnline, "mains power on", "mains power off");
}

// "0" or "1" of an option that switches something.
bool ParseFlag(const std::string& text, const char* what) {
    // Only the exact text "0" or "1" is accepted; "true" or "00" is refused.
    if (text != "0" && text != "1")
        throw UsageError{std::string(what) + " is 0 or 1, not \"" + text + "\""};
    return text == "1";
}

// "YYYY-MM-DD"; the battery model checks that it is a real day.
notebook::ManufactureDate ParseDate(const std::string& text, const char* what) {
    // Splits at the first two dashes and parses each part as a number, so "2009-03-15" gives 2009,
    // 3 and 15; a further dash stays in the day part and fails to parse.
    auto first = text.find('-');
    auto second = first == std::string::npos ? first : text.find('-', first + 1);
    if (second == std::string::npos)
        throw UsageError{std::string(what) + " is YYYY-MM-DD, not \"" + text + "\""};
    return {ParseNumber(text.substr(0, first), what),
            ParseNumber(text.substr(first + 1, second - first - 1), what),
            ParseNumber(text.substr(second + 1), what)};
}

int Battery(Arguments& args, const Context&) {
    notebook::BatteryChange change;
    // Every option is parsed and range-checked before ChangeBattery runs, so a refusal here
    // changes nothing.
    if (auto percent = args.Option("--percent")) {
        change.percent = ParseNumber(*percent, "--percent");
        if (*change.percent > 100)
            throw UsageError{"--percent is 0 to 100"};
    }
    if (auto rate = args.Option("--rate")) {
        change.rate = ParseNumber(*rate, "--rate");
        if (*change.rate > 1000000)
            throw UsageError{"--rate is 0 to 1000000 mW"};
    }
    if (auto present = args.Option("--present"))
        change.present = ParseFlag(*present, "--present");
    if (auto capacity = args.Option("--capacity"))
        change.fullCapacity = ParseNumber(*capacity, "--capacity");
    if (auto chemistry = args.Option("--chemistry"))
        change.chemistry = FromUtf8(*chemistry);
    if (auto name = args.Option("--name"))
        change.deviceName = FromUtf8(*name);
    if (auto manufacturer = args.Option("--manufacturer"))
        change.manufacturer = FromUtf8(*manufacturer);
    if (auto serial = args.Option("--serial"))
        change.serialNumber = FromUtf8(*serial);
    if (auto date = args.Option("--manufactured"))
        change.manufactured = ParseDate(*date, "--manufactured");
    if (auto temperature = args.Option("--temperature"))
        change.temperature = ParseNumber(*temperature, "--temperature");
    if (auto unopenable = args.Option("--unopenable"))
        change.unopenable = ParseFlag(*unopenable, "--unopenable");
    std::uint32_t slot = ParseNumber(args.Positional(1)[0], "the battery number");
    // Slots count from 1, so slot - 1 indexes the batteries below.
    if (slot < 1 || slot > notebook::kBatterySlots)
        throw UsageError{"the battery number is 1 to " + std::to_string(notebook::kBatterySlots)};
    // A command without a single option has nothing to change and is a usage error.
    if (!change.percent && !change.rate && !change.present && !change.fullCapacity &&
        !change.chemistry && !change.deviceName && !change.manufacturer && !change.serialNumber &&
        !change.manufactured && !change.temperature && !change.unopenable) {
        throw UsageError{"nothing to change"};
    }
    // The upper bound is the slot's designed capacity. When the power source cannot be read,
    // designed is 0 and every --capacity is refused.
    if (change.fullCapacity) {
        auto source = notebook::ReadPowerSource();
        DWORD designed = source ? source->batteries[slot - 1].designedCapacity : 0;
        if (*change.fullCapacity == 0 || *change.fullCapacity > designed) {
            throw UsageError{"--capacity is 1 to the designed capacity, " +
                             std::to_string(designed) + " mWh"};
        }
    }
    // The model refuses the rest of what is out of range, with its reason.
    std::string why;
    if (!notebook::ChangeBattery(static_cast<int>(slot), change, &why))
        return Fail(why);
    // Prints only the lines of the changed battery, those that start with "battery " and its
    // number.
    for (const auto& line : notebook::DescribePowerState()) {
        if (line.starts_with(L"battery " + std::to_wstring(slot)))
            Print(line);
    }
    return kOk;
}

int Hibernate(Arguments& args, const Context&) {
    return Switch(args, "hibernate", &notebook::SetHibernateAllowed, "hibernation allowed",
                  "hibernation not allowed");
}

// ---- the graphics driver ---------------------------------------------------------------------

bool ParseOnOff(const std::string& text, const char* what) {
    if (text != "on" && text != "off")
        throw UsageError{std::string(what) + " is on or off, not \"" + text + "\""};
    return text == "on";
}

int GraphicsPolicy(graphics::Policy policy, Arguments& args) {
    graphics::PolicySettings settings;
    // Only glimr takes --level. Without it the current level is read back, so a plain on or off
    // keeps it; for any other policy a --level stays untaken and Positional refuses it.
    if (policy == graphics::Policy::Glimr) {
        if (auto level = args.Option("--level")) {
            settings.level = ParseNumber(*level, "--level");
            // 0xFFFFF is 1048575, the largest level accepted.
            if (settings.level > 0xFFFFF)
                throw UsageError{"--level is 0 to 1048575"};
        } else if (auto current = graphics::ReadPolicy(policy)) {
            settings.level = current->level;
        }
    }
    // luxa takes two on/off words, its own state and a second flag; the other policies take one.
    auto positional = args.Positional(policy == graphics::Policy::Luxa ? 2 : 1);
    settings.enabled = ParseOnOff(positional[0], graphics::PolicyName(policy));
    if (policy == graphics::Policy::Luxa)
        settings.second = ParseOnOff(positional[1], "luxa's second flag");
    std::string why;
    if (!graphics::WritePolicy(policy, settings, &why))
        return Fail(why);
    // Only this policy's lines of the driver description are printed.
    for (const auto& line : graphics::DescribeGraphicsDriver()) {
        if (line.starts_with(L"graphics " + FromUtf8(graphics::PolicyName(policy))))
            Print(line);
    }
    return kOk;
}

int GraphicsError(Arguments& args) {
    std::string why;
    auto first = args.TakeFirst();
    if (!first)
        throw UsageError{"graphics error needs a method or clear"};
    // "clear" takes nothing after it and removes the injected errors.
    if (*first == "clear") {
        args.Positional(0);
        return graphics::ClearInjectedErrors(&why) ? kOk : Fail(why);
    }
    auto method = graphics::MethodFromName(*first);
    if (!method)
        throw UsageError{"the method is open, close, caps, get or set, not \"" + *first + "\""};
    // The policy is optional: "error get luxa 24" or "error get 24" for every policy.
    auto next = args.TakeFirst();
    if (!next)
        throw UsageError{"graphics error needs an error word"};
    std::optional<graphics::Policy> policy;
    std::string word = *next;
    // The word after the method is a policy only when the method takes one and the word names a
    // policy. Then exactly one error word follows, as in "error get luxa 24"; otherwise the word
    // is the error word itself and nothing may follow, as in "error get 24".
    if (graphics::MethodTakesPolicy(*method) && graphics::PolicyFromName(*next)) {
        policy = graphics::PolicyFromName(*next);
        word = args.Positional(1)[0];
    } else {
        args.Positional(0);
    }
    // The error word may be decimal or 0x hexadecimal: "24" and "0x18" give the same word.
    DWORD error = ParseNumber(word, "the error word");
    if (!graphics::InjectError(*method, policy, error, &why))
        return Fail(why);
    return kOk;
}

int Graphics(Arguments& args, const Context&) {
    auto action = args.TakeFirst();
    // With no sub-command, graphics only prints the driver's state.
    if (!action) {
        for (const auto& line : graphics::DescribeGraphicsDriver())
            Print(line);
        return kOk;
    }
    if (*action == "error")
        return GraphicsError(args);
    // "error" is matched first; any other word must name a policy.
    if (auto policy = graphics::PolicyFromName(*action))
        return GraphicsPolicy(*policy, args);
    throw UsageError{"graphics takes zorbe, luxa, glimr or error, not \"" + *action + "\""};
}

// ---- the notebook's hardware -------------------------------------------------------------------

void PrintHardware() {
    for (const auto& line : notebook::DescribeHardware())
        Print(line);
}

void PrintEmbeddedController() {
    for (const auto& line : notebook::DescribeEmbeddedController())
        Print(line);
}

// "ec ITEM on|off|LEVEL|fitted|absent", or the items (and with "log" the firmware's writes).
int Ec(Arguments& args, const Context&) {
    auto name = args.TakeFirst();
    // Without an item, or with "log", nothing else may follow; "log" also prints each recorded
    // write after the items.
    if (!name || *name == "log") {
        args.Positional(0);
        PrintEmbeddedController();
        if (name) {
            for (const auto& write : notebook::ReadEcWrites()) {
                char line[96];
                // The item prints as two hex digits, and the value and the answer in decimal.
                std::snprintf(line, sizeof line, "  write 0x%02X = %u, answered %u", write.item,
                              write.value, write.answer);
                Print(std::string(line));
            }
        }
        return kOk;
    }
    auto id = notebook::EcItemByName(FromUtf8(*name));
    if (!id) {
        throw UsageError{"the item is backlight, wireless, wired, 3g or bluetooth, not \"" + *name +
                         "\""};
    }
    std::string value = args.Positional(1)[0];
    notebook::EcItemChange change;
    // "fitted" and "absent" change whether the item is fitted, "on" and "off" set the value to 1
    // or 0, and any other word must be a number, so "7" sets the level to 7.
    if (value == "fitted" || value == "absent")
        change.fitted = value == "fitted";
    else if (value == "on" || value == "off")
        change.value = value == "on" ? 1 : 0;
    else
        change.value = ParseNumber(value, "the level");
    std::string why;
    if (!notebook::ChangeEcItem(*id, change, &why))
        return Fail(why);
    PrintEmbeddedController();
    return kOk;
}

int Driver(Arguments& args, const Context&) {
    return Switch(args, "driver", &notebook::SetDriverPresent, "driver installed",
                  "driver not installed");
}

// "MIN-MAX" as two numbers.
std::pair<unsigned, unsigned> ParseRange(const std::string& text, const char* what) {
    // Splits at the first dash: "8-20" gives 8 and 20, while "8-20-3" fails because "20-3" is not
    // a number; the order of the two ends is not checked here.
    auto dash = text.find('-');
    if (dash == std::string::npos)
        throw UsageError{std::string(what) + " is MIN-MAX, not \"" + text + "\""};
    return {ParseNumber(text.substr(0, dash), what), ParseNumber(text.substr(dash + 1), what)};
}

int Cpu(Arguments& args, const Context&) {
    notebook::ProcessorChange change;
    if (auto cores = args.Option("--cores"))
        change.cores = ParseNumber(*cores, "--cores");
    if (auto ratios = args.Option("--ratios"))
        std::tie(change.minRatio, change.maxRatio) = ParseRange(*ratios, "--ratios");
    if (auto vids = args.Option("--vids"))
        std::tie(change.minVid, change.maxVid) = ParseRange(*vids, "--vids");
    if (auto ratio = args.Option("--ratio"))
        change.ratio = ParseNumber(*ratio, "--ratio");
    args.Positional(0);
    // With no option given, nothing is changed and the hardware is only printed.
    bool changes = change.cores || change.minRatio || change.minVid || change.ratio;
    std::string why;
    if (changes && !notebook::ChangeProcessor(change, &why))
        return Fail(why);
    PrintHardware();
    return kOk;
}

int Hub(Arguments& args, const Context&) {
    // Without a name, hub only prints the hardware; with one, exactly one on/off word must follow.
    auto name = args.TakeFirst();
    if (!name) {
        PrintHardware();
        return kOk;
    }
    bool on = ParseOnOff(args.Positional(1)[0], "a hub function");
    std::string why;
    if (!notebook::SetHubFunction(FromUtf8(*name), on, &why))
        return Fail(why);
    Print(*name + (on ? " on" : " off"));
    return kOk;
}

// ---- the notebook's devices -----------------------------------------------------------------

void PrintAdapters() {
    for (const auto& line : notebook::DescribeAdapters())
        Print(line);
}

// "device NAME on|off": an adapter disabled or enabled in the device manager, as someone does
// there; or the adapters and their states.
int Device(Arguments& args, const Context&) {
    // Without a name, device only prints the adapters; with one, exactly one on/off word must
    // follow.
    auto name = args.TakeFirst();
    if (!name) {
        PrintAdapters();
        return kOk;
    }
    bool on = ParseOnOff(args.Positional(1)[0], "an adapter");
    std::string why;
    if (!notebook::SetAdapterEnabled(FromUtf8(*name), on, &why))
        return Fail(why);
    PrintAdapters();
    return kOk;
}

int Preset(Arguments& args, const Context&) {
    std::wstring name = FromUtf8(args.Positional(1)[0]);
    auto devices = notebook::DevicePresetNames();
    auto states = notebook::NotebookPresetNames();
    std::string why;
    // Notebook presets are looked up first, so a name found in both lists switches the notebook
    // preset.
    if (std::find(states.begin(), states.end(), name) != states.end()) {
        if (!notebook::SwitchNotebookPreset(name, &why))
            return Fail(why);
        for (const auto& line : notebook::DescribePowerState())
            Print(line);
        PrintEmbeddedController();
        return kOk;
    }
    if (std::find(devices.begin(), devices.end(), name) == devices.end()) {
        std::string known;
        // An unknown name is answered with the device presets followed by the notebook presets,
        // separated by commas.
        for (const auto& each : devices)
            known += (known.empty() ? "" : ", ") + ToUtf8(each);
        for (const auto& each : states)
            known += ", " + ToUtf8(each);
        throw UsageError{"the preset is one of " + known + ", not \"" + ToUtf8(name) + "\""};
    }
    if (!notebook::SwitchDevicePreset(name, &why))
        return Fail(why);
    for (const auto& line : notebook::DescribeDevices())
        Print(line);
    return kOk;
}

// ---- installation ----------------------------------------------------------------------------

int Install(Arguments& args, const Context&) {
    // Starts from the paths of the built programs; each option replaces one of them.
    pavlib_install::HostPrograms programs = pavlib_install::BuiltPrograms();
    if (auto plugin = args.Option("--plugin"))
        programs.plugin = *plugin;
    if (auto tray = args.Option("--tray"))
        programs.tray = *tray;
    if (auto trayRtl = args.Option("--tray-rtl"))
        programs.trayRtl = *trayRtl;
    if (auto resources = args.Option("--resources"))
        programs.resources = *resources;
    if (auto graphicsServer = args.Option("--graphics"))
        programs.graphicsServer = *graphicsServer;
    args.Positional(0);
    std::vector<std::string> changes;
    std::string why;
    if (!pavlib_install::Install(programs, &changes, &why))
        return Fail(why);
    // An older machine folder takes the service's ownership here.
    if (!SecureMachineFiles(&why))
        return Fail(why);
    // Each change the installer made is printed; an empty list means the installation was already
    // complete.
    for (const auto& change : changes)
        Print(change);
    Print(changes.empty() ? "the installation is complete already" : "installed");
    return kOk;
}

// ---- dispatch --------------------------------------------------------------------------------

struct Command {
    const char* name;
    const char* usage;
    // Parses its own arguments and returns the exit status; any UsageError it throws reaches Run.
    int (*run)(Arguments&, const Context&);
    // Set only for init in the table, which is what keeps UseMachine from running before the
    // machine exists.
    bool createsMachine;  // works on a folder that holds no machine yet
    bool changesMachine;  // needs the service account or an administrator
};

// One entry per command. Commands of other areas (installation, the notebook's physical state)
// join the table with a function of the same shape.
const Command kCommands[] = {
    {"init", "init [--os xp|vista|7] [--codepage N] [--name NAME]", Init, true, true},
    {"useradd", "useradd NAME [--admin] [--uid N]", UserAdd, false, true},
    {"logon", "logon NAME", Logon, false, true},
    {"logoff", "logoff NAME", Logoff, false, true},
    {"show", "show", Show, false, false},
    {"reg",
     "reg get KEY NAME | reg set KEY NAME --dword N|--sz TEXT|--expand-sz TEXT | reg list KEY", Reg,
     false, false},
    {"ac", "ac on|off", Ac, false, true},
    {"battery",
     "battery N [--percent P] [--rate MW] [--present 0|1] [--capacity MWH] [--chemistry CODE] "
     "[--name TEXT] [--manufacturer TEXT] [--serial TEXT] [--manufactured YYYY-MM-DD] "
     "[--temperature DECIKELVIN] [--unopenable 0|1]",
     Battery, false, true},
    {"hibernate", "hibernate on|off", Hibernate, false, true},
    {"preset",
     "preset notebook|jmicron|speed-duplex|two-wired|wireless-off | "
     "desktop|two-batteries|charging|no-modem",
     Preset, false, true},
    {"install",
     "install [--plugin FILE] [--tray FILE] [--tray-rtl FILE] [--resources FILE] [--graphics FILE]",
     Install, false, true},
    {"graphics",
     "graphics [zorbe on|off | luxa on|off on|off | glimr on|off [--level N] | "
     "error open|close|caps|get|set [zorbe|luxa|glimr] WORD | error clear]",
     Graphics, false, true},
    {"driver", "driver on|off", Driver, false, true},
    {"cpu", "cpu [--cores N] [--ratios MIN-MAX] [--vids MIN-MAX] [--ratio N]", Cpu, false, true},
    {"hub", "hub [NAME on|off]", Hub, false, true},
    {"device", "device [wired|wireless|3g|INSTANCE-ID on|off]", Device, false, true},
    {"ec", "ec [log | backlight|wireless|wired|3g|bluetooth on|off|LEVEL|fitted|absent]", Ec, false,
     true},
};

void PrintUsage(std::FILE* out) {
    std::fputs("usage: pavrel-machine [--machine DIR] COMMAND [ARGUMENTS]\n", out);
    for (const auto& command : kCommands)
        std::fprintf(out, "  %s\n", command.usage);
    std::fputs("The machine folder is DIR or $PAVREL_MACHINE.\n", out);
}

int Usage(const std::string& message, const Command* command) {
    std::fprintf(stderr, "pavrel-machine: %s\n", message.c_str());
    // With a known command, only that command's usage line is printed; otherwise the whole list.
    if (command) {
        std::fprintf(stderr, "usage: pavrel-machine [--machine DIR] %s\n", command->usage);
    } else {
        PrintUsage(stderr);
    }
    return kBadArguments;
}

int Run(int argc, char** argv) {
    // argv[0], the program's name, is skipped; the span views the rest without copying.
    std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
    std::optional<std::filesystem::path> folder;
    // --machine is recognised only as the very first argument; later it is left for the command to
    // refuse.
    if (!args.empty() && std::string_view(args[0]) == "--machine") {
        if (args.size() < 2)
            return Usage("--machine needs a folder", nullptr);
        folder = args[1];
        args = args.subspan(2);
    }
    if (args.empty())
        return Usage("no command given", nullptr);
    std::string_view name = args[0];
    // Help is answered before the lookup and needs no machine folder.
    if (name == "help" || name == "--help" || name == "-h") {
        PrintUsage(stdout);
        return kOk;
    }
    const Command* command = nullptr;
    // Names are compared exactly, and the loop keeps the last match.
    for (const auto& candidate : kCommands) {
        if (name == candidate.name)
            command = &candidate;
    }
    if (!command)
        return Usage("unknown command \"" + std::string(name) + "\"", nullptr);
    // --machine takes precedence over PAVREL_MACHINE, and an empty variable counts as unset.
    if (!folder) {
        const char* env = std::getenv("PAVREL_MACHINE");
        if (!env || !*env)
            return Usage("no machine folder: give --machine DIR or set PAVREL_MACHINE", command);
        folder = env;
    }
    Context context{*folder};
    Arguments arguments(args.subspan(1));
    // A UsageError thrown anywhere in the command is caught here and reported with the command's
    // usage line, status 2.
    try {
        // init skips UseMachine, since its folder holds no machine yet.
        if (!command->createsMachine) {
            std::string why;
            if (!UseMachine(context.folder, &why))
                return Fail(why);
            // The notebook and its accounts are the service's and the administrators': anyone
            // else is refused as Windows refuses him, before anything is tried.
            if (!RunAsServiceAccount() && command->changesMachine && !ProcessIsPrivileged()) {
                // RunAsServiceAccount is tried for every command but init. When it fails, a
                // read-only command still runs, while a changing one needs a privileged process.
                return Fail("access denied (error " + std::to_string(ERROR_ACCESS_DENIED) +
                            "): only the service account (uid " +
                            ToUtf8(Machine::Current()->Setting("service_uid")) +
                            ") or an administrator may change the machine");
            }
        }
        return command->run(arguments, context);
    } catch (const UsageError& error) {
        return Usage(error.message, command);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
