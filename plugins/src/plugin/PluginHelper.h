// The plugin singleton CPluginHelper, its user table, and the request dispatcher (which routes
// through the handler table of RequestHandlers.h).
#pragma once

#include <atomic>

#include "mirel/plugin.h"
#include "platform/base.h"
#include "platform/sync.h"

#define USER_INFO_COUNT 16

// One caller the plugin has resolved: the account name as the framework gave it, its SID string
// and its user configuration folder (Local AppData + "Tavrin\Pavlib\Cfg").
struct USER_INFO {
    int nValid;  // 1 resolved, 0 free
    wchar_t szUserID[platform::MAX_PATH];
    wchar_t szSid[platform::MAX_PATH];
    wchar_t szCfgFolder[platform::MAX_PATH];
};

class CPluginHelper {
  public:
    // The singleton, created and zeroed on the first call; it lives until the library is unloaded.
    static CPluginHelper* Instance();

    // Closes the notify thread's, the apply event's and the stop event's handles when they are set.
    void CloseHandles();

    // Asks the notify thread to end and waits until it has; a thread that was never started, or
    // has ended already, is no wait.
    void StopNotifyThread();

    // The index (0-15) of the caller's resolved entry, resolving the name into a free entry (or
    // entry 2 when all are taken) the first time; -1 when it cannot be resolved. The host serves
    // requests on several threads, so the table is searched and written under one lock; pCopy,
    // when given, receives the entry as it stood under that lock, which a later replacement of
    // the entry cannot change.
    int GetUserInfoIndex(const wchar_t* szUserID, USER_INFO* pCopy = nullptr);

    // Sends an event with one integer through the host's callback, with the plugin's module id.
    // Nothing happens before MX_Initialize has stored the host.
    void SendEvent(const char* szEventName, int nValue);

    MirelHost* m_pHost;
    platform::HANDLE m_hNotifyThread;
    platform::HANDLE m_hApplyEvent;
    // This process's own event, set by StopNotifyThread: the notify thread waits on it beside
    // the apply event, which other processes share and which must not be touched to stop it.
    platform::HANDLE m_hStopEvent;
    USER_INFO m_UserInfo[USER_INFO_COUNT];
    // Set by MX_Uninitialize; the notify thread ends when it sees it.
    std::atomic<int> m_nStopNotify;

  private:
    CPluginHelper();
    ~CPluginHelper() {}

    platform::CRITICAL_SECTION m_csUserInfo;
};

// Internal request codes; they never leave the plugin.
enum PM_REQUEST_CODE {
    PM_GET_CPU_SPEED = 0,
    PM_SET_CPU_SPEED = 1,
    PM_GET_MAX_LCD_BRIGHTNESS = 2,
    PM_GET_LCD_BRIGHTNESS = 3,
    PM_SET_LCD_BRIGHTNESS = 4,
    PM_GET_LAN_STATUS = 5,
    PM_SET_LAN_STATUS = 6,
    PM_GET_LAN_ENABLED_STATUS = 7,
    PM_GET_WIRELESS_STATUS = 9,
    PM_SET_WIRELESS_STATUS = 10,
    PM_GET_WIRELESS_ENABLED_STATUS = 11,
    PM_GET_LAN_SPEED = 13,
    PM_SET_LAN_SPEED = 14,
    PM_GET_3G_STATUS = 15,
    PM_SET_3G_STATUS = 16,
    PM_GET_GLIMR_LEVEL = 17,
    PM_SET_GLIMR_LEVEL = 18,
    PM_GET_BATTERY_INFO = 19,
    PM_ADD_SCHEME = 20,
    PM_EDIT_SCHEME = 21,
    PM_DELETE_SCHEME = 22,
    PM_QUERY_SCHEME = 23,
    PM_GET_BATTERY_COUNT = 24,
    PM_GET_SCHEME_NAME = 25,
    PM_GET_ACTIVE_SCHEME = 26,
    PM_POST_DOWN_INTERFACE = 27,
    PM_GET_USERID = 28,
    PM_GET_POWER_INFO = 29,
    PM_GET_SCHEME_VAR_COUNT = 30,
    PM_GET_SCHEME_VAR_OPT_VALUE = 31,
    PM_INIT_CFG_FILE = 33,
    PM_GET_INT_FROM_CONFIG = 34,
    PM_GET_STR_FROM_CONFIG = 35,
    PM_PUT_INT_INTO_CONFIG = 36,
    PM_PUT_STR_INTO_CONFIG = 37,
    PM_ADD_SCHEME_ALL = 38,
    PM_QUERY_SCHEME_ALL = 39,
    PM_EDIT_SCHEME_ALL = 40,
    PM_APPLY_SCHEME = 41,
    PM_CLEAR_SCHEMES = 42,
    PM_AUTORUN_PAVRA = 43,
};

// The code of a request name, compared byte for byte and case-sensitively over at most the 32
// bytes of the request's name field, up to and including the name's terminating NUL.
// "GET_CPU_SPEED" is not in this table: DispatchRequest recognises it first.
platform::BOOL RequestNameToCode(const char* szName, int* pnCode);

// Routes one request to its handler and returns the handler's status unchanged.
int DispatchRequest(CPluginHelper* pHelper, MirelRequest* pRequest);

// Resolves one account name: its SID string (into szSid) and its user configuration folder (into
// szCfgFolder, empty when the account's Local AppData is empty), each of MAX_PATH characters.
// 1 on success, 0 when the account is unknown, its hive is not loaded or its folder is missing.
int GetCurrentUserSubkeyProfilePath(wchar_t* szCfgFolder, const wchar_t* szUserID, wchar_t* szSid);

// The notify thread: reports every signal of "ApplySchemeEvent" as "SCHEME_APPLIED" with the
// applied scheme's id from the registry, until MX_Uninitialize stops it.
platform::DWORD PMNotifyHandler(platform::LPVOID pParam);
