// The graphics agent over the driver's power interface.

#include "TelmAgent.h"

#include <cstring>

#include "kovex/PanoxExternal.h"
#include "platform/com.h"

namespace {

using platform::DWORD;
using platform::HRESULT;

// The level word's bits.
const DWORD TELM_ZORBE_ENABLED = 1u << 30;
// Level word layout: bit 30 ZORBE, bits 28 and 29 the first and second LUXA word, bit 26 GLIMR on,
// bits 0 to 19 the GLIMR level. Bit 31 is never set, so a level read back is never negative and -1
// stays free for errors.
const DWORD TELM_LUXA_SECOND = 1u << 29;
const DWORD TELM_LUXA_FIRST = 1u << 28;
const DWORD TELM_GLIMR_ENABLED = 1u << 26;
const DWORD TELM_GLIMR_LEVEL = 0xFFFFF;

// The largest policy data: five u32 fields.
const int TELM_POLICY_WORDS = 5;

// One policy as the agent reads and writes it.
struct TelmPolicy {
    // Policy number, GUID and data size in bytes are passed unchanged to the driver; szName
    // appears only in log lines.
    DWORD dwId;
    const platform::GUID* pGuid;
    DWORD dwSize;
    const wchar_t* szName;
};

const TelmPolicy s_Zorbe = {kovex::PANOX_POLICY_ZORBE, &kovex::GUID_PANOX_POLICY_ZORBE,
                            kovex::PANOX_ZORBE_SIZE, L"ZORBE"};
const TelmPolicy s_Luxa = {kovex::PANOX_POLICY_LUXA, &kovex::GUID_PANOX_POLICY_LUXA,
                           kovex::PANOX_LUXA_SIZE, L"LUXA"};
const TelmPolicy s_Glimr = {kovex::PANOX_POLICY_GLIMR, &kovex::GUID_PANOX_POLICY_GLIMR,
                            kovex::PANOX_GLIMR_SIZE, L"GLIMR"};

// A call counts only when the HRESULT succeeded and the driver's own error word is 0; either one
// alone is not enough.
bool Succeeded(HRESULT hr, DWORD dwError) {
    return !platform::FAILED(hr) && dwError == 0;
}

// How one policy call ended.
enum TelmOutcome { TELM_DONE, TELM_UNSUPPORTED, TELM_FAILED };

// Reads or writes one policy with dwWords; logs what the caller must know.
TelmOutcome CallPolicy(kovex::IPanoxPower* pPower, DWORD dwHandle, const TelmPolicy& policy,
                       bool bWrite, DWORD* dwWords) {
    DWORD dwError = 0;
    // dwSize is the policy's byte count, so dwWords must hold at least that many bytes.
    HRESULT hr = bWrite ? pPower->SetPowerPolicy(dwHandle, policy.dwId, policy.pGuid, policy.dwSize,
                                                 dwWords, &dwError)
                        : pPower->GetPowerPolicy(dwHandle, policy.dwId, policy.pGuid, policy.dwSize,
                                                 dwWords, &dwError);
    if (Succeeded(hr, dwError))
        return TELM_DONE;
    if (dwError == kovex::PANOX_ERROR_POLICY_NOT_SUPPORTED) {
        CPavlibBase::DBGOUT(L"Unsupported power policy %s!", policy.szName);
        // Its bits read as 0, whatever a refusing driver left in the buffer.
        if (!bWrite)
            std::memset(dwWords, 0, policy.dwSize);
        // Callers go on after this outcome, so an unsupported policy stops neither a read nor a
        // write.
        return TELM_UNSUPPORTED;
    }
    CPavlibBase::DBGOUT(bWrite ? L"SetPowerPolicy for %s failed" : L"GetPowerPolicy for %s failed",
                        policy.szName);
    return TELM_FAILED;
}

}  // namespace

