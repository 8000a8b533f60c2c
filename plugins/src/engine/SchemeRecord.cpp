// CSchemeEx: a whole scheme record at once, and the caller's scheme-profile values of a scheme.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "WriteWatch.h"
#include "platform/format.h"

namespace {

// The record's values in the order they are read and written, each for AC and then DC. GLIMR,
// one value for both power sources, has its own place between them.
struct RECORD_ITEM {
    int nSlot;
    const wchar_t* szName;
};

const RECORD_ITEM s_BeforeGlimr[] = {
    {PWRSET_CPUSPEED, L"CpuSpeed"},
    {PWRSET_STANDBYTIMEOUT, L"StandbyTimeOut"},
    {PWRSET_MONITOROFFTIMEOUT, L"MonitorOffTimeOut"},
    {PWRSET_BACKLIGHTLEVEL, L"BacklightLevel"},
    {PWRSET_LANSTATUS, L"LANStatus"},
    {PWRSET_LANSPEED, L"LanSpeed"},
};
const RECORD_ITEM s_AfterGlimr[] = {
    {PWRSET_WIFI, L"Wifi"},
    {PWRSET_3G, L"3G"},
};

// The scheme profile's section of a scheme: "Scheme%d", without a blank.
void FormatProfileSection(wchar_t* szSection, int nIndex) {
    platform::FormatW(szSection, platform::MAX_PATH, L"Scheme%d", nIndex);
}

}  // namespace

int CSchemeEx::GetPwrVariableAll(PWRSET& rec, int nIndex) {
    rec.nSchemeID = nIndex;
    for (const RECORD_ITEM& item : s_BeforeGlimr) {
        rec.nACValue[item.nSlot] = GetPwrVariable(nIndex, 1, item.szName);
        rec.nDCValue[item.nSlot] = GetPwrVariable(nIndex, 0, item.szName);
    }
    rec.nACValue[PWRSET_GLIMR] = GetPwrVariable(nIndex, 1, L"GLIMR");
    rec.nDCValue[PWRSET_GLIMR] = 0;
    for (const RECORD_ITEM& item : s_AfterGlimr) {
        rec.nACValue[item.nSlot] = GetPwrVariable(nIndex, 1, item.szName);
        rec.nDCValue[item.nSlot] = GetPwrVariable(nIndex, 0, item.szName);
    }

    rec.IfDefault = 0;
    rec.IconNum = 0;
    rec.IfShow = 0;
    CPavlibProfile profile;
    if (OpenSchemeProfile(profile, m_szUserCfgFolder)) {
        wchar_t szSection[platform::MAX_PATH];
        FormatProfileSection(szSection, nIndex);
        rec.IfDefault = profile.GetInt(szSection, L"IfDefault", 0);
        rec.IconNum = profile.GetInt(szSection, L"IconNum", 0);
        rec.IfShow = profile.GetInt(szSection, L"IfShow", 0);
    }
    return 1;
}

int CSchemeEx::SetPwrVariable(PWRSET& rec) {
    int nIndex = rec.nSchemeID;
    // An edit of a scheme that does not exist would store nothing and must not say it did.
    if (!FindPwrScheme(nIndex)) {
        DBGOUT(L"FindPwrScheme error");
        return -1;
    }
    // A value that is not one of its variable's options is passed over, as always; a value that
    // could not be stored fails the edit. The store and the profile are asked first, so that an
    // edit that could not be stored whole changes nothing.
    CPavlibProfile store;
    CPavlibProfile profile;
    if ((OpenSchemeStore(store) && !FileTakesWrites(store)) ||
        (OpenSchemeProfile(profile, m_szUserCfgFolder) && !FileTakesWrites(profile))) {
        DBGOUT(L"Storing scheme %d failed with %d", nIndex, platform::GetLastError());
        return -1;
    }
    CWriteWatch watch;
    for (const RECORD_ITEM& item : s_BeforeGlimr) {
        SetPwrVariable(nIndex, 1, item.szName, rec.nACValue[item.nSlot]);
        SetPwrVariable(nIndex, 0, item.szName, rec.nDCValue[item.nSlot]);
    }
    SetPwrVariable(nIndex, 1, L"GLIMR", rec.nACValue[PWRSET_GLIMR]);
    for (const RECORD_ITEM& item : s_AfterGlimr) {
        SetPwrVariable(nIndex, 1, item.szName, rec.nACValue[item.nSlot]);
        SetPwrVariable(nIndex, 0, item.szName, rec.nDCValue[item.nSlot]);
    }
    SetPwrCfgVariable(rec);
    if (watch.Failed()) {
        DBGOUT(L"Storing scheme %d failed with %d", nIndex, platform::GetLastError());
        return -1;
    }
    return rec.nSchemeID;
}

int CSchemeEx::SetPwrCfgVariable(PWRSET& rec) {
    CPavlibProfile profile;
    if (!OpenSchemeProfile(profile, m_szUserCfgFolder))
        return 0;
    wchar_t szSection[platform::MAX_PATH];
    FormatProfileSection(szSection, rec.nSchemeID);
    profile.PutInt(szSection, L"IfDefault", rec.IfDefault);
    profile.PutInt(szSection, L"IconNum", rec.IconNum);
    profile.PutInt(szSection, L"IfShow", rec.IfShow);
    return 1;
}
