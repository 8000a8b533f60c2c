// CSchemeEx: creating a scheme as a copy of another and renaming one, on XP as a new Windows power
// policy and on Vista as a duplicated Windows scheme that gets the next free slot of the store.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "WriteWatch.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

const wchar_t s_szPowerCfgKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg";

// The stored values that a scheme made by name takes over from its source: the name and whether
// the value has a DC half (GLIMR is one value for both power sources).
struct COPIED_VALUE {
    const wchar_t* szName;
    int bBothSources;
};

const COPIED_VALUE s_CopiedValues[] = {
    {L"BacklightLevel", 1}, {L"LANStatus", 1}, {L"LanSpeed", 1},
    {L"GLIMR", 0},          {L"Wifi", 1},      {L"3G", 1},
};

// Copies the stored values of scheme nSource into scheme nNew. A value that is missing, or that is
// not one of the variable's options, fails its write and is therefore not copied.
void CopyStoredValues(CSchemeEx& engine, int nSource, int nNew) {
    for (const COPIED_VALUE& value : s_CopiedValues) {
        engine.SetPwrVariable(nNew, 1, value.szName,
                              engine.GetPwrVariable(nSource, 1, value.szName));
        if (value.bBothSources)
            engine.SetPwrVariable(nNew, 0, value.szName,
                                  engine.GetPwrVariable(nSource, 0, value.szName));
    }
}

// Records the newest policy number where Windows' own power settings keep it; skipped when the
// key cannot be opened for all access.
void WriteLastId(int nIndex) {
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szPowerCfgKey, 0,
                                platform::KEY_ALL_ACCESS, &hKey) != platform::ERROR_SUCCESS)
        return;
    wchar_t szIndex[16];
    platform::FormatW(szIndex, 16, L"%d", nIndex);
    platform::RegSetValueExW(hKey, L"LastID", 0, platform::REG_SZ,
                             reinterpret_cast<const platform::BYTE*>(szIndex),
                             platform::WideBytes(wcslen(szIndex) + 1));
    platform::RegCloseKey(hKey);
}

// The size Vista's text functions take: host bytes, the terminator included.
platform::DWORD VistaTextBytes(const wchar_t* szText) {
    return static_cast<platform::DWORD>((wcslen(szText) + 1) * sizeof(wchar_t));
}

}  // namespace

int CSchemeEx::AddPwrScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom,
                            const wchar_t* szUser) {
    return AddSchemeCopy(szName, szDesc, nCopyFrom, nullptr, 1, szUser);
}

int CSchemeEx::AddPwrScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom) {
    return AddSchemeCopy(szName, szDesc, nCopyFrom, nullptr, 0, nullptr);
}

int CSchemeEx::AddPwrScheme(PWRSET& rec, const wchar_t* szUser) {
    DBGOUT(L"enter AddPwrScheme all infor");
    // A record's texts must end within their fields; the description is taken as far as it goes.
    if (wmemchr(rec.szName, L'\0', sizeof(rec.szName) / sizeof(rec.szName[0])) == nullptr)
        return -1;
    wchar_t szDesc[sizeof(rec.szDescription) / sizeof(rec.szDescription[0])];
    CopyTextWithin(szDesc, sizeof(szDesc) / sizeof(szDesc[0]), rec.szDescription);
    return AddSchemeCopy(rec.szName, szDesc, rec.nSchemeID, &rec, 1, szUser);
}

