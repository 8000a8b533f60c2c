// CSchemeEx: the object, its set-up and the choice between the XP and the Vista path.

#include "SchemeEx.h"

#include <cwchar>

#include "EngineSupport.h"
#include "platform/modules.h"
#include "platform/system.h"

namespace {

// Copies at most 259 characters of szSource into a buffer of MAX_PATH; null copies as empty.
void CopyIdentity(wchar_t* szTarget, const wchar_t* szSource) {
    if (szSource == nullptr)
        szSource = L"";
    wcsncpy(szTarget, szSource, platform::MAX_PATH - 1);
    szTarget[platform::MAX_PATH - 1] = L'\0';
}

}  // namespace

CSchemeEx::CSchemeEx() : m_bVista(0) {
    // An object without an identity reads as one with empty strings, never as stray memory.
    m_szUserID[0] = L'\0';
    m_szUserSid[0] = L'\0';
    m_szUserCfgFolder[0] = L'\0';
}

CSchemeEx::CSchemeEx(const CSchemeEx& other) : CPavlibBase(other), m_bVista(other.m_bVista) {
    wmemcpy(m_szUserID, other.m_szUserID, platform::MAX_PATH);
    wmemcpy(m_szUserSid, other.m_szUserSid, platform::MAX_PATH);
    wmemcpy(m_szUserCfgFolder, other.m_szUserCfgFolder, platform::MAX_PATH);
}

CSchemeEx& CSchemeEx::operator=(const CSchemeEx& other) {
    CPavlibBase::operator=(other);
    m_bVista = other.m_bVista;
    wmemmove(m_szUserID, other.m_szUserID, platform::MAX_PATH);
    wmemmove(m_szUserSid, other.m_szUserSid, platform::MAX_PATH);
    wmemmove(m_szUserCfgFolder, other.m_szUserCfgFolder, platform::MAX_PATH);
    return *this;
}

CSchemeEx::~CSchemeEx() {}

platform::DWORD CSchemeEx::GetVersion() {
    return PAVLIB_VERSION;
}

void CSchemeEx::Initialize() {
    platform::OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!platform::GetVersionExW(&info)) {
        DBGOUT(L"CSchemeEx::Initialize GetVersionEx failed");
        return;
    }
    if (info.dwMajorVersion != 6) {
        m_bVista = 0;
        return;
    }
    // The module stays loaded for the process: the table keeps addresses inside it.
    platform::HMODULE hModule = platform::LoadLibraryW(L"PowrProf.dll");
    if (hModule == nullptr) {
        DBGOUT(L"CSchemeEx::Initialize hModule==NULL");
        return;
    }
    ResolveVistaPowerFunctions(hModule);
    m_bVista = 1;
}

int CSchemeEx::SetSubKeyProfilePath(const wchar_t* szUserID, const wchar_t* szSid,
                                    const wchar_t* szUserCfgFolder) {
    CopyIdentity(m_szUserID, szUserID);
    CopyIdentity(m_szUserSid, szSid);
    CopyIdentity(m_szUserCfgFolder, szUserCfgFolder);
    return 1;
}

int CSchemeEx::InitCfgFile() {
    return 1;
}
