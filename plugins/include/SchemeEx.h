// The power-scheme engine CSchemeEx: numbered power schemes on top of the operating system's own.
//
// On Windows XP a scheme index is a Windows power policy, handled with PowrProf's legacy policy
// functions. On Windows Vista and later a scheme index is a slot of the scheme store
// "PowerSchemes.ini", which maps it to a Windows power-scheme GUID, and Vista's GUID scheme
// functions are used. Values that Windows has no place for are kept in the scheme store, an INI
// file in the host configuration folder that all users share.
//
// A request builds one object on the stack, calls Initialize, sets the caller's identity with
// SetSubKeyProfilePath when the request concerns a user, calls its operations and drops the
// object. Nothing is cached: every operation opens the configuration files again.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"
#include "platform/battery.h"
#include "platform/guid.h"
#include "platform/power.h"
#include "platform/power_status.h"

class CPavlibProfile;

// The number of values a scheme record keeps per power source.
#define PWRSET_ITEM_COUNT 9

// The slots of the AC and DC values of a scheme record. 3G stands before LANStatus here; the
// record that crosses the framework keeps the two the other way round.
#define PWRSET_CPUSPEED 0
#define PWRSET_BACKLIGHTLEVEL 1
#define PWRSET_LANSPEED 2
#define PWRSET_GLIMR 3
#define PWRSET_MONITOROFFTIMEOUT 4
#define PWRSET_STANDBYTIMEOUT 5
#define PWRSET_WIFI 6
#define PWRSET_3G 7
#define PWRSET_LANSTATUS 8

// The library's wide-character scheme record.
typedef struct PAVLIB_PWRSCHEME_SETTING {
    int nSchemeID;
    wchar_t szName[256];
    wchar_t szDescription[256];
    int nACValue[PWRSET_ITEM_COUNT];
    // GLIMR is one value for both power sources and travels in the AC slot; its DC slot is 0.
    int nDCValue[PWRSET_ITEM_COUNT];
    // The scheme-profile values of the calling user.
    int IfDefault;
    int IconNum;
    int IfShow;
} PWRSET;

class WATTPLUG_API CSchemeEx : public CPavlibBase {
  public:
    // --- the object -----------------------------------------------------------------------------

    CSchemeEx();
    CSchemeEx(const CSchemeEx& other);
    CSchemeEx& operator=(const CSchemeEx& other);
    virtual ~CSchemeEx();

    platform::DWORD GetVersion() override;

    // Chooses the Vista path (Windows major version 6) or the XP path, and on Vista resolves the
    // process-wide table of PowrProf's scheme functions by name.
    void Initialize();
    // The caller's account name, SID string and user configuration folder (each cut to 259
    // characters): 1.
    int SetSubKeyProfilePath(const wchar_t* szUserID, const wchar_t* szSid,
                             const wchar_t* szUserCfgFolder);
    // 1; the installed files need no preparation.
    int InitCfgFile();

    // --- activation -----------------------------------------------------------------------------

    // The active scheme's index, or -1. On Vista a Windows scheme that the store does not hold
    // yet gets the next free slot. The argument is not used.
    int GetActivePwrScheme(int nUnused);
    // Makes scheme nIndex active in Windows, records it as the current scheme and has the scheme
    // service apply it: the index active before, or -1 (also when the service does not answer,
    // although Windows has switched).
    int SetActivePwrScheme(int nIndex);
    // The per-user apply: copies the caller's own power policy into the scheme, then activates it
    // as above and records it as the caller's active scheme. szUser is not used; the identity
    // comes from SetSubKeyProfilePath.
    int SetActivePwrScheme(int nIndex, const wchar_t* szUser);

    // --- the scheme store -----------------------------------------------------------------------

    // Vista: the Windows scheme of slot nIndex; 1, or 0 when the slot is empty, unreadable or
    // names a scheme that Windows no longer has (the slot's section is then removed).
    int SchemeIndexToGuid(int nIndex, platform::GUID* pGuid);
    // Vista: the slot that holds pGuid, or -1.
    int SchemeGuidToIndex(const platform::GUID* pGuid);
    // XP: the highest Windows policy number (0 when there is none). Vista: the number of slots
    // handed out so far, or -1.
    int GetPwrSchemeMaxIndex();

