// CDevMgr: collecting the configured setup classes' devices, and reading them by index.

#include "DevMgr.h"

#include <cwchar>

#include "PavlibCfg.h"
#include "ShellGuid.h"
#include "platform/cfgmgr.h"
#include "platform/format.h"
#include "platform/headless_window.h"

namespace {

// Setup reads this file: TimeoutMS and DmOptions from the PavlibDevMgr section, and Num with the
// keys GUID0, GUID1 and so on from the DevGUIDs section.
const wchar_t s_szCfgFile[] = L"PavlibCfg.ini";
const wchar_t s_szDevMgrSection[] = L"PavlibDevMgr";
const wchar_t s_szGuidSection[] = L"DevGUIDs";
// Capacity in characters of the GUID text and instance id buffers in Setup.
const int DEV_TEXT_CHARS = 260;

// The devices of one setup class, present or not; released when it goes.
class CClassList {
  public:
    // A failed query leaves INVALID_HANDLE_VALUE in m_hList, so Setup tests IsOpen before Get and
    // the destructor then destroys nothing.
    explicit CClassList(const platform::GUID& guid)
        : m_hList(platform::SetupDiGetClassDevsW(&guid, nullptr, nullptr, 0)) {}
    ~CClassList() {
        if (IsOpen())
            platform::SetupDiDestroyDeviceInfoList(m_hList);
    }
    // Copying is deleted so that exactly one object destroys the list handle.
    CClassList(const CClassList&) = delete;
    CClassList& operator=(const CClassList&) = delete;
    bool IsOpen() const { return m_hList != platform::INVALID_HANDLE_VALUE; }
    platform::HDEVINFO Get() const { return m_hList; }

  private:
    platform::HDEVINFO m_hList;
};

}  // namespace

CDevMgr::CDevMgr() {}

// Only the base part is copied; the device list handle and count are not taken from other, so two
// agents never destroy one list.
CDevMgr::CDevMgr(const CDevMgr& other) : CPavlibBase(other) {}

// The list stays with the agent that collected it: the target of an assignment releases its own
// and starts again as a new agent.
CDevMgr& CDevMgr::operator=(const CDevMgr& other) {
    if (this == &other)
        return *this;
    CPavlibBase::operator=(other);
    // The fields are reset only when Cleanup destroyed the old list; if destruction fails, the
    // agent keeps its list, its count and its settings.
    if (Cleanup() == 0) {
        m_hListenWnd = nullptr;
        m_dwTimeout = 1000;
        m_dwOptions = 0;
    }
    return *this;
}

CDevMgr::~CDevMgr() {
    // The handle and the count are cleared only when destruction succeeds.
    if (m_hDevInfoSet != nullptr && platform::SetupDiDestroyDeviceInfoList(m_hDevInfoSet)) {
        m_hDevInfoSet = nullptr;
        m_dwDeviceCount = 0;
    }
}

platform::DWORD CDevMgr::GetVersion() {
    return PAVLIB_VERSION;
}

// The flag that reports a missing parser is dropped; Setup treats a zero result as text that is no
// GUID.
int CDevMgr::GuidFromString(const wchar_t* szText, platform::GUID* pGuid) {
    int bParserMissing = 0;
    return ParseGuidText(szText, pGuid, &bParserMissing);
}

// A second call while a list exists returns 1 without reading the config again, so Cleanup must
// run before a new collection.
platform::LONG CDevMgr::Setup() {
    if (m_hDevInfoSet != nullptr) {
        DBGOUT(L"Setup has been invoked.");
        return 1;
    }
    CPavlibCfg cfg;
    if (!cfg.Initialize(s_szCfgFile)) {
        DBGOUT(L"Initialize config file %s failed", s_szCfgFile);
        return platform::E_FAIL;
    }
    // Absent keys give a 100000 ms service timeout and options 1, which sends state changes by
    // index to the scheme service.
    m_dwTimeout = static_cast<platform::DWORD>(cfg.GetInt(s_szDevMgrSection, L"TimeoutMS", 100000));
    m_dwOptions = static_cast<platform::DWORD>(cfg.GetInt(s_szDevMgrSection, L"DmOptions", 1));

    // Devices of every configured class are opened into this one list, so the indices taken by
    // EnumDevice and the getters run over all classes together, and m_dwDeviceCount counts them
    // all.
    platform::HDEVINFO hSet = platform::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (hSet == platform::INVALID_HANDLE_VALUE) {
        DBGOUT(L"SetupDiCreateDeviceInfoList for m_hDevInfoSet failed %x",
               platform::GetLastError());
        return platform::E_FAIL;
    }
    m_hDevInfoSet = hSet;

    // A missing Num gives 0 classes, so Setup succeeds with an empty list and a count of 0.
    const int nClasses = cfg.GetInt(s_szGuidSection, L"Num", 0);
    for (int i = 0; i < nClasses; ++i) {
        wchar_t szKey[32];
        // Keys run from GUID0 to GUID{Num-1}; with Num=2 they are GUID0 and GUID1.
        platform::FormatW(szKey, 32, L"GUID%d", i);
        wchar_t szText[DEV_TEXT_CHARS] = {};
        cfg.GetString(s_szGuidSection, szKey, L"", szText, DEV_TEXT_CHARS);
        // An empty or missing entry ends Setup with E_FAIL; classes collected before it stay in
        // the list and in the count.
        if (szText[0] == L'\0')
            return platform::E_FAIL;
        platform::GUID guid = {};
        if (!GuidFromString(szText, &guid)) {
            // A text that is no GUID names no class: it must not collect the null class.
            DBGOUT(L"%s is not a GUID: %s", szKey, szText);
            continue;
        }
        // The class list is destroyed at the end of each pass; the devices reopened into
        // m_hDevInfoSet by id outlive it.
        CClassList devices(guid);
        if (!devices.IsOpen())
            continue;
        platform::SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        // The walk ends when SetupDiEnumDeviceInfo fails, which happens once dwIndex passes the
        // class's last device.
        for (platform::DWORD dwIndex = 0;
             platform::SetupDiEnumDeviceInfo(devices.Get(), dwIndex, &device); ++dwIndex) {
            wchar_t szId[DEV_TEXT_CHARS];
            // The instance id links the class list to m_hDevInfoSet; a failure to read or reopen
            // it ends this class's walk, while the devices already counted stay.
            if (!platform::SetupDiGetDeviceInstanceIdW(devices.Get(), &device, szId, DEV_TEXT_CHARS,
                                                       nullptr) ||
                !platform::SetupDiOpenDeviceInfoW(m_hDevInfoSet, szId, nullptr, 0, nullptr))
                break;
            // Each id is also added as a list box line when SetListenList was called before Setup.
            if (m_hListenWnd != nullptr)
                platform::headless::SendMessageW(m_hListenWnd, platform::headless::LB_ADDSTRING, 0,
                                                 reinterpret_cast<platform::LPARAM>(szId));
            // The count only grows here; Cleanup sets it back to 0.
            ++m_dwDeviceCount;
        }
    }
    return 0;
}