int CSchemeEx::AddSchemeCopy(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom,
                             PWRSET* pRec, int bUserList, const wchar_t* szUser) {
    wchar_t szTrimmed[SCHEME_NAME_BUFFER];
    int nLength = TrimSchemeName(szName, szTrimmed);
    if (nLength < 0)
        return -1;

    // From the duplicate check to the list entry: two adds at once must neither both pass the
    // check nor compute the same new index.
    CEngineLock lock;
    if (bUserList ? FindPwrScheme(szTrimmed, szUser) != -1 : FindPwrScheme(szTrimmed) != -1)
        return -2;
    if (!FindPwrScheme(nCopyFrom)) {
        if (bUserList)
            DBGOUT(L"Find copy from scheme failed: %ld", nCopyFrom);
        return -1;
    }
    if (!m_bVista && nLength > XP_SCHEME_NAME_MAX)
        return -1;

    // The scheme about to be made is noted before it exists, so that an add cut short before
    // its list entry leaves a scheme that the next clear finds; a scheme an earlier add left so
    // goes first. A list that cannot take the note could not take the entry either.
    CWriteWatch watch;
    if (bUserList) {
        CPavlibProfile list;
        if (m_szUserSid[0] != L'\0' && OpenUserSchemeList(list))
            DeletePendingScheme(list.GetFullPath(), m_szUserSid);
        if (!NotePendingScheme(NextSchemeIndex()))
            return -1;
    }

    int nNew = m_bVista ? CreateVistaScheme(szTrimmed, szDesc, nCopyFrom)
                        : CreateXpScheme(szTrimmed, szDesc, nCopyFrom);
    if (nNew < 0) {
        if (bUserList)
            NotePendingScheme(NO_SCHEME);
        return -1;
    }

    // A value that is not one of its variable's options is not copied, as before; a value, or
    // the list entry, that could not be stored fails the add, and the new scheme goes again.
    if (pRec != nullptr) {
        pRec->nSchemeID = nNew;
        SetPwrVariable(nNew, 1, L"HibernateTimeOut", 0);
        SetPwrVariable(nNew, 0, L"HibernateTimeOut", 0);
        SetPwrVariable(*pRec);
    } else {
        CopyStoredValues(*this, nCopyFrom, nNew);
    }
    bool bStored = !watch.Failed() && (!bUserList || AddtoUserScheme(szTrimmed, szUser, nNew) == 1);
    if (!bStored) {
        DBGOUT(L"Storing the new scheme %d failed with %d", nNew, platform::GetLastError());
        DeletePwrScheme(nNew);
    }
    if (bUserList)
        NotePendingScheme(NO_SCHEME);
    return bStored ? nNew : -1;
}

int CSchemeEx::NextSchemeIndex() {
    if (!m_bVista)
        return GetPwrSchemeMaxIndex() + 1;
    CPavlibProfile store;
    if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY))
        return NO_SCHEME;
    return store.GetInt(L"Schemes", L"SchemeMaxIndex", NO_SCHEME);
}

int CSchemeEx::CreateXpScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom) {
    int nMax = GetPwrSchemeMaxIndex();
    platform::POWER_POLICY power;
    platform::MACHINE_PROCESSOR_POWER_POLICY processor;
    if (!ReadXpSchemePolicies(nCopyFrom, power, processor,
                              L"CSchemeEx::GetPwrVariable: Can't read pwr scheme: %ld",
                              L"CSchemeEx::GetPwrVariable: Can't read cpu scheme: %ld"))
        return -1;
    platform::UINT uNew = static_cast<platform::UINT>(nMax + 1);
    if (!platform::WritePwrScheme(&uNew, szName, szDesc, &power))
        return -1;
    if (!platform::WriteProcessorPwrScheme(uNew, &processor))
        return -1;
    WriteLastId(static_cast<int>(uNew));
    return static_cast<int>(uNew);
}

int CSchemeEx::WriteVistaSchemeText(const platform::GUID& guid, const wchar_t* szName,
                                    const wchar_t* szDesc) {
    VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
    if (table.pfnPowerWriteFriendlyName == nullptr || table.pfnPowerWriteDescription == nullptr)
        return 0;
    if (table.pfnPowerWriteFriendlyName(nullptr, &guid, nullptr, nullptr,
                                        reinterpret_cast<const platform::UCHAR*>(szName),
                                        VistaTextBytes(szName)) != platform::ERROR_SUCCESS)
        return 0;
    // Without a description the scheme keeps the one it has.
    if (szDesc != nullptr &&
        table.pfnPowerWriteDescription(nullptr, &guid, nullptr, nullptr,
                                       reinterpret_cast<const platform::UCHAR*>(szDesc),
                                       VistaTextBytes(szDesc)) != platform::ERROR_SUCCESS)
        return 0;
    return 1;
}

