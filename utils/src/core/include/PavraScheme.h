// The tray application's side of the power schemes: the connection to the service framework, the
// client scheme record and the scheme wrapper CSchemeEx, which turns the tray's wide texts into
// the narrow records of the framework's requests and back.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "mirel/records.h"
#include "platform/ui/messages.h"

// 1 once a connect attempt succeeded; back to 0 only when the hidden window learns that the
// service is gone. The user-interface and poll threads both run the connect sequence and test
// the flag without a lock, so it is an atomic int: each read and write is whole.
extern std::atomic<int> g_bMirelInit;

// The hidden main window that a second instance and the framework's loss report to.
inline constexpr wchar_t DUMMY_WINDOW_TITLE[] = L"Pavrel Dummy";
// Its private request: wParam DUMMY_REQUEST_MAIN_DIALOG opens the scheme main dialog,
// DUMMY_REQUEST_MIREL_LOST ends the program after a warning; lParam 0.
constexpr platform::UINT WM_DUMMY_REQUEST = platform::WM_USER + 0x68;
constexpr platform::WPARAM DUMMY_REQUEST_MAIN_DIALOG = 1;
constexpr platform::WPARAM DUMMY_REQUEST_MIREL_LOST = 2;

// Called once by the framework's client library, on its own thread, when the service goes away:
// posts DUMMY_REQUEST_MIREL_LOST to the hidden window found by its title at that moment.
void MirelAbortHandler();

// A whole scheme as the dialogs keep it. The values follow the record order of the requests
// (PM_ITEM_CPU_SPEED ... PM_ITEM_3G).
struct PWRSCHEMEREC {
    int id = 0;
    std::wstring name;  // empty: no name (and no description) is sent
    std::wstring desc;
    int AC[PM_ITEM_COUNT] = {};
    int DC[PM_ITEM_COUNT] = {};
    int IfDefault = 0;
    int IconNum = 0;
    int IfShow = 0;
};

// One scheme of the user's list; sName2 holds the same text as sName.
struct PWRDESP {
    int nSchemeID = 0;
    std::wstring sName;
    std::wstring sName2;
};

// The plugin library exports a class of the same name, and the tray links that library for its
// configuration classes. The inline namespace gives this class symbols of its own, so neither
// program nor library can bind to the other's members; code still names it CSchemeEx.
inline namespace pavra_tray {

// Holds no data: every operation works on its arguments and the globals, so any instance serves.
class CSchemeEx {
  public:
    CSchemeEx();
    virtual ~CSchemeEx();

    // The connect sequence: 1 when the framework's client library is connected (g_bMirelInit is
    // then 1 and MirelAbortHandler registered), 0 when it is not (each attempt is logged).
    static int Initialize();

    // The active scheme id; 0 without a request while not connected.
    int GetActivePwrScheme();
    // A scheme variable's value as the service answers it (-1 on failure).
    int GetPwrVariable(const wchar_t* szName, int nSchemeId, int bAC);
    // 1 with the scheme in rec; 0 while not connected or when the request failed, rec
    // untouched.
    int GetPwrVariableAll(PWRSCHEMEREC& rec, int nId);
    int GetPwrVariableOptCount(const wchar_t* szName);
    int GetPwrVariableOptValue(const wchar_t* szName, int nIndex);
    // The new scheme's id, negative on failure; 0 without a request while not connected.
    int AddPwrSchemeAll(const PWRSCHEMEREC& rec);
    // 1 when the service deleted the scheme (its profile entry is then hidden), else 0.
    int DeletePwrScheme(int nId);
    // Fills list with every scheme of the caller's list, shown or not; always 1.
    int EnumPwrSchemes(std::vector<PWRDESP>& list);
    // 1 when the service switched the automatic start; 0 otherwise (no request while not
    // connected or when the path cannot be sent whole).
    int SetAutoRunFlag(const wchar_t* szPath, int bAutoRun);

    // The wire record of rec: 1, or 0 when a text was refused for its length (the record must
    // then not be sent).
    int ToSchemeData(const PWRSCHEMEREC& src, PM_Power_Scheme_Data_ALL& dst);
    int FromSchemeData(const PM_Power_Scheme_Data_ALL& src, PWRSCHEMEREC& dst);
};

}  // namespace pavra_tray

// The caller's section in the user-scheme list "UserSchemes.ini": the SID of the account the
// service names for this process, in the ANSI code page, into szSection (nCapacity bytes).
// 1 found, 0 when the account or its SID is unknown or the SID cannot be converted (szSection is
// then empty).
int GetUserSchemeSection(char* szSection, int nCapacity);
