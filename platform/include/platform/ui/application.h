// The program's application object and its command line.
//
// A program makes one Application (a global object built before main) and hands its main to
// Application::Main. Main sets up the toolkit and the layer on the calling thread, which becomes
// the user-interface thread, and calls InitInstance. When InitInstance answers FALSE the program
// ends at once through ExitInstance; with TRUE, Run runs the message loop (ending it at once when
// there is no main window) and ends through ExitInstance as well. Main answers ExitInstance's
// result, the process's exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace platform::ui {

class Window;

// The parsed command line: the first plain argument is the file name, and a file name makes the
// shell command FileOpen. Flags start with '-' or '/'.
class CommandLineInfo {
  public:
    enum ShellCommand {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing = -1
    };

    virtual ~CommandLineInfo() = default;
    // One argument, without its '-' or '/' when it is a flag.
    virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last);

    ShellCommand m_nShellCommand = FileNew;
    std::wstring m_strFileName;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
};

class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Current();

    int Main(int argc, char** argv);

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);

    void ParseCommandLine(CommandLineInfo& info) const;
    // The key the class library would keep the program's settings under; nothing is stored.
    void SetRegistryKey(LPCWSTR key);
    // The arguments after the program's name; Main sets them, a test may set them itself.
    const std::vector<std::wstring>& Arguments() const { return m_arguments; }
    void SetArguments(std::vector<std::wstring> arguments) { m_arguments = std::move(arguments); }

    Window* m_pMainWnd = nullptr;

  protected:
    // The exit code of the last WM_QUIT that Run saw.
    int m_exitCode = 0;

  private:
    std::vector<std::wstring> m_arguments;
    std::wstring m_registryKey;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
// The controls are there from the start; the call only answers TRUE for a sound request.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL AfxEnableControlContainer();

}  // namespace platform::ui