    // --- the policy copy ------------------------------------------------------------------------

    // Copies the caller's disk and hibernate time-outs into scheme nIndex and the caller's global
    // power policy into the system's.
    void SetGolbalPwrPolicyFromCurrentUser(int nIndex);
    // The CurrentPowerPolicy number of HKEY_USERS\szSubKey, or 0.
    int ReadUserActivePowerScheme(const wchar_t* szSubKey);
    // The Policies value of policy n under HKEY_USERS\szSubKey into pData (*pdwSize bytes in and
    // out): 1 or 0.
    int ReadUserPowerPolicy(int n, const wchar_t* szSubKey, unsigned char* pData,
                            platform::DWORD* pdwSize);
    // The machine's Policies value of policy n: 1 or 0.
    int ReadMachinePowerPolicy(int n, unsigned char* pData, platform::DWORD* pdwSize);
    // The moment of hibernation of a whole policy for one power source, in seconds (0: never).
    int GetHibernateTimeOutFromUserPowerPolicy(bool bAC, platform::POWER_POLICY& policy);

    // --- scheme variables -----------------------------------------------------------------------

    // The value of a variable of scheme nIndex for mains power (bAC not 0) or battery, or -1.
    int GetPwrVariable(int nIndex, int bAC, const wchar_t* szName);
    // Sets a variable: 1 for the XP policy variables and the Vista time-outs, the percentage
    // written to Windows for the Vista backlight, the value for the others; -2 when XP refuses a
    // standby or hibernate time, -1 on any failure.
    int SetPwrVariable(int nIndex, int bAC, const wchar_t* szName, int nValue);
    // The string-valued forms do nothing: 0.
    int GetPwrVariable(int nIndex, int bAC, const wchar_t* szName, wchar_t* szBuffer, int nSize);
    int SetPwrVariable(int nIndex, int bAC, const wchar_t* szName, const wchar_t* szValue);

    // The whole record of scheme nIndex (values that cannot be read are -1) with the caller's
    // profile values: 1. Name and description are not touched.
    int GetPwrVariableAll(PWRSET& rec, int nIndex);
    // Writes every value of the record and its profile values: the record's id.
    int SetPwrVariable(PWRSET& rec);
    // Writes the record's profile values into the caller's scheme profile: 1, or 0 when the
    // profile cannot be opened.
    int SetPwrCfgVariable(PWRSET& rec);

    // What the power-setting file offers for a variable.
    int GetPwrVariableOptCount(const wchar_t* szName);
    int GetPwrVariableOptValue(const wchar_t* szName, int nOption);
    int GetPwrVariableOptDesc(const wchar_t* szName, int nOption, wchar_t* szBuffer, int nSize);
    int GetPwrVariableUnit(const wchar_t* szName, wchar_t* szBuffer, int nSize);
    int GetPwrVariableName(const wchar_t* szName, wchar_t* szBuffer, int nSize);

    // --- processor speed ------------------------------------------------------------------------

    // 1 on mains power, else 0.
    int GetIfAC();
    // CpuSpeed of the active scheme for the present power source, or -1.
    int GetCPUSpeed();
    // Sets CpuSpeed of the active scheme for the present power source and activates the scheme
    // again: the value before, or -1.
    int SetCPUSpeed(int nValue);

    // ============================================================================================
    // Adding, renaming, deleting and finding schemes, the users' scheme lists, clearing and
    // auto-start. Every user sees only the schemes of his own list in "UserSchemes.ini" (host
    // configuration folder, shared by all users); the list operations use the caller's identity
    // from SetSubKeyProfilePath. Adds, deletes, list updates and clears take the engine's lock, so
    // that concurrent requests never lose a list entry or hand out one index twice.
    // ============================================================================================

    // The enumeration callback: a scheme's index, its name and description with their sizes in
    // Windows bytes (terminator included), and the caller's value. It answers non-zero to go on.
    typedef platform::BOOLEAN (*SCHEMEENUMPROC)(platform::UINT uIndex, platform::DWORD dwNameBytes,
                                                wchar_t* szName, platform::DWORD dwDescBytes,
                                                wchar_t* szDesc, platform::LPARAM lParam);