// A failed destroy returns E_FAIL and leaves the handle and count as they were; with no list, it
// still zeroes the count and returns 0.
platform::LONG CDevMgr::Cleanup() {
    if (m_hDevInfoSet != nullptr) {
        if (!platform::SetupDiDestroyDeviceInfoList(m_hDevInfoSet))
            return platform::E_FAIL;
        m_hDevInfoSet = nullptr;
    }
    m_dwDeviceCount = 0;
    return 0;
}

platform::LONG CDevMgr::GetDeviceCount() {
    return static_cast<platform::LONG>(m_dwDeviceCount);
}

// The window is used only during Setup; passing null turns the reporting off.
void CDevMgr::SetListenList(platform::HWND hListBox) {
    m_hListenWnd = hListBox;
}

// The caller's struct gets its cbSize before the call, as SetupDiEnumDeviceInfo requires; the
// result is false when Setup has built no list or the index is past the end.
bool CDevMgr::EnumDevice(platform::DWORD dwIndex, platform::SP_DEVINFO_DATA* pDevice) {
    pDevice->cbSize = sizeof(*pDevice);
    return m_hDevInfoSet != nullptr &&
           platform::SetupDiEnumDeviceInfo(m_hDevInfoSet, dwIndex, pDevice) != 0;
}

// nBytes counts bytes, not characters, because it is passed on as the property buffer size.
platform::LONG CDevMgr::GetName(platform::DWORD dwIndex, wchar_t* szBuffer, int nBytes) {
    return GetDevRegProp(dwIndex, platform::SPDRP_FRIENDLYNAME, szBuffer, nBytes);
}

platform::LONG CDevMgr::GetDesc(platform::DWORD dwIndex, wchar_t* szBuffer, int nBytes) {
    return GetDevRegProp(dwIndex, platform::SPDRP_DEVICEDESC, szBuffer, nBytes);
}

// Shared by GetName and GetDesc: the index is resolved to a device, then the property's raw bytes
// are copied into szBuffer; a negative size, an unknown index, a property the device lacks or one
// that does not fit gives E_FAIL.
platform::LONG CDevMgr::GetDevRegProp(platform::DWORD dwIndex, platform::DWORD dwProperty,
                                      wchar_t* szBuffer, int nBytes) {
    platform::SP_DEVINFO_DATA device = {};
    if (!EnumDevice(dwIndex, &device) || nBytes < 0)
        return platform::E_FAIL;
    if (!platform::SetupDiGetDeviceRegistryPropertyW(m_hDevInfoSet, &device, dwProperty, nullptr,
                                                     reinterpret_cast<platform::PBYTE>(szBuffer),
                                                     static_cast<platform::DWORD>(nBytes), nullptr))
        return platform::E_FAIL;
    return 0;
}

// Unlike GetDevRegProp, the size here counts characters.
platform::LONG CDevMgr::GetInstID(platform::DWORD dwIndex, wchar_t* szBuffer, int nChars) {
    platform::SP_DEVINFO_DATA device = {};
    if (!EnumDevice(dwIndex, &device) || nChars < 0)
        return platform::E_FAIL;
    if (!platform::SetupDiGetDeviceInstanceIdW(m_hDevInfoSet, &device, szBuffer,
                                               static_cast<platform::DWORD>(nChars), nullptr))
        return platform::E_FAIL;
    return 0;
}

// Status and problem come from the device node behind the index; both out pointers are filled by
// CM_Get_DevNode_Status.
platform::LONG CDevMgr::GetDeviceStatus(platform::DWORD dwIndex, platform::DWORD* pdwStatus,
                                        platform::DWORD* pdwProblem) {
    platform::SP_DEVINFO_DATA device = {};
    if (!EnumDevice(dwIndex, &device))
        return platform::E_FAIL;
    platform::SP_DEVINFO_LIST_DETAIL_DATA_W detail = {};
    detail.cbSize = sizeof(detail);
    if (!platform::SetupDiGetDeviceInfoListDetailW(m_hDevInfoSet, &detail))
        return platform::E_FAIL;
    if (platform::CM_Get_DevNode_Status(pdwStatus, pdwProblem, device.DevInst, 0) !=
        platform::CR_SUCCESS)
        return platform::E_FAIL;
    return 0;
}

// Does nothing and reports success; the list changes only through Cleanup and Setup.
platform::LONG CDevMgr::ForceRefresh() {
    return 0;
}
