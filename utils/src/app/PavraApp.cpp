// The tray application's start-up and end.

#include "PavraApp.h"

#include <cwchar>

#include "Balloon2Dlg.h"
#include "DummyDlg.h"
#include "PavlibCfg.h"
#include "PavraDevices.h"
#include "PavraScheme.h"
#include "PavraUtils.h"
#include "mirel/core.h"
#include "platform/debug.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_functions.h"

namespace {

// Eleven attempts with ten pauses between them, about five minutes in all.
constexpr int kConnectPauses = 10;
// The pauses are slept on the user-interface thread before any window exists, so nothing shows
// while the program waits for the service.
constexpr platform::DWORD kConnectPauseMs = 30000;

// The caption of the box that says why the program could not start.
constexpr wchar_t kStartFailureCaption[] = L"Pavra";

}  // namespace

CPavraApp::~CPavraApp() {
    // The single-instance mutex is held for the whole run, so a second start finds it already
    // existing.
    if (m_hInstanceMutex != nullptr)
        platform::CloseHandle(m_hInstanceMutex);
}

bool IsUninstallArgument(const std::wstring& sArgument) {
    // An exact, case-sensitive match: "Uninstall" is not taken for it.
    return sArgument == L"uninstall";
}

int CPavraApp::LoadResourceModule() {
    platform::HMODULE hModule = nullptr;
    // An empty name would find the program itself, which holds no resources.
    if (!m_strResourceDll.empty())
        hModule = platform::LoadLibraryW(m_strResourceDll.c_str());
    else
        platform::SetLastError(platform::ERROR_MOD_NOT_FOUND);
    // On failure the reason goes only to the debugger output, and 0 tells InitInstance to stop.
    if (hModule == nullptr) {
        wchar_t szText[512];
        platform::swprintf(szText, 512, L"Load new resource module failed [%s] for %d.",
                           m_strResourceDll.c_str(), platform::GetLastError());
        platform::OutputDebugStringW(szText);
        return 0;
    }
    // The new library is loaded before the old one is freed, so a failed load leaves the earlier
    // one in use. On success it becomes the source of the program's dialogs and strings.
    if (m_hResourceDll != nullptr)
        platform::FreeLibrary(m_hResourceDll);
    m_hResourceDll = hModule;
    platform::AfxSetResourceHandle(hModule);
    return 1;
}