// m_bComStarted records whether this object must balance CoInitializeEx with CoUninitialize.
// S_FALSE, returned when the thread already uses COM, counts as started, since it too needs the
// matching call.
CTelmAgent::CTelmAgent() {
    m_bComStarted =
        !platform::FAILED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED));
}

// A copy starts its own use of COM and holds no interface: closing the original's handle twice,
// or releasing its object twice, would end the original's session under it.
CTelmAgent::CTelmAgent(const CTelmAgent& other) : CPavlibBase(other) {
    m_bComStarted =
        !platform::FAILED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED));
}

// Copies the base, then ends this object's own driver session. Like a copy, the result holds no
// interface and keeps its own COM state, so Setup must run again before use.
CTelmAgent& CTelmAgent::operator=(const CTelmAgent& other) {
    if (this != &other) {
        CPavlibBase::operator=(other);
        Cleanup();
    }
    return *this;
}

platform::DWORD CTelmAgent::GetVersion() {
    return PAVLIB_VERSION;
}

// The interface is released before CoUninitialize, while COM is still started on this thread.
CTelmAgent::~CTelmAgent() {
    if (m_pPower != nullptr)
        Cleanup();
    if (m_bComStarted)
        platform::CoUninitialize();
}

// Returns 1 when already set up and 0 on success. On failure it returns a failing HRESULT: the
// lookup or creation error, or E_NOTIMPL, E_ACCESSDENIED or E_FAIL from the open.
platform::LONG CTelmAgent::Setup() {
    if (m_pPower != nullptr)
        return 1;
    platform::CLSID clsid;
    HRESULT hr = platform::CLSIDFromProgID(kovex::kPanoxProgId, &clsid);
    if (platform::FAILED(hr)) {
        DBGOUT(L"COM not init or KOVEX driver not installed [%x].", hr);
        return hr;
    }
    void* pObject = nullptr;
    hr = platform::CoCreateInstance(clsid, nullptr, platform::CLSCTX_SERVER, kovex::IID_IPanoxPower,
                                    &pObject);
    if (platform::FAILED(hr) || pObject == nullptr) {
        DBGOUT(L"CoCreateInstance() Failed for %x", hr);
        return platform::FAILED(hr) ? hr : platform::E_FAIL;
    }
    m_pPower = static_cast<kovex::IPanoxPower*>(pObject);

    DWORD dwError = 0;
    hr = m_pPower->PowerApiOpen(&m_dwHandle, &dwError);
    if (Succeeded(hr, dwError))
        return 0;
    // On a failed open the object is released and the fields cleared, so a later Setup starts over
    // from the lookup.
    m_pPower->Release();
    m_pPower = nullptr;
    m_dwHandle = 0;
    if (dwError == kovex::PANOX_ERROR_NOT_SUPPORTED) {
        DBGOUT(L"PowerAPI Not Supported.%d", dwError);
        return platform::E_NOTIMPL;
    }
    if (dwError == kovex::PANOX_ERROR_LOCKED) {
        DBGOUT(L"PowerAPI Locked.%d", dwError);
        return platform::E_ACCESSDENIED;
    }
    DBGOUT(L"PowerApiOpen() failed.%d", dwError);
    return platform::E_FAIL;
}

platform::LONG CTelmAgent::Cleanup() {
    if (m_pPower != nullptr) {
        DWORD dwError = 0;
        // The handle is closed through the interface, so the close must come before Release.
        HRESULT hr = m_pPower->PowerApiClose(m_dwHandle, &dwError);
        if (!Succeeded(hr, dwError))
            DBGOUT(L"Close Power handle failed with %x", hr);
        m_pPower->Release();
        m_pPower = nullptr;
        m_dwHandle = 0;
    }
    return 0;
}

