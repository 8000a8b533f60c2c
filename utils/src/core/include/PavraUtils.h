// The tray application's common functions: its two debug logs, time and decimal texts, its
// registry flags, INI access through the plugin library's configuration classes, the per-device
// and per-scheme configuration checks, the user's SID, the uninstall clean-up, the removal of the
// desktop's own battery icon, and the ANSI/wide conversions of every text sent to the service.
#pragma once

#include <string>

#include "platform/base.h"

// The main configuration file in the install folder, at most 254 characters.
extern wchar_t g_szCfgFile[255];
// 1 once start-up is under way (and while the start flag could be written), else 0.
extern int g_bAppStarted;

// --- debug logs
// ----------------------------------------------------------------------------------- One
// printf-style wide line (Windows' meaning of %s) and "\n", appended to
// "C:/temp1234567890/pavra.log" (WriteDebugLog2: "pavra2.log"). The text is cut to fit a line of
// 1024 characters with its "\n" and NUL. Nothing is written while the folder is missing.
void WriteDebugLog(const wchar_t* szFormat, ...);
void WriteDebugLog2(const wchar_t* szFormat, ...);

// --- texts
// ---------------------------------------------------------------------------------------- Hours
// (whole days dropped) and minutes with the user's time separator, "N/A " for a negative number of
// seconds.
std::wstring FormatTimeSpan(int nSeconds);
// Replaces every "." in sText by the user's decimal separator.
void LocalizeDecimalPoint(std::wstring& sText);

// --- registry flags under "Software\Tavrin\Pavra"
// -------------------------------------------------
void SetStartFlag();
int GetAutoRunFlag();
// Switches the automatic start of the running "Pavra.exe"; 0 without a request when the flag is
// neither 0 nor 1 or the module is not found.
int SetAutoRun(int bAutoRun);
int GetDevShowFlag();
int SetDevShowFlag(int nValue);
int GetShowUseTimeFlag();
int ClearShowUseTimeFlag();
// How far the user's first run got, so that one cut short (the program killed, the power lost)
// is finished by the next start rather than taken for done: FIRST_RUN_NONE when no first run is
// under way (also when the value is missing or the key cannot be read).
#define FIRST_RUN_NONE 0
#define FIRST_RUN_BEGUN 1    // the user's own schemes may not be cleared yet
#define FIRST_RUN_CLEARED 2  // cleared; the built-in schemes are being made
int GetFirstRunState();
// 1 when written, 0 otherwise (logged).
int SetFirstRunState(int nState);
// The full path of the running program (either edition) into szPath (nSize characters): 1, or 0
// when the program has no recorded location or its path does not fit.
int GetPavraModulePath(wchar_t* szPath, int nSize);

// --- configuration
// -------------------------------------------------------------------------------- Configuration
// kinds: a file of the install folder, or of this process's user folder.
#define CFG_KIND_INSTALL 0
#define CFG_KIND_PROFILE 1

// A text of at most 254 characters from an install-folder file: 1, or 0 with sText unchanged.
int ReadCfgString(const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey,
                  std::wstring& sText);
// The key's integer (0 when missing); -1 when the file does not open or the kind is unknown.
int GetCfgInt(int nKind, const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey);
// Writes an integer into a file of the user folder: 1, or 0 when the file does not open.
int PutProfileInt(const wchar_t* szFile, const wchar_t* szSection, const wchar_t* szKey,
                  int nValue);

// The power-setting file's name, [PavlibCfg] PowerSetting of the configuration file (empty when
// it cannot be read).
std::wstring PowerSettingFile();
// Whether the running Windows version lies within the device's OSVerMin..OSVerMax of the
// power-setting file (both 0: any version).
int IsOSVersionAllowed(const wchar_t* szDevice);
// Whether the device's SupportStatus in the power-setting file is not 0.
int IsDeviceSupported(const wchar_t* szDevice);
// Reads each device of g_DeviceList in the scheme for the power source (bAC 1 mains, 0 battery)
// into its nValue; the number of devices the scheme switches off.
int RefreshDeviceStates(int nSchemeId, int bAC);
// IconNum and IfShow of a scheme in the user's scheme profile.
int GetSchemeIconNum(int nScheme);
int IsSchemeShown(int nScheme);
// IfDefault of a scheme in the user's scheme profile: 1 for a built-in scheme.
int GetSchemeIfDefault(int nScheme);
// 1 when a scheme of the user's list has exactly this name (letter case counts).
int IsSchemeNameUsed(const wchar_t* szName);
// The "S-1-…" text of a local account: 1, or 0 with sSid unchanged.
int GetUserSidString(const wchar_t* szAccount, std::wstring& sSid);

// --- clean-up and shell
// --------------------------------------------------------------------------- Asks the service to
// clear every user's schemes: 1 when it did, 0 otherwise.
int CleanUpPavrel();
// Removes the desktop's own battery icon from the notification area: 1 when removed.
int RemoveSystemBatteryIcon();

// --- conversions
// ---------------------------------------------------------------------------------- Texts of 255
// or more characters (bytes) are refused: -1, the target untouched. Otherwise the text is converted
// with the ANSI code page and stored, cut at a character boundary where it does not fit,
// NUL-terminated within nCapacity (bytes; characters for the wide target): 0.
int WidetoMultiString(const wchar_t* szSrc, char* szDst, int nCapacity);
int MultitoWideString(const char* szSrc, wchar_t* szDst, int nCapacity);