int CSchemeEx::CreateVistaScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom) {
    VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
    if (table.pfnPowerDuplicateScheme == nullptr || table.pfnPowerDeleteScheme == nullptr)
        return -1;
    platform::GUID source = {};
    if (!SchemeIndexToGuid(nCopyFrom, &source))
        return -1;
    CPavlibProfile store;
    if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY))
        return -1;
    // The next free slot; a store that has never counted its slots cannot hand one out.
    int nNext = store.GetInt(L"Schemes", L"SchemeMaxIndex", -1);
    if (nNext < 0)
        return -1;

    // The slot names the new scheme's GUID, and counts, before the scheme exists: an add cut
    // short before the scheme was made leaves a slot that Windows does not know, which its
    // first lookup removes; one cut short after leaves a scheme its slot names, which the clear
    // of the add's note reaches.
    platform::GUID guid = {};
    wchar_t szSection[platform::MAX_PATH];
    FormatSchemeSection(szSection, nNext);
    wchar_t szText[platform::MAX_PATH] = {};
    platform::DWORD dwCapacity = platform::MAX_PATH;
    if (platform::CoCreateGuid(&guid) != platform::S_OK ||
        !GuidIntoString(&guid, szText, &dwCapacity) || !store.PutString(szSection, L"GUID", szText))
        return -1;
    if (!store.PutInt(L"Schemes", L"SchemeMaxIndex", nNext + 1)) {
        DeleteProfileSection(store, szSection);
        return -1;
    }
    platform::GUID* pNew = &guid;
    if (table.pfnPowerDuplicateScheme(nullptr, &source, &pNew) != platform::ERROR_SUCCESS) {
        DeleteProfileSection(store, szSection);
        return -1;
    }
    // A new scheme gets a description of its own, empty when none is given, as on XP.
    if (!WriteVistaSchemeText(guid, szName, szDesc != nullptr ? szDesc : L"")) {
        // A scheme that no slot names could never be reached, nor deleted, through the engine.
        table.pfnPowerDeleteScheme(nullptr, &guid);
        DeleteProfileSection(store, szSection);
        return -1;
    }
    return nNext;
}

int CSchemeEx::SetPwrSchemeNameDesc(int nIndex, const wchar_t* szName, const wchar_t* szDesc) {
    wchar_t szTrimmed[SCHEME_NAME_BUFFER];
    int nLength = TrimSchemeName(szName, szTrimmed);
    if (nLength < 0)
        return -1;
    if (!FindPwrScheme(nIndex)) {
        DBGOUT(L"CSchemeEx::SetPwrSchemeNameDesc: Can't Find pwr scheme: %ld", nIndex);
        return -1;
    }
    if (!m_bVista && nLength > XP_SCHEME_NAME_MAX)
        return -1;

    if (m_bVista) {
        platform::GUID guid = {};
        if (!SchemeIndexToGuid(nIndex, &guid) || !WriteVistaSchemeText(guid, szTrimmed, szDesc))
            return -1;
        return nIndex;
    }

    // The policy records are read and written back whole: no other write may come between.
    CEngineLock lock;
    platform::POWER_POLICY power;
    platform::MACHINE_PROCESSOR_POWER_POLICY processor;
    if (!ReadXpSchemePolicies(nIndex, power, processor,
                              L"CSchemeEx::SetPwrSchemeNameDesc: Can't read pwr scheme: %ld",
                              L"CSchemeEx::SetPwrSchemeNameDesc: Can't read cpu scheme: %ld"))
        return -1;
    platform::UINT uIndex = static_cast<platform::UINT>(nIndex);
    if (!platform::WritePwrScheme(&uIndex, szTrimmed, szDesc, &power)) {
        DBGOUT(L"SetPwrSchemeNameDesc: ::WritePwrScheme failed");
        return -1;
    }
    if (!platform::WriteProcessorPwrScheme(uIndex, &processor)) {
        DBGOUT(L"SetPwrSchemeNameDesc: ::WriteProcessorPwrScheme failed");
        return -1;
    }
    return nIndex;
}