    // A new scheme named szName (leading and trailing blanks removed; on XP 29 characters at
    // most) as a copy of scheme nCopyFrom, added to the caller's list: the new index, -1 on
    // failure, -2 when the caller's list has a scheme of that name already. szUser is not used.
    int AddPwrScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom,
                     const wchar_t* szUser);
    // The same without the caller's list: -2 when any Windows scheme has that name.
    int AddPwrScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom);
    // A new scheme as a copy of scheme rec.nSchemeID with the record's values, name and profile
    // values; the new index is also stored in rec.nSchemeID. Results as above.
    int AddPwrScheme(PWRSET& rec, const wchar_t* szUser);
    // Renames scheme nIndex in Windows (the users' lists keep the old name): nIndex, or -1.
    int SetPwrSchemeNameDesc(int nIndex, const wchar_t* szName, const wchar_t* szDesc);

    // Deletes the Windows scheme and its store section: 1, or 0 (Windows' own schemes are never
    // deleted).
    int DeletePwrScheme(int nIndex);
    // The same, then removes the scheme from the caller's list: 1, or 0 with the list unchanged.
    // szUser is not used.
    int DeletePwrScheme(int nIndex, const wchar_t* szUser);

    // Calls pfnCallback for every scheme until it answers 0: 1 when the enumeration ran, else 0.
    int EnumPwrSchemes(SCHEMEENUMPROC pfnCallback, platform::LPARAM lParam);
    // The name and description of scheme nIndex into the buffers that are given (capacities in
    // characters; a longer text is cut, always terminated): non-zero when found.
    int GetPwrSchemeNameDesc(int nIndex, wchar_t* szName, platform::DWORD* pdwNameCapacity,
                             wchar_t* szDesc, platform::DWORD* pdwDescCapacity);
    // The index of the Windows scheme named exactly szName, or -1.
    int FindPwrScheme(const wchar_t* szName);
    // The index of the caller's scheme named exactly szName, or -1. szUser is not used.
    int FindPwrScheme(const wchar_t* szName, const wchar_t* szUser);

    // Whether scheme nIndex is one of the caller's own list: 1 or 0 (also when the caller has no
    // SID or the list cannot be read).
    int IsInUserList(int nIndex);
    // Whether scheme nIndex is in the list of any user (Windows' own schemes are in none): 1 or 0.
    int IsInAnyUserList(int nIndex);
    // Records the caller in the list's users: 1, or -1 when the list cannot be opened. szUser
    // appears only in the log.
    int AddtoUserList(const wchar_t* szUser);
    // Appends scheme nIndex named szName to the caller's list: 1, or -1.
    int AddtoUserScheme(const wchar_t* szName, const wchar_t* szUser, int nIndex);

    // nWhich 1 clears the caller's settings, 0 every user's, any other value nothing: 1.
    int ClearPavrel(int nWhich);
    // Deletes the caller's schemes, his list section and his own configuration files: 1, or -1
    // when the list cannot be opened.
    int ClearCurrentUserSettings();
    // Deletes every listed user's schemes, the shared files and the machine's Pavra key: 1, 0 when
    // the key or the folder lookup fails, -1 when the list cannot be opened.
    int ClearPwrSchemes();
    // Removes every profile's Pavra key (where its hive can be loaded) and configuration files: 0.
    int ClearCfgSettings();
    // Loads the hive szHiveFile as HKEY_USERS\szSid, deletes its Pavra key and unloads it: 1 when
    // loaded and unloaded again, else 0.
    int ClearUserRegSettings(const wchar_t* szHiveFile, const wchar_t* szSid);
    // Enables the restore and backup privileges for the process: 1 when both are enabled.
    int EnableRestoreBackupPrivilege();

    // Flag 1 records szPath (dwPathBytes Windows bytes with the terminator) as the tray
    // application's Run value, flag 0 removes it, any other flag changes nothing: 1, or 0.
    int WriteAutoRunSettings(int nFlag, const wchar_t* szPath, platform::DWORD dwPathBytes);
    // WriteAutoRunSettings, then records the flag as AutoRunFlag and [PavraCfg] AutoRun: 1, or 0.
    int SetAutoRunPavra(int nFlag, const wchar_t* szPath, platform::DWORD dwPathBytes);

    // ============================================================================================
    // The notebook's devices and batteries. Nothing here needs the caller's identity.
    // ============================================================================================

    // The state of the device behind a scheme variable: BTStatus and Wifi through the embedded
    // controller (*pnOn = 1 when the controller's value b is not 0; the answer is b), the I/O
    // controller hub's functions "HD Audio" to "Thermal Throttle" (0). -1 for an unknown name, a
    // null pnOn or any failure; 0 with *pnOn untouched for any other variable.
    int GetDeviceStatus(const wchar_t* szName, int* pnOn);
    // Switches that device: the controller's answer for BTStatus and Wifi, 0 for the hub's
    // functions, -1 for an unknown name or a failure, 0 with nothing done for any other variable.
    int SetDeviceStatus(const wchar_t* szName, int nOn);

    // The number of batteries (at most 5), 0 without a system battery or when they cannot be
    // listed.
    unsigned long GetBatteryCount();
    // 0 with the battery's status, or -1.
    int GetBatteryStatus(int nBattery, platform::BATTERY_STATUS& status);
    // Windows' power status: its result.
    int GetSystemPowerStatus(platform::SYSTEM_POWER_STATUS* pStatus);
    // Battery 0's seconds until full (charging) or empty, and its seconds of use left:
    // 0xFFFFFFFF when unknown, 0 when the batteries cannot be opened.
    unsigned long GetCompleteTime(int nBattery);
    unsigned long GetRemainingUsageTime(int nBattery);
    // The battery's information: 0 filled, else the failure (info untouched when the batteries
    // cannot be opened).
    platform::LONG GetBatteryInfo(int nBattery, platform::BATTERY_INFORMATION& info);
    // Remaining over maximum capacity of battery 0 (0.0 to 1.0); 0.0 for another battery or an
    // unknown maximum.
    float GetRemainBatPer(int nBattery);
    // The remaining capacity of battery 0, else 0.
    unsigned long GetRemainCapacity(int nBattery);
    // A named field of the configuration's battery lists (BatteryInforList in "PavlibCfg.ini"),
    // copied from the embedded controller's battery words or the battery's information into a
    // zeroed *pulOut, which holds at most 4 bytes: 0, -1 on any failure (a range beyond its
    // record or beyond 4 bytes included), 0 with *pulOut untouched for a field in neither list.
    int GetBatteryInformation(int nBattery, const wchar_t* szField, unsigned long* pulOut);

  private:
    // The steps the three AddPwrScheme forms share; pRec is null for the name forms, and
    // bUserList says whether the caller's list is checked and extended.
    int AddSchemeCopy(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom, PWRSET* pRec,
                      int bUserList, const wchar_t* szUser);
    // Makes the Windows scheme of an add: the new index, or -1 (on Vista with nothing left
    // behind).
    int CreateXpScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom);
    int CreateVistaScheme(const wchar_t* szName, const wchar_t* szDesc, int nCopyFrom);
    // Names an existing Vista scheme: 1 or 0.
    int WriteVistaSchemeText(const platform::GUID& guid, const wchar_t* szName,
                             const wchar_t* szDesc);
    // The Vista enumeration over the store's slots.
    int EnumVistaSchemes(SCHEMEENUMPROC pfnCallback, platform::LPARAM lParam);
    // The scheme both clears make active before they delete: one that no clear deletes.
    int ClearActiveScheme();
    // Deletes the schemes listed in section szSection of the list file szListPath, newest first,
    // then the section; the log lines start with szLogPrefix.
    void DeleteListedSchemes(const wchar_t* szListPath, const wchar_t* szSection,
                             const wchar_t* szLogPrefix);
    // 1 when scheme nIndex is known to be gone (Windows, or the store on Vista, no longer has
    // it); 0 when it exists or when that cannot be told, so that a passing failure drops nothing.
    int SchemeIsGone(int nIndex);
    // Rewrites the caller's section of the opened list without entries that name schemes that are
    // gone and without second entries of one scheme, which an add or delete cut short leaves
    // behind. The entries kept, or -1 when the list needed a change that could not be written.
    int RepairUserList(CPavlibProfile& list);
    // Notes in the caller's section of the list the scheme an add is about to make (-1:
    // forgets it): nonzero when written, and at once without a caller.
    int NotePendingScheme(int nIndex);
    // Deletes the scheme that an add of the user szSection (of the list file szListPath) noted
    // but did not list before it was cut short, unless a user's list names it (a later add may
    // have made a scheme at an index the cut-short add never used), and forgets it.
    void DeletePendingScheme(const wchar_t* szListPath, const wchar_t* szSection);
    // The index the next add would make.
    int NextSchemeIndex();
    // ============================================================================================

  protected:
    // 1 when scheme nIndex exists, else 0.
    int FindPwrScheme(int nIndex);
    // Parses "{...}" text through "Shlwapi.dll": non-zero on success.
    int GuidFromString(const wchar_t* szText, platform::GUID* pGuid);
    // The store's GUID text into szBuffer, whose capacity *pdwCapacity must be 40 characters or
    // more (else 40 is stored there): 1 or 0.
    int GuidIntoString(platform::GUID* pGuid, wchar_t* szBuffer, platform::DWORD* pdwCapacity);

    // The variable's number, or -1.
    int ParseVarName(const wchar_t* szName);
    // Vista: the number, with the Windows subgroup and setting of the variables Windows keeps.
    int ParseVarName(const wchar_t* szName, platform::GUID* pSubGroup, platform::GUID* pSetting);
    // 1 when nValue is allowed for the variable, else 0.
    int ValidateData(const wchar_t* szName, int nValue);
    // The first hibernate option beyond nStandby, or 0.
    int GetHiberTimeFromStandbyTime(int nStandby);

  private:
    // The slot that holds pGuid, or -1. *pbSearched (when given) becomes 1 when every slot could
    // be examined, so that -1 means the store does not hold the GUID, and 0 when the search could
    // not be made.
    int FindGuidSlot(const platform::GUID* pGuid, int* pbSearched);
    // The two paths of the variables, and the store that keeps what Windows has no place for.
    int GetXpPolicyVariable(int nIndex, int bAC, int nVar);
    int SetXpPolicyVariable(int nIndex, int bAC, int nVar, const wchar_t* szName, int nValue);
    int GetVistaVariable(int nIndex, int bAC, const wchar_t* szName);
    int SetVistaVariable(int nIndex, int bAC, const wchar_t* szName, int nValue);
    // The store's value of variable nVar; a missing value is written as nPackedDefault and read
    // as that (-1: marked missing, and the result is -1).
    int ReadStoreVariable(int nIndex, int bAC, int nVar, int nPackedDefault = -1);
    // Checks the value and stores it (into its power source's half): 1, or 0 on any failure.
    int WriteStoreVariable(int nIndex, int bAC, int nVar, const wchar_t* szName, int nValue);
    // The time-out rules of XP's idle action for one power source: 0, or -2 when refused.
    int ApplyStandbyRule(int bAC, int nStandby, platform::POWER_ACTION_POLICY& idle,
                         platform::ULONG& ulIdleTimeout, platform::ULONG& ulDozeS4Timeout);
    int ApplyHibernateRule(int bAC, int nHibernate, platform::POWER_ACTION_POLICY& idle,
                           platform::ULONG& ulIdleTimeout, platform::ULONG& ulDozeS4Timeout);
    // The slot that holds pGuid, appended to the store when it holds none: the index, or -1.
    int SlotForGuid(const platform::GUID* pGuid);
    // What both activations do once Windows has switched: the current scheme, the apply command.
    int FinishActivation(int nIndex, int nPrevious, int bLogCurrent);
    // Vista: refreshes the processor limits of scheme nIndex and makes it active in Windows; 1,
    // with the index active before in *pnPrevious, or 0.
    int ActivateVistaScheme(int nIndex, int* pnPrevious);

  protected:
    int m_bVista;
    wchar_t m_szUserID[platform::MAX_PATH];
    wchar_t m_szUserSid[platform::MAX_PATH];
    wchar_t m_szUserCfgFolder[platform::MAX_PATH];
};
