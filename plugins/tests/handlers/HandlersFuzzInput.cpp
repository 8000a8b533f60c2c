/*
 * Turns each fuzz input into one request for the plugin's entry point, sends it, and checks what
 * the request did. The constructor prepares a throw-away machine: accounts, configuration, guarded
 * memory regions and, if asked, the scheme service. CReader then takes the input's bytes in a
 * fixed order to choose the name, caller, parameters and result buffer. The parameters are built
 * by Record from the tables, and each buffer is placed against a page without access. After the
 * call, Run checks the status, the result length, the bytes around the result, the parameters and
 * the controller's values. Summary reports the statuses it counted per request name.
 */
#include "HandlersFuzzInput.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "PavlibCfg.h"
#include "PluginEntry.h"
#include "PluginHelper.h"
#include "installed_machine.h"
#include "mirel/records.h"
#include "platform/accounts.h"
#include "platform/codepage.h"
#include "platform/embedded_controller.h"
#include "platform/identity.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "scheme_service_process.h"

namespace handlers_fuzz {

namespace {

// The bytes of an input, taken from the front; an input that has run out gives zeros.
class CReader {
  public:
    // Keeps only the pointer, so the caller's bytes must stay alive while the reader is used.
    CReader(const std::uint8_t* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    // Past the end it returns 0 without advancing, so a short input reads as if padded with zeros
    // and replays the same way.
    std::uint8_t Byte() { return m_nUsed < m_nSize ? m_pData[m_nUsed++] : 0; }
    // Reads big-endian: bytes 01 02 03 04 give 0x01020304, and with only 01 left it gives
    // 0x01000000.
    std::uint32_t U32() {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; i++)
            n = (n << 8) | Byte();
        return n;
    }
    // One of nCount choices.
    unsigned Pick(unsigned nCount) { return Byte() % nCount; }
    // The next nBytes bytes.
    std::vector<std::uint8_t> Bytes(std::size_t nBytes) {
        // nBytes zeros first; each is then overwritten by the next byte, or stays zero once the
        // input has run out.
        std::vector<std::uint8_t> bytes(nBytes);
        for (auto& b : bytes)
            b = Byte();
        return bytes;
    }

