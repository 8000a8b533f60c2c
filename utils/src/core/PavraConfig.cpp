// INI access through the plugin library's configuration classes, and the configuration checks of
// devices and schemes.

#include <memory>

#include "PavlibCfg.h"
#include "PavraUtils.h"
#include "platform/system.h"

// The main configuration file that every lookup here starts from; the scheme profile and the
// power-setting file are both named inside it.
wchar_t g_szCfgFile[255] = L"PavlibCfg.ini";

namespace {

// GetString's capacity: 254 characters and the NUL.
const int CFG_STRING_CHARS = 255;

// The power-setting file named by the main configuration (empty when it cannot be read).
// The user's scheme profile named by the main configuration (empty when it cannot be read).
std::wstring SchemeProfileFile() {
    std::wstring sFile;
    ReadCfgString(g_szCfgFile, L"PavraCfg", L"SchemeSettings", sFile);
    return sFile;
}

// Scheme 3 gives the section "Scheme3".
std::wstring SchemeSection(int nScheme) {
    return L"Scheme" + std::to_wstring(nScheme);
}

}  // namespace

std::wstring PowerSettingFile() {
    std::wstring sFile;
    ReadCfgString(g_szCfgFile, L"PavlibCfg", L"PowerSetting", sFile);
    return sFile;
}

// Answers 0 and leaves sText unchanged when the file cannot be opened; otherwise answers 1, with
// the value held to at most 254 characters.
int ReadCfgString(const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey,
                  std::wstring& sText) {
    // One object per access, deleted through its virtual destructor.
    std::unique_ptr<CPavlibCfg> pCfg(new CPavlibCfg);
    if (!pCfg->Initialize(szFile)) {
        WriteDebugLog(L"Init cfg file wrong \n");
        return 0;
    }
    // Starts empty, so a key that GetString does not fill reads as an empty string.
    wchar_t szText[CFG_STRING_CHARS] = {};
    pCfg->GetString(szSection, szKey, nullptr, szText, CFG_STRING_CHARS);
    sText = szText;
    return 1;
}

// nKind picks the reader: CFG_KIND_INSTALL opens the file as a plain configuration,
// CFG_KIND_PROFILE as a profile. Answers -1 for any other kind or for a file that does not open;
// otherwise answers the key's integer, with 0 as its default.
int GetCfgInt(int nKind, const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey) {
    std::unique_ptr<CPavlibCfg> pCfg;
    if (nKind == CFG_KIND_INSTALL) {
        pCfg.reset(new CPavlibCfg);
        if (!pCfg->Initialize(szFile)) {
            WriteDebugLog(L"Init cfg file wrong \n");
            return -1;
        }
    } else if (nKind == CFG_KIND_PROFILE) {
        CPavlibProfile* pProfile = new CPavlibProfile;
        // Owned before Initialize runs, so the failure return below deletes it too.
        pCfg.reset(pProfile);
        if (!pProfile->Initialize(szFile, nullptr, 0)) {
            WriteDebugLog(L"Init Profile file wrong \n");
            return -1;
        }
    } else {
        return -1;
    }
    return pCfg->GetInt(szSection, szKey, 0);
}

int PutProfileInt(const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey,
                  int nValue) {
    std::unique_ptr<CPavlibProfile> pProfile(new CPavlibProfile);
    if (!pProfile->Initialize(szFile, nullptr, 0)) {
        WriteDebugLog(L"Init Profile file wrong \n");
        return 0;
    }
    pProfile->PutInt(szSection, szKey, nValue);
    return 1;
}

int IsOSVersionAllowed(const wchar_t* szDevice) {
    std::wstring sPowerSetting = PowerSettingFile();
    int nMin = GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(), szDevice, L"OSVerMin");
    int nMax = GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(), szDevice, L"OSVerMax");
    // Both 0 means the device has no version limit. An unreadable file gives -1 for both, and then
    // every version is rejected.
    if (nMin == 0 && nMax == 0)
        return 1;
    platform::OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!platform::GetVersionExW(&version)) {
        WriteDebugLog(L"get OS version failed! \n");
        return 0;
    }
    // Major times ten plus minor: version 6.1 becomes 61, which is compared against the limits
    // inclusively.
    int nVersion = static_cast<int>(version.dwMajorVersion * 10 + version.dwMinorVersion);
    if (nMin <= nVersion && nVersion <= nMax) {
        WriteDebugLog(L"OS Version allowed.\n");
        return 1;
    }
    WriteDebugLog(L"OS Version rejected.\n");
    return 0;
}

int IsDeviceSupported(const wchar_t* szDevice) {
    std::wstring sPowerSetting = PowerSettingFile();
    return GetCfgInt(CFG_KIND_INSTALL, sPowerSetting.c_str(), szDevice, L"SupportStatus") != 0 ? 1
                                                                                               : 0;
}

// Scheme 2 reads IconNum from section "Scheme2" of the profile; the answer is -1 when the profile
// does not open.
int GetSchemeIconNum(int nScheme) {
    return GetCfgInt(CFG_KIND_PROFILE, SchemeProfileFile().c_str(), SchemeSection(nScheme).c_str(),
                     L"IconNum");
}

int GetSchemeIfDefault(int nScheme) {
    return GetCfgInt(CFG_KIND_PROFILE, SchemeProfileFile().c_str(), SchemeSection(nScheme).c_str(),
                     L"IfDefault");
}

// Only a stored 1 counts as shown; a 0, a missing key and an unreadable profile's -1 all answer 0.
int IsSchemeShown(int nScheme) {
    return GetCfgInt(CFG_KIND_PROFILE, SchemeProfileFile().c_str(), SchemeSection(nScheme).c_str(),
                     L"IfShow") == 1
               ? 1
               : 0;
}
