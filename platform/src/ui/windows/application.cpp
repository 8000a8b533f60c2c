/*
 * Runs the program's lifetime over a Qt application object. Main keeps the arguments after the
 * program name as wide strings, starts the toolkit and the UI layer, then runs the message loop if
 * InitInstance succeeds and otherwise exits at once. The last constructed Application is reachable
 * through Current until that same object is destroyed. ParseCommandLine hands the kept arguments
 * one by one to CommandLineInfo::ParseParam.
 */
#include "platform/ui/application.h"

#include <QApplication>

#include "platform/runtime_folder.h"
#include "platform/text.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"

namespace platform::ui {
namespace {

Application* g_application = nullptr;

}  // namespace

// Unknown flags are ignored, and only the first plain parameter becomes the file name. On the last
// parameter a FileNew that has a file name turns into FileOpen, so "app doc.txt" opens doc.txt.
void CommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL last) {
    if (param == nullptr) {
        return;
    }
    if (flag) {
        const std::wstring name(param);
        if (EqualsNoCase(name, L"Embedding")) {
            m_bRunEmbedded = TRUE;
        } else if (EqualsNoCase(name, L"Automation")) {
            m_bRunAutomated = TRUE;
        } else if (EqualsNoCase(name, L"Unregister") || EqualsNoCase(name, L"Unregserver")) {
            m_nShellCommand = AppUnregister;
        } else if (EqualsNoCase(name, L"Register") || EqualsNoCase(name, L"Regserver")) {
            m_nShellCommand = AppRegister;
        } else if (EqualsNoCase(name, L"p")) {
            m_nShellCommand = FilePrint;
        } else if (EqualsNoCase(name, L"pt")) {
            m_nShellCommand = FilePrintTo;
        } else if (EqualsNoCase(name, L"dde")) {
            m_nShellCommand = FileDDE;
        }
    } else if (m_strFileName.empty()) {
        m_strFileName = param;
    }
    if (last && m_nShellCommand == FileNew && !m_strFileName.empty()) {
        m_nShellCommand = FileOpen;
    }
}

Application::Application() {
    g_application = this;
}

Application::~Application() {
    // Destroying an older instance leaves a newer registration in place.
    if (g_application == this) {
        g_application = nullptr;
    }
}

Application* Application::Current() {
    return g_application;
}

int Application::Main(int argc, char** argv) {
    m_arguments.clear();
    for (int i = 1; i < argc; ++i) {
        m_arguments.push_back(FromUtf8(argv[i]));
    }
    (void)UsePrivateRuntimeFolder();
    QApplication toolkit(argc, argv);
    if (!InitializeUi()) {
        return 1;
    }
    // If InitInstance fails, ExitInstance gives the exit code.
    const int code = InitInstance() ? Run() : ExitInstance();
    ShutdownUi();
    return code;
}

BOOL Application::InitInstance() {
    return TRUE;
}

int Application::ExitInstance() {
    return m_exitCode;
}

int Application::Run() {
    // Without a main window nothing could ever end the loop.
    if (m_pMainWnd == nullptr) {
        PostQuitMessage(0);
    }
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 means an error; both end the loop.
        if (got == 0 || got == -1) {
            break;
        }
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
    m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

BOOL Application::PreTranslateMessage(MSG*) {
    return FALSE;
}

void Application::ParseCommandLine(CommandLineInfo& info) const {
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::wstring& argument = m_arguments[i];
        // A leading '-' or '/' is stripped, so "/p" reaches ParseParam as the flag "p".
        const bool flag = !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
        const std::wstring param = flag ? argument.substr(1) : argument;
        info.ParseParam(param.c_str(), flag ? TRUE : FALSE,
                        i + 1 == m_arguments.size() ? TRUE : FALSE);
    }
}

void Application::SetRegistryKey(LPCWSTR key) {
    m_registryKey = key != nullptr ? key : L"";
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // Only checks the size field; nothing is registered.
    return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

BOOL AfxEnableControlContainer() {
    return TRUE;
}

}  // namespace platform::ui