  private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    // Count of bytes consumed so far; Byte never lets it pass m_nSize.
    std::size_t m_nUsed = 0;
};

// What a request carries as its parameters.
enum PARAM_KIND {
    PARAM_NONE,
    PARAM_INT,
    PARAM_VARIABLE,
    PARAM_NAME,
    PARAM_ALL,
    PARAM_CONFIG,
    // Must stay the last enumerator, because Run picks a kind with Pick(PARAM_AUTORUN + 1).
    PARAM_AUTORUN
};

// Pairs a request name with the record layout that Record builds for it when the table entry is
// chosen.
struct REQUEST_NAME {
    const char* szName;
    PARAM_KIND eKind;
};

// Inputs select entries by index, so adding, removing or reordering entries changes NAME_COUNT and
// what every seed produces.
const REQUEST_NAME s_Names[] = {
    {"GET_CPU_SPEED", PARAM_NONE},
    {"SET_CPU_SPEED", PARAM_INT},
    {"GET_MAX_LCD_BRIGHTNESS", PARAM_NONE},
    {"GET_LCD_BRIGHTNESS", PARAM_NONE},
    {"SET_LCD_BRIGHTNESS", PARAM_INT},
    {"GET_LAN_STATUS", PARAM_NONE},
    {"SET_LAN_STATUS", PARAM_INT},
    {"GET_LAN_ENABLED_STATUS", PARAM_NONE},
    {"GET_WIRELESS_STATUS", PARAM_NONE},
    {"SET_WIRELESS_STATUS", PARAM_INT},
    {"GET_WIRELESS_ENABLED_STATUS", PARAM_NONE},
    {"GET_LAN_SPEED", PARAM_NONE},
    {"SET_LAN_SPEED", PARAM_INT},
    {"GET_3G_STATUS", PARAM_NONE},
    {"SET_3G_STATUS", PARAM_INT},
    {"GET_GLIMR_LEVEL", PARAM_NONE},
    {"SET_GLIMR_LEVEL", PARAM_INT},
    {"GET_BATTERY_INFO", PARAM_INT},
    {"ADD_SCHEME", PARAM_NAME},
    {"EDIT_SCHEME", PARAM_VARIABLE},
    {"DELETE_SCHEME", PARAM_INT},
    {"QUERY_SCHEME", PARAM_VARIABLE},
    {"GET_BATTERY_COUNT", PARAM_NONE},
    {"GET_SCHEME_NAME", PARAM_INT},
    {"GET_ACTIVE_SCHEME", PARAM_NONE},
    {"POST_DOWN_INTERFACE", PARAM_NONE},
    {"GET_USERID", PARAM_NONE},
    {"GET_POWER_INFO", PARAM_NONE},
    {"GET_SCHEME_VAR_COUNT", PARAM_VARIABLE},
    {"GET_SCHEME_VAR_OPT_VALUE", PARAM_VARIABLE},
    {"INIT_CFG_FILE", PARAM_NONE},
    {"GET_INT_FROM_CONFIG", PARAM_CONFIG},
    {"GET_STR_FROM_CONFIG", PARAM_CONFIG},
    {"PUT_INT_INTO_CONFIG", PARAM_CONFIG},
    {"PUT_STR_INTO_CONFIG", PARAM_CONFIG},
    {"ADD_SCHEME_ALL", PARAM_ALL},
    {"QUERY_SCHEME_ALL", PARAM_INT},
    {"EDIT_SCHEME_ALL", PARAM_ALL},
    {"APPLY_SCHEME", PARAM_INT},
    {"CLEAR_SCHEMES", PARAM_INT},
    {"AUTORUN_PAVRA", PARAM_AUTORUN},
};
// 41 entries, so Run's name pick ranges over 43 choices.
const unsigned NAME_COUNT = sizeof(s_Names) / sizeof(s_Names[0]);

// 26 values: small counts, common time spans and both int32 extremes. Number also allows a 27th
// choice, which reads four raw bytes.
const std::int32_t s_Numbers[] = {
    -2, -1, 0,  1,   2,   3,   4,   5,   6,    7,    8,     9,          10,
    50, 60, 75, 100, 120, 300, 600, 900, 1800, 3600, 65535, 0x7FFFFFFF, -0x7FFFFFFF - 1};

// Besides the listed names, it includes a lower-case duplicate of a listed one, an unlisted name
// and an empty string.
const char* const s_Variables[] = {"MonitorOffTimeOut",
                                   "DiskOffTimeOut",
                                   "StandbyTimeOut",
                                   "HibernateTimeOut",
                                   "CpuSpeedMin",
                                   "CpuSpeedMax",
                                   "CpuAdaptive",
                                   "CpuSpeed",
                                   "BacklightLevel",
                                   "BTStatus",
                                   "GLIMR",
                                   "LanSpeed",
                                   "LANStatus",
                                   "Display",
                                   "LinkStepOption",
                                   "Wifi",
                                   "3G",
                                   "HD Audio",
                                   "Modem",
                                   "DVD Drive",
                                   "Serial ATA1",
                                   "SM Bus",
                                   "PCIE3",
                                   "Thermal Throttle",
                                   "USBPort 11",
                                   "wifi",
                                   "Toaster",
                                   ""};

// Mixes plain file names with relative, parent, drive-qualified and empty paths.
const char* const s_Files[] = {"UserSchemes.ini",
                               "PowerSchemes.ini",
                               "PavrelProfile.ini",
                               "PavlibCfg.ini",
                               "PowerSetting.ini",
                               "PavraEffects.ini",
                               "New.ini",
                               "..\\PavlibCfg.ini",
                               "../x.ini",
                               "C:\\x.ini",
                               "C:x.ini",
                               "..",
                               ".",
                               "Cfg\\x.ini",
                               ""};
const char* const s_Sections[] = {"PavlibCfg", "PavraCfg", "UserList",       "Schemes", "Scheme 0",
                                  "Scheme0",   "S-1-5-18", "SchemeItemList", ""};
const char* const s_Keys[] = {"Number",
                              "UserScheme",
                              "PowerScheme",
                              "MaxSchemeNum",
                              "CurrentScheme",
                              "SchemeName0",
                              "Scheme0",
                              "GUID",
                              "ActiveSchemeID",
                              "IfShow",
                              ""};
const char* const s_Texts[] = {"", "1", "Lecture", "  Lab  ", "\xb5\xe7\xd4\xb4", "\xff\xfe"};

// The same path in two letter cases, a different path and an empty one, for the autorun record's
// path field.
const char* const s_Paths[] = {"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe",
                               "c:\\program files\\tavrin\\pavra\\pavra.exe", "C:\\evil.exe", ""};

// Capacities Run picks from; the runs of neighbouring values try sizes one byte apart.
const std::uint32_t s_Capacities[] = {0,   1,   3,   4,   5,   7,   8,   31,   32,   255,
                                      256, 551, 552, 553, 631, 632, 633, 1035, 1036, 4096};

// Bounds the arbitrary capacity (U32 % 8192), so Tail(nCapacity) stays inside the region.
const std::size_t RESULT_REGION_BYTES = 8192;
// Must hold the largest parameter set: arbitrary bytes reach 1199, and each record is sizeof its
// struct.
const std::size_t PARAM_REGION_BYTES = 8192;
// Holds the longest caller text: 300 characters plus NUL, or up to 255 raw bytes plus NUL.
const std::size_t USER_REGION_BYTES = 4096;
// Every usable byte of the result region is set to this before a call. Bytes in front of the
// result must still hold it afterwards.
const std::uint8_t FILL = 0xA5;

// Example: Pick(27) on byte 30 gives 3, which is s_Numbers[3] = 1. Byte 26 or 53 gives 26, which
// reads a U32 instead.
std::int32_t Number(CReader& r) {
    unsigned nCount = sizeof(s_Numbers) / sizeof(s_Numbers[0]);
    unsigned nPick = r.Pick(nCount + 1);
    return nPick < nCount ? s_Numbers[nPick] : static_cast<std::int32_t>(r.U32());
}

// A text field: a chosen word, arbitrary printable text, or arbitrary bytes that may fill the
// whole field without a NUL.
template <std::size_t N, std::size_t M>
void Text(CReader& r, char (&field)[N], const char* const (&words)[M]) {
    // Zeroing the whole field first makes every shorter text end with NUL bytes.
    std::memset(field, 0, N);
    // M + 3 choices: a table word, printable text, NUL-free bytes that may fill the field, or
    // bytes with the high bit set.
    unsigned nPick = r.Pick(M + 3);
    if (nPick < M) {
        // Copies at most N - 1 characters, so the last byte stays NUL.
        std::strncpy(field, words[nPick], N - 1);
    } else if (nPick == M) {
        // Length is below N, so a terminator remains. The characters range over ' ' to '~'.
        std::size_t nLength = r.Byte() % N;
        for (std::size_t i = 0; i < nLength; i++)
            field[i] = static_cast<char>(' ' + r.Byte() % 95);
    } else if (nPick == M + 1) {
        // N or N - 1 bytes, and the |1 keeps each one non-zero. With N = 32 and Pick(2) = 0, all
        // 32 bytes are set and no NUL is left.
        std::size_t nLength = N - r.Pick(2);
        for (std::size_t i = 0; i < nLength; i++)
            field[i] = static_cast<char>(r.Byte() | 1);
    } else {
        // Length below N keeps a terminator, and each byte has its top bit set.
        std::size_t nLength = r.Byte() % N;
        for (std::size_t i = 0; i < nLength; i++)
            field[i] = static_cast<char>(0x80 | r.Byte());
    }
}

// Copies the record's bytes as laid out in memory, which is the form the handler reads from its
// raw parameter buffer.
template <class RECORD>
std::vector<std::uint8_t> BytesOf(const RECORD& record) {
    std::vector<std::uint8_t> bytes(sizeof(RECORD));
    std::memcpy(bytes.data(), &record, sizeof(RECORD));
    return bytes;
}

// Fields are filled in a fixed order. That order decides which input bytes feed which field, so
// changing it changes every replay.
std::vector<std::uint8_t> Record(CReader& r, PARAM_KIND eKind) {
    switch (eKind) {
        case PARAM_NONE:
            // Requests without parameters get an empty set, which Run still places against the
            // guard page.
            return {};
        case PARAM_INT:
            // The int's four bytes in host order.
            return BytesOf(Number(r));
        case PARAM_VARIABLE: {
            PM_Variable_Data data;
            data.schemeID = Number(r);
            data.ifAC = Number(r);
            Text(r, data.valName, s_Variables);
            data.val = Number(r);
            return BytesOf(data);
        }
        case PARAM_NAME: {
            PM_Scheme_Name_Data data;
            Text(r, data.name, s_Texts);
            Text(r, data.desc, s_Texts);
            data.copyFrom = Number(r);
            data.reserved = Number(r);
            return BytesOf(data);
        }
        case PARAM_ALL: {
            PM_Power_Scheme_Data_ALL data;
            Text(r, data.name, s_Texts);
            Text(r, data.desc, s_Texts);
            data.id = Number(r);
            // AC and DC values are taken in turn for each item, not all AC first.
            for (int i = 0; i < PM_ITEM_COUNT; i++) {
                data.AC[i] = Number(r);
                data.DC[i] = Number(r);
            }
            data.IfDefault = Number(r);
            data.IconNum = Number(r);
            data.IfShow = Number(r);
            return BytesOf(data);
        }
        case PARAM_CONFIG: {
            PM_Config_Data data;
            // In 3 of 4 cases the kind is 0 or 1. Otherwise it is any Number.
            data.kind = r.Pick(4) == 0 ? Number(r) : static_cast<std::int32_t>(r.Pick(2));
            Text(r, data.file, s_Files);
            Text(r, data.section, s_Sections);
            Text(r, data.key, s_Keys);
            Text(r, data.string, s_Texts);
            data.defaultValue = Number(r);
            data.value = Number(r);
            return BytesOf(data);
        }
        case PARAM_AUTORUN: {
            PM_AutoRun_Data data;
            // Half the time any Number, otherwise 0, 1 or 2.
            data.bAutoRun = r.Pick(2) == 0 ? Number(r) : static_cast<std::int32_t>(r.Pick(3));
            Text(r, data.path, s_Paths);
            return BytesOf(data);
        }
    }
    // Reached only by a value outside the enumerators, and gives no parameters.
    return {};
}

// Writes that would make the engine wait for the scheme service or walk the scheme store for a
// long time by design (a time-out, a store's slot count), and so make an input look hung.
bool WritesWaitOrScan(const char* szName, const std::vector<std::uint8_t>& params) {
    // The check is a case-sensitive prefix match plus the exact config record size. A near miss
    // with a flipped letter inside "PUT_" is therefore let through.
    if (std::strncmp(szName, "PUT_", 4) != 0 || params.size() != sizeof(PM_Config_Data))
        return false;
    // Works on a local copy, so the bytes in params need no alignment and stay as they were.
    PM_Config_Data data;
    std::memcpy(&data, params.data(), sizeof(data));
    // Text can fill a field without a NUL, so the copy is terminated before strcasecmp reads it.
    data.section[sizeof(data.section) - 1] = '\0';
    data.key[sizeof(data.key) - 1] = '\0';
    return strcasecmp(data.section, "PavlibDevMgr") == 0 ||
           strcasecmp(data.key, "SchemeMaxIndex") == 0 || strcasecmp(data.key, "TimeoutMS") == 0;
}

// A region whose last usable byte is followed by a page without access.
class CGuardedRegion {
  public:
    // Rounds up to whole pages and maps one more page. Example: with 4096-byte pages, 8192 gives
    // 8192 usable bytes and 12288 mapped; 5000 also gives 8192 usable.
    explicit CGuardedRegion(std::size_t nBytes) {
        std::size_t nPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_nUsable = (nBytes + nPage - 1) / nPage * nPage;
        void* p = ::mmap(nullptr, m_nUsable + nPage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure m_pBase stays null, so Ready() is false and the destructor unmaps nothing.
        if (p == MAP_FAILED)
            return;
        m_pBase = static_cast<std::uint8_t*>(p);
        ::mprotect(m_pBase + m_nUsable, nPage, PROT_NONE);
        // Set only after a successful map, so that munmap gets the length that was mapped.
        m_nMapped = m_nUsable + nPage;
    }
    ~CGuardedRegion() {
        if (m_pBase != nullptr)
            ::munmap(m_pBase, m_nMapped);
    }
    bool Ready() const { return m_pBase != nullptr; }
    std::size_t Usable() const { return m_nUsable; }
    std::uint8_t* Base() const { return m_pBase; }
    // The last nBytes bytes before the guard page.
    std::uint8_t* Tail(std::size_t nBytes) const { return m_pBase + m_nUsable - nBytes; }

  private:
    // Start of the usable bytes; Tail measures back from m_pBase + m_nUsable.
    std::uint8_t* m_pBase = nullptr;
    std::size_t m_nUsable = 0;
    std::size_t m_nMapped = 0;
};

// True for n == 0, which is the case when the result takes the whole region.
bool AllAre(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
    for (std::size_t i = 0; i < n; i++) {
        if (p[i] != b)
            return false;
    }
    return true;
}

// Two lowercase digits per byte, up to nMax bytes, then "..." if more are left. Example: {0x0a,
// 0xff} gives "0aff".
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t nMax = 64) {
    static const char s_Digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < bytes.size() && i < nMax; i++) {
        s += s_Digits[bytes[i] >> 4];
        s += s_Digits[bytes[i] & 15];
    }
    return bytes.size() > nMax ? s + "..." : s;
}

}  // namespace

