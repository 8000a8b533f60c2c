// CPavraApp: the tray application's start-up and end. InitInstance loads the resource library,
// keeps the program single, connects to the service with retries, handles "uninstall", makes the
// hidden window with its icon and poll, and runs the message loop until the program is to end.
// Both editions run this same code; the right-to-left one sets g_bRTLEdition in its main.
#pragma once

#include <string>

#include "platform/ui/application.h"

class CPavraApp : public platform::ui::Application {
  public:
    CPavraApp() = default;
    // Closes the single-instance mutex: the application object lives as long as the process.
    ~CPavraApp() override;

    // FALSE whenever the program is to end (the normal end of its loop included); TRUE only after
    // the uninstall clean-up.
    platform::BOOL InitInstance() override;
    // Empties the device list and deletes the hidden window (its poll thread stopped first).
    int ExitInstance() override;

    // 1 when the library named by m_strResourceDll was loaded and made the resource module.
    int LoadResourceModule();

    std::wstring m_strResourceDll;
    platform::HINSTANCE m_hResourceDll = nullptr;

  private:
    // Tells the user, and the log, which file kept the program from starting: the configuration
    // file when it names no resource library (bCfgRead 0: it could not be read at all), else the
    // library that did not load. The process then ends with exit code 1.
    void ReportUnloadableResources(int bCfgRead);

    platform::HANDLE m_hInstanceMutex = nullptr;
};

// Whether the command line's file argument is exactly "uninstall".
bool IsUninstallArgument(const std::wstring& sArgument);