void CPavraApp::ReportUnloadableResources(int bCfgRead) {
    // Without its resource library the program has none of its own texts or dialogs: the
    // sentences are English and the box is the platform's own.
    wchar_t szText[1024];
    // An empty library name means the configuration file gave none. bCfgRead, the result of
    // ReadCfgString, tells the log whether the file could not be read or lacks the key.
    if (m_strResourceDll.empty()) {
        CPavlibCfg cfg;
        static_cast<void>(cfg.Initialize(g_szCfgFile));
        // The result of Initialize is ignored; cfg serves only to name the file by its full path,
        // falling back to the bare name when no path was found.
        const wchar_t* szFile = cfg.GetFullPath()[0] != L'\0' ? cfg.GetFullPath() : g_szCfgFile;
        WriteDebugLog(L"The configuration file %s %s; no resource library to load", szFile,
                      bCfgRead ? L"names no [PavraCfg] PavraResource" : L"cannot be read");
        platform::swprintf(szText, 1024,
                           L"Pavra cannot start: its configuration file %s cannot be read or is "
                           L"damaged. Please reinstall Pavra or ask your administrator.",
                           szFile);
    } else {
        WriteDebugLog(L"The resource library %s cannot be loaded", m_strResourceDll.c_str());
        platform::swprintf(szText, 1024,
                           L"Pavra cannot start: its resource library %s is missing or damaged. "
                           L"Please reinstall Pavra or ask your administrator.",
                           m_strResourceDll.c_str());
    }
    m_exitCode = 1;
    platform::MessageBoxW(nullptr, szText, kStartFailureCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
}

platform::BOOL CPavraApp::InitInstance() {
    platform::ui::CommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    platform::ui::INITCOMMONCONTROLSEX initControls;
    initControls.dwICC = 0xFF;
    platform::ui::InitCommonControlsEx(&initControls);
    platform::ui::Application::InitInstance();
    platform::ui::AfxEnableControlContainer();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    // The configuration file name must be set before the first read. The resource library is
    // loaded before any window or warning of the program shows.
    std::wcscpy(g_szCfgFile, L"PavlibCfg.ini");
    const int bCfgRead =
        ReadCfgString(g_szCfgFile, L"PavraCfg", L"PavraResource", m_strResourceDll);
    if (!LoadResourceModule()) {
        platform::OutputDebugStringW(L"Load resource Dll failed!!!\n");
        ReportUnloadableResources(bCfgRead);
        return platform::FALSE;
    }

    // The mutex is made only after the resources load, so a broken install shows its error box on
    // every start. A second start posts DUMMY_REQUEST_MAIN_DIALOG to the running hidden window,
    // found by its title, which opens or brings forward the main dialog, and then quits.
    platform::HANDLE hMutex = platform::CreateMutexW(nullptr, platform::FALSE, L"Pavra.exe");
    if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
        WriteDebugLog(L"Already exit Pavra.\n");
        platform::CloseHandle(hMutex);
        platform::HWND hRunning = platform::FindWindowW(nullptr, DUMMY_WINDOW_TITLE);
        if (hRunning != nullptr)
            platform::PostMessageW(hRunning, WM_DUMMY_REQUEST, DUMMY_REQUEST_MAIN_DIALOG, 0);
        return platform::FALSE;
    }
    m_hInstanceMutex = hMutex;

    int nAttempt = 0;
    // Up to eleven attempts: a failure with nAttempt below 10 sleeps and retries, so after the
    // tenth pause nAttempt is 10 and the next failure shows the warning and ends the start. The
    // abort handler is set only once connected.
    while (!g_bMirelInit) {
        const int nResult = Mirel_Initialize();
        if (nResult == 0) {
            WriteDebugLog(L"Mirel_initialize SUCCESS %d\n", 0);
            g_bMirelInit = 1;
            Mirel_SetAbortHandler(MirelAbortHandler);
            break;
        }
        WriteDebugLog(L"Mirel_initialize Fail %d\n", nResult);
        WriteDebugLog(L"Connect to Mirel failed!!!\n");
        if (nAttempt < kConnectPauses) {
            platform::Sleep(kConnectPauseMs);
            ++nAttempt;
            continue;
        }
        ShowServiceWarning();
        return platform::FALSE;
    }

    // An uninstall start cleans up and returns without creating the window; it is reached only
    // after the connection above is made.
    if (cmdInfo.m_nShellCommand == platform::ui::CommandLineInfo::FileOpen) {
        WriteDebugLog(L"enter cmdInfo.m_nShellCommand == cmdInfo.FileOpen ");
        if (IsUninstallArgument(cmdInfo.m_strFileName)) {
            CleanUpPavrel();
            return platform::TRUE;
        }
    }

    // The title is set right after creation so a second start can find the window. The radios are
    // detected before the device list, which leaves out absent 3G and Wi-Fi. InitBatteryAgent
    // comes after both, as its polls may refresh the device states.
    g_bAppStarted = 1;
    auto* pDlg = new CDummyDlg;
    g_pDummyDlg = pDlg;
    pDlg->Create(129, nullptr);
    pDlg->SetWindowText(DUMMY_WINDOW_TITLE);
    pDlg->InitCfgFile();
    pDlg->DetectWirelessDevices();
    pDlg->LoadDeviceItemList();
    pDlg->InitBatteryAgent();
    WriteDebugLog(L"g_pDummyDlg hwnd = 0x%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pDlg->GetSafeHwnd())));
    g_Balloon.Create(110, nullptr);
    RemoveSystemBatteryIcon();

    platform::MSG msg;
    // The message loop runs here, so InitInstance returns only when WM_QUIT arrives (0) or
    // GetMessageW fails (-1).
    for (;;) {
        const platform::BOOL bGot = platform::GetMessageW(&msg, nullptr, 0, 0);
        if (bGot == 0 || bGot == -1)
            break;
        platform::TranslateMessage(&msg);
        platform::DispatchMessageW(&msg);
    }
    return platform::FALSE;
}

int CPavraApp::ExitInstance() {
    WriteDebugLog(L"enter CPavraApp::ExitInstance");
    g_DeviceList.clear();
    if (CDummyDlg* pDlg = g_pDummyDlg.load()) {
        // The poll thread is stopped and joined before the window goes; it never sees a window
        // that is being deleted.
        pDlg->StopPollThread();
        delete pDlg;
        // The destructor calls StopPollThread again and then finds nothing to stop.
        g_pDummyDlg = nullptr;
    }
    // The notice's window goes while the toolkit is still there.
    if (g_Balloon.GetSafeHwnd() != nullptr)
        g_Balloon.DestroyWindow();
    return platform::ui::Application::ExitInstance();
}