// Shared by every Run of a stage. Members are destroyed in reverse order, so the service goes
// before the machine it runs on.
struct CFuzzStage::STATE {
    // The machine is built from options where only the OS version is set.
    explicit STATE(platform::WindowsVersion os) : machine(Options(os)) {}
    static platform::MachineOptions Options(platform::WindowsVersion os) {
        platform::MachineOptions options;
        options.os = os;
        return options;
    }

    pavlib_install::testing::InstalledMachine machine;
    // Null when the stage runs without the scheme service.
    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> service;
    // Set before KeepStoreCounted is first called, which returns at once while this is false.
    bool bVista = false;
    // Caller names in the order that Run's weights follow. Run needs no more entries than it has
    // weights.
    std::vector<std::string> users;
    // Per request name of the table: how many answers had each status.
    std::map<std::string, std::map<int, unsigned long>> answers;
    CGuardedRegion params{PARAM_REGION_BYTES};
    CGuardedRegion result{RESULT_REGION_BYTES};
    CGuardedRegion user{USER_REGION_BYTES};
};

// Failures before the settings return early with m_sError set. A failed sleep setting or service
// start records its message and goes on, and the later message replaces the earlier one.
CFuzzStage::CFuzzStage(platform::WindowsVersion os, bool bSchemeService)
    : m_pState(std::make_unique<STATE>(os)) {
    STATE& s = *m_pState;
    std::string why;
    if (!platform::RunAsServiceAccount()) {
        m_sError = "cannot act as the service account";
        return;
    }
    if (!s.params.Ready() || !s.result.Ready() || !s.user.Ready()) {
        m_sError = "no guarded memory";
        return;
    }
    // Holds the log files that Run removes every 500 runs.
    std::filesystem::create_directories(s.machine.Drive("temp1234567890"));
    // The user table outlives machines; a name resolved on an earlier machine is stale here.
    std::memset(CPluginHelper::Instance()->m_UserInfo, 0,
                sizeof(CPluginHelper::Instance()->m_UserInfo));
    // Two accounts log on and one does not. Their order fixes the first three entries of s.users.
    struct {
        const wchar_t* szName;
        platform::AccountKind kind;
        bool bLogon;
    } accounts[] = {{L"anna", platform::AccountKind::Limited, true},
                    {L"root", platform::AccountKind::Administrator, true},
                    {L"bob", platform::AccountKind::Limited, false}};
    for (const auto& a : accounts) {
        platform::Account account;
        if (platform::machine_admin::AddAccount(a.szName, a.kind, std::nullopt, &why, &account) !=
                platform::ERROR_SUCCESS ||
            (a.bLogon &&
             platform::machine_admin::Logon(a.szName, &why) != platform::ERROR_SUCCESS)) {
            m_sError = "account: " + why;
            return;
        }
        // Stored as ANSI "domain\name", the form the request's userID carries.
        s.users.push_back(platform::WideToAnsi(account.domain + L"\\" + account.name));
    }
    // Then an unknown account, an empty name and a 300-character name. That makes six entries, one
    // for each of Run's weights.
    s.users.push_back("PAVREL-NB\\nobody");
    s.users.push_back("");
    s.users.push_back(std::string(300, 'a'));

    CPavlibCfg main;
    main.Initialize(L"PavlibCfg.ini");
    // A long time-out with the scheme service and a short one without it. WritesWaitOrScan keeps
    // requests from changing this value.
    main.PutInt(L"PavlibDevMgr", L"TimeoutMS", bSchemeService ? 1000 : 20);
    // Switching the radio on waits for it to come up; the wait is kept short.
    if (!s.machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"))
        m_sError = "the sleep setting cannot be stored";
    // Any version other than XP counts as Vista here.
    s.bVista = os != platform::WindowsVersion::Xp;
    // Must follow bVista; called earlier it would always return without seeding.
    KeepStoreCounted();
    if (bSchemeService) {
        s.service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        if (!s.service->Started())
            m_sError = "scheme service: " + s.service->Log();
    }
}

// Writes 0 only when the key is missing, which is when GetInt returns its default -1. An existing
// count is kept.
void CFuzzStage::KeepStoreCounted() {
    // Clearing every user's settings removes the store that the installation seeded: without
    // its count of slots no scheme request gets far on Vista, so it is seeded again.
    if (!m_pState->bVista)
        return;
    CPavlibProfile store;
    if (store.Initialize(L"PowerSchemes.ini", nullptr, 0) &&
        store.GetInt(L"Schemes", L"SchemeMaxIndex", -1) < 0)
        store.PutInt(L"Schemes", L"SchemeMaxIndex", 0);
}

// Defined here, where STATE is complete, so that the unique_ptr can destroy it.
CFuzzStage::~CFuzzStage() = default;

// Reads the name, caller, parameters and result buffer from the input in that order, then makes
// one call. It returns false with pWhy set on the first broken rule.
bool CFuzzStage::Run(const std::uint8_t* pData, std::size_t nSize, std::string* pWhy) {
    STATE& s = *m_pState;
    CReader r(pData, nSize);

    // The name: one of the table's, a near miss, or arbitrary bytes that may lack their NUL.
    MirelRequest request;
    // Zeroing keeps copied table names terminated. Only the raw-bytes branch overwrites the last
    // byte.
    std::memset(&request, 0, sizeof(request));
    request.cbSize = sizeof(request);
    // With 41 names this is Pick(43): 0 to 40 picks a table name, 41 a near miss and 42 raw bytes.
    unsigned nNamePick = r.Pick(NAME_COUNT + 2);
    // Near misses and raw names carry an int record unless the parameter pick chooses otherwise.
    PARAM_KIND eKind = PARAM_INT;
    if (nNamePick < NAME_COUNT) {
        std::strncpy(request.name, s_Names[nNamePick].szName, sizeof(request.name) - 1);
        eKind = s_Names[nNamePick].eKind;
    } else if (nNamePick == NAME_COUNT) {
        std::strncpy(request.name, s_Names[r.Pick(NAME_COUNT)].szName, sizeof(request.name) - 1);
        // Flips bit 0x20 of one of the first eight characters. Example: index 1 of "GET_CPU_SPEED"
        // gives "GeT_CPU_SPEED".
        request.name[r.Pick(8)] ^= 0x20;
    } else {
        // Fills every byte, the last one included, so the name may have no terminator.
        for (char& c : request.name)
            c = static_cast<char>(r.Byte());
    }

    // The caller: an account of the machine (logged on or off), an unknown one, none, a name longer
    // than the framework sends, or arbitrary bytes; its text ends at the guard page.
    std::string sUser;
    // Mostly a logged-on caller, so that the requests get past the caller's resolution.
    const unsigned s_UserWeights[] = {8, 3, 1, 1, 1, 1};  // the order of s.users
    // The weights add up to 15. Example: pick 10 passes the first entry's 8 and lands in the
    // second's 3. Pick 15 passes all six with remainder 0 and takes raw bytes.
    unsigned nUserPick = r.Pick(16);
    unsigned nUser = 0;
    while (nUser < s.users.size() && nUserPick >= s_UserWeights[nUser])
        nUserPick -= s_UserWeights[nUser++];
    if (nUser < s.users.size()) {
        sUser = s.users[nUser];
    } else if (nUserPick == 0) {
        // Up to 255 bytes, each made odd and so non-zero, so sUser.size() is the length the callee
        // finds.
        std::vector<std::uint8_t> bytes = r.Bytes(r.Byte());
        for (std::uint8_t b : bytes)
            sUser += static_cast<char>(b | 1);
    }
    bool bNullUser = nUser == s.users.size() && nUserPick != 0;
    // The NUL becomes the last byte before the guard page, so any read past the terminator faults.
    char* pUser = reinterpret_cast<char*>(s.user.Tail(sUser.size() + 1));
    std::memcpy(pUser, sUser.c_str(), sUser.size() + 1);
    request.userID = bNullUser ? nullptr : pUser;

    // The parameters: the request's record, one of another request, cut or lengthened, or
    // arbitrary bytes; they end at the guard page.
    std::vector<std::uint8_t> params;
    // Out of 10: 7 give the request's own record, 1 another kind's record, 1 a resized record and
    // 1 arbitrary bytes.
    unsigned nParamPick = r.Pick(10);
    if (nParamPick < 7) {
        params = Record(r, eKind);
    } else if (nParamPick == 7) {
        params = Record(r, static_cast<PARAM_KIND>(r.Pick(PARAM_AUTORUN + 1)));
    } else if (nParamPick == 8) {
        params = Record(r, eKind);
        // Changes the size by -4 to +4, clamped at zero and padded with zeros. Example: a 4-byte
        // int with change -4 becomes empty.
        int nChange = static_cast<int>(r.Pick(9)) - 4;
        params.resize(
            static_cast<std::size_t>(std::max(0, static_cast<int>(params.size()) + nChange)), 0);
    } else {
        // Example: bytes 0x05 0x00 give 1280 % 1200 = 80 arbitrary bytes.
        params = r.Bytes(((r.Byte() << 8) | r.Byte()) % 1200);
    }
    // The request is still sent, only with an empty parameter set.
    if (WritesWaitOrScan(request.name, params))
        params.clear();
    // In 1 of 32 runs the pointer is null while paramsLen claims up to 2047 bytes.
    bool bNullParams = r.Pick(32) == 0;
    // With no parameters this points at the guard page itself, and the copy is skipped.
    std::uint8_t* pParams = s.params.Tail(params.size());
    if (!params.empty())
        std::memcpy(pParams, params.data(), params.size());
    request.params = bNullParams ? nullptr : pParams;
    request.paramsLen = bNullParams ? r.U32() % 2048 : static_cast<std::uint32_t>(params.size());

    // The result: a chosen or arbitrary capacity, its buffer ending at the guard page, the bytes
    // in front of it watched.
    unsigned nCapacityCount = sizeof(s_Capacities) / sizeof(s_Capacities[0]);
    // Pick(40): 0 to 19 take a table value, 20 an arbitrary size under 8192, and 21 to 39 keep
    // 4096.
    unsigned nCapacityPick = r.Pick(2 * nCapacityCount);
    std::uint32_t nCapacity = 4096;  // what the host always gives at least
    if (nCapacityPick < nCapacityCount)
        nCapacity = s_Capacities[nCapacityPick];
    else if (nCapacityPick == nCapacityCount)
        nCapacity = r.U32() % static_cast<std::uint32_t>(RESULT_REGION_BYTES);
    // Refilled on every run, so bytes written on earlier runs cannot hide new ones.
    std::memset(s.result.Base(), FILL, s.result.Usable());
    // A write past the capacity hits the guard page. A write in front of the result is found by
    // AllAre below.
    std::uint8_t* pResult = s.result.Tail(nCapacity);
    // Passed in as the capacity and read back as the length the handler reports.
    std::uint32_t nResultLen = nCapacity;
    // Pick 0 makes the result buffer null and pick 1 makes its length pointer null, one run in 32
    // each.
    unsigned nBufferPick = r.Pick(32);
    request.result = nBufferPick == 0 ? nullptr : pResult;
    request.resultLen = nBufferPick == 1 ? nullptr : &nResultLen;

    // Recorded before the call, so it names the request even if the call never returns. The name
    // is bounded by strnlen because it may lack a NUL.
    m_sLastRequest = std::string(request.name, strnlen(request.name, sizeof(request.name))) +
                     " user=" + (bNullUser ? std::string("(null)") : sUser.substr(0, 40)) +
                     " params=" + (bNullParams ? std::string("(null)") : Hex(params)) +
                     " paramsLen=" + std::to_string(request.paramsLen) +
                     " capacity=" + std::to_string(nCapacity) +
                     (request.result == nullptr ? " result=(null)" : "") +
                     (request.resultLen == nullptr ? " resultLen=(null)" : "");

    int nStatus = MX_HandleRequest(&request);
    // Only table names are counted, under their table spelling. Near misses and raw names are not.
    if (nNamePick < NAME_COUNT)
        s.answers[s_Names[nNamePick].szName][nStatus]++;

    // Any status outside these four fails the input.
    if (nStatus != MIREL_OPERATION_SUCCESS && nStatus != MIREL_OPERATION_NOT_SUPPORTED &&
        nStatus != MIREL_REQUEST_UNKNOWN && nStatus != MIREL_OPERATION_FAIL) {
        *pWhy = "status " + std::to_string(nStatus);
        return false;
    }
    // Checked only when a length pointer was passed; a reported length above the capacity fails
    // the input.
    if (request.resultLen != nullptr && nResultLen > nCapacity) {
        *pWhy = "result length " + std::to_string(nResultLen) + " beyond the capacity";
        return false;
    }
    // Checks everything in front of the result. With capacity 0 that is the whole region.
    if (!AllAre(s.result.Base(), s.result.Usable() - nCapacity, FILL)) {
        *pWhy = "bytes written in front of the result";
        return false;
    }
    // Compared byte for byte with the copy in params, so any write through the parameter pointer
    // fails the input.
    if (!bNullParams && !params.empty() &&
        std::memcmp(pParams, params.data(), params.size()) != 0) {
        *pWhy = "the parameters were changed";
        return false;
    }
    // Whatever a request carried, the embedded controller holds only values it accepts.
    for (const auto& item : platform::notebook::ReadEcItems()) {
        // Items that are not fitted are skipped. A fitted one above its maximum fails the input.
        if (item.fitted && item.value > item.maximum) {
            *pWhy = "the controller's " + platform::ToUtf8(item.name) + " holds " +
                    std::to_string(item.value);
            return false;
        }
    }
    // Runs after every request, since a request may have removed the store's slot count.
    KeepStoreCounted();
    // The logs grow with every request; they are dropped now and then.
    if (++m_nRuns % 500 == 0) {
        std::filesystem::remove(s.machine.Drive("temp1234567890/mirelpm.log"));
        std::filesystem::remove(s.machine.Drive("temp1234567890/pavlib.log"));
    }
    return true;
}

// One line per request name, in map order, with statuses ascending. Example: 12 answers of status
// 0 and 4 of status 2 give "NAME 0:12 2:4".
std::string CFuzzStage::Summary() const {
    std::string sSummary;
    for (const auto& [sName, statuses] : m_pState->answers) {
        sSummary += sName;
        for (const auto& [nStatus, nCount] : statuses)
            sSummary += " " + std::to_string(nStatus) + ":" + std::to_string(nCount);
        sSummary += "\n";
    }
    return sSummary;
}

}  // namespace handlers_fuzz