// Returns the driver's capability word, or 0 before Setup or on failure.
platform::ULONG CTelmAgent::CheckSupportStatus() {
    if (m_pPower == nullptr)
        return 0;
    DWORD dwCaps = 0;
    DWORD dwError = 0;
    HRESULT hr = m_pPower->GetPowerConsCaps(m_dwHandle, &dwCaps, &dwError);
    if (Succeeded(hr, dwError))
        return dwCaps;
    DBGOUT(L"GetPowerConsCaps failed with %x", hr);
    return 0;
}

// Reads the three policies in order and builds the level word. Example: ZORBE word 1, LUXA words 1
// and 0, and GLIMR words 1, 0, 0, 0x40 give 0x40000000 | 0x10000000 | 0x04000000 | 0x40 =
// 0x54000040.
int CTelmAgent::GetEblLevel() {
    if (m_pPower == nullptr) {
        DBGOUT(L"call setup first.");
        return -1;
    }
    DWORD dwZorbe[TELM_POLICY_WORDS] = {};
    DWORD dwLuxa[TELM_POLICY_WORDS] = {};
    DWORD dwGlimr[TELM_POLICY_WORDS] = {};
    // Any failed read returns -1 at once. An unsupported policy leaves its buffer zero and its
    // bits clear.
    if (CallPolicy(m_pPower, m_dwHandle, s_Zorbe, false, dwZorbe) == TELM_FAILED ||
        CallPolicy(m_pPower, m_dwHandle, s_Luxa, false, dwLuxa) == TELM_FAILED ||
        CallPolicy(m_pPower, m_dwHandle, s_Glimr, false, dwGlimr) == TELM_FAILED) {
        return -1;
    }
    DWORD dwLevel = 0;
    if (dwZorbe[0] != 0)
        dwLevel |= TELM_ZORBE_ENABLED;
    if (dwLuxa[0] != 0)
        dwLevel |= TELM_LUXA_FIRST;
    if (dwLuxa[1] != 0)
        dwLevel |= TELM_LUXA_SECOND;
    if (dwGlimr[0] != 0)
        dwLevel |= TELM_GLIMR_ENABLED | (dwGlimr[3] & TELM_GLIMR_LEVEL);
    return static_cast<int>(dwLevel);
}

// Splits nLevel back into the three policies, the inverse of GetEblLevel: 0x54000040 writes ZORBE
// {1}, LUXA {1, 0} and GLIMR {1, 0, 0, 0x40}. Unused words are zero, and bits outside the layout,
// bit 31 among them, are ignored.
int CTelmAgent::SetEblLevel(int nLevel) {
    if (m_pPower == nullptr) {
        DBGOUT(L"call setup first.");
        return -1;
    }
    if (nLevel == -1) {
        DBGOUT(L"Wrong level!");
        return -1;
    }
    DWORD dwLevel = static_cast<DWORD>(nLevel);
    DWORD dwZorbe[TELM_POLICY_WORDS] = {(dwLevel & TELM_ZORBE_ENABLED) ? 1u : 0u};
    DWORD dwLuxa[TELM_POLICY_WORDS] = {(dwLevel & TELM_LUXA_FIRST) ? 1u : 0u,
                                       (dwLevel & TELM_LUXA_SECOND) ? 1u : 0u};
    DWORD dwGlimr[TELM_POLICY_WORDS] = {(dwLevel & TELM_GLIMR_ENABLED) ? 1u : 0u, 0, 0,
                                        dwLevel & TELM_GLIMR_LEVEL};
    // Writes go in this order and stop at the first failure; policies written before it keep their
    // new values.
    if (CallPolicy(m_pPower, m_dwHandle, s_Zorbe, true, dwZorbe) == TELM_FAILED ||
        CallPolicy(m_pPower, m_dwHandle, s_Luxa, true, dwLuxa) == TELM_FAILED ||
        CallPolicy(m_pPower, m_dwHandle, s_Glimr, true, dwGlimr) == TELM_FAILED) {
        return -1;
    }
    // Returns the requested level even when a policy was unsupported and skipped.
    return nLevel;
}
