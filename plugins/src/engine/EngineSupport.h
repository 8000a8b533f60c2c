// What the scheme engine's operations share: the configuration files they open, the lock around
// their multi-step writes, the table of Vista's scheme functions and the variable table.
#pragma once

#include <memory>

#include "PavlibCfg.h"
#include "platform/base.h"
#include "platform/guid.h"
#include "platform/power.h"
#include "platform/profile.h"

// The capacity of file names read from "PavlibCfg.ini": 255 characters in most operations, 260
// in the index-and-GUID ones.
#define ENGINE_NAME_CAPACITY 255
#define ENGINE_GUID_NAME_CAPACITY 260

// The 40 characters of the store's GUID text, NUL included.
#define ENGINE_GUID_TEXT_CHARS 40

// Opens "PavlibCfg.ini" and the file named by [szSection] szKey in it: 1 or 0. An empty name
// counts as missing, since it would name the folder rather than a file.
int OpenSchemeStore(CPavlibProfile& store, int nCapacity = ENGINE_NAME_CAPACITY);
int OpenUserSchemeList(CPavlibProfile& list);
int OpenPowerSetting(CPavlibCfg& setting);
// The caller's scheme profile in szUserCfgFolder; 0 without a folder.
int OpenSchemeProfile(CPavlibProfile& profile, const wchar_t* szUserCfgFolder);
// A value of "PavlibCfg.ini" itself, or nDefault when the file cannot be opened.
int ReadMainConfigInt(const wchar_t* szSection, const wchar_t* szKey, int nDefault);

// Whether an opened file takes a write now: a key written and taken out again, which leaves the
// file as it was. A change of several writes asks first, so that a full disk or a read-only folder
// fails it before anything has changed.
int FileTakesWrites(CPavlibCfg& file);

// Deletes a whole section of an opened file: nonzero when written.
int DeleteProfileSection(CPavlibCfg& file, const wchar_t* szSection);

// Whether guid is one of Vista's own three schemes, which the engine never deletes.
bool IsVistaWindowsScheme(const platform::GUID& guid);

// Formats the store's section name of a slot ("Scheme %u") into szSection (MAX_PATH characters).
void FormatSchemeSection(wchar_t* szSection, int nIndex);

// Holds the engine's one process-wide lock for its lifetime. Requests reach the engine on several
// host threads at once; a read-modify-write of a shared file (a split store value, SchemeMaxIndex,
// CurrentScheme, a policy record) takes the lock so that no update is lost. Ownership is
// recursive, so an operation under the lock may call another that takes it. Other processes are
// kept in step by the private-profile functions' own locking of each single write.
class CEngineLock {
  public:
    CEngineLock();
    ~CEngineLock();
    CEngineLock(const CEngineLock&) = delete;
    CEngineLock& operator=(const CEngineLock&) = delete;

  private:
    // The profile writes of the operation, replaced together when the outermost lock ends: a
    // list is never seen, nor left by a killed process, half rewritten.
    std::unique_ptr<platform::ProfileWriteGroup> m_pWrites;
};

// Vista's scheme functions, resolved by name from "PowrProf.dll" by every Initialize on Vista and
// shared by the whole process. Each entry is null until then, or when the module lacks it.
typedef platform::DWORD (*PFN_PowerEnumerate)(platform::HKEY, const platform::GUID*,
                                              const platform::GUID*, platform::POWER_DATA_ACCESSOR,
                                              platform::ULONG, platform::UCHAR*, platform::DWORD*);
typedef platform::DWORD (*PFN_PowerDeleteScheme)(platform::HKEY, const platform::GUID*);
typedef platform::DWORD (*PFN_PowerDuplicateScheme)(platform::HKEY, const platform::GUID*,
                                                    platform::GUID**);
typedef platform::DWORD (*PFN_PowerWriteText)(platform::HKEY, const platform::GUID*,
                                              const platform::GUID*, const platform::GUID*,
                                              const platform::UCHAR*, platform::DWORD);
typedef platform::DWORD (*PFN_PowerWriteValueIndex)(platform::HKEY, const platform::GUID*,
                                                    const platform::GUID*, const platform::GUID*,
                                                    platform::DWORD);
typedef platform::DWORD (*PFN_PowerReadValueIndex)(platform::HKEY, const platform::GUID*,
                                                   const platform::GUID*, const platform::GUID*,
                                                   platform::LPDWORD);
typedef platform::DWORD (*PFN_PowerReadText)(platform::HKEY, const platform::GUID*,
                                             const platform::GUID*, const platform::GUID*,
                                             platform::UCHAR*, platform::LPDWORD);
typedef platform::DWORD (*PFN_PowerSetActiveScheme)(platform::HKEY, const platform::GUID*);
typedef platform::DWORD (*PFN_PowerGetActiveScheme)(platform::HKEY, platform::GUID**);
typedef platform::DWORD (*PFN_PowerReadValueLimit)(platform::HKEY, const platform::GUID*,
                                                   const platform::GUID*, platform::LPDWORD);

struct VISTA_POWER_FUNCTIONS {
    PFN_PowerEnumerate pfnPowerEnumerate;
    PFN_PowerDeleteScheme pfnPowerDeleteScheme;
    PFN_PowerDuplicateScheme pfnPowerDuplicateScheme;
    PFN_PowerWriteText pfnPowerWriteFriendlyName;
    PFN_PowerWriteText pfnPowerWriteDescription;
    PFN_PowerWriteValueIndex pfnPowerWriteACValueIndex;
    PFN_PowerReadValueIndex pfnPowerReadACValueIndex;
    PFN_PowerWriteValueIndex pfnPowerWriteDCValueIndex;
    PFN_PowerReadValueIndex pfnPowerReadDCValueIndex;
    PFN_PowerReadText pfnPowerReadDescription;
    PFN_PowerReadText pfnPowerReadFriendlyName;
    PFN_PowerSetActiveScheme pfnPowerSetActiveScheme;
    PFN_PowerGetActiveScheme pfnPowerGetActiveScheme;
    PFN_PowerReadValueLimit pfnPowerReadValueMin;
    PFN_PowerReadValueLimit pfnPowerReadValueMax;
};

// Resolves every entry from hModule.
void ResolveVistaPowerFunctions(platform::HMODULE hModule);
// A copy of the table as it stands. Concurrent Initialize calls write the same addresses, so a
// copy taken under the table's lock is always whole.
VISTA_POWER_FUNCTIONS GetVistaPowerFunctions();

// The 42 scheme variables in their fixed order; a variable's number is its position.
#define SCHEME_VARIABLE_COUNT 42
#define VAR_MONITOROFFTIMEOUT 0
#define VAR_DISKOFFTIMEOUT 1
#define VAR_STANDBYTIMEOUT 2
#define VAR_HIBERNATETIMEOUT 3
#define VAR_CPUSPEEDMIN 4
#define VAR_CPUSPEEDMAX 5
#define VAR_CPUADAPTIVE 6
#define VAR_CPUSPEED 7
#define VAR_BACKLIGHTLEVEL 8
#define VAR_GLIMR 10
#define VAR_USBPORT_FIRST 30

// The name of variable nVar as the table spells it.
const wchar_t* SchemeVariableName(int nVar);
