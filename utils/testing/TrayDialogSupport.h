// What the tests of the tray application's windows share: the resource library loaded as the
// tray loads it, both radios present, pictures of windows in the build folder for review, and a
// way to act on a modal dialog once it shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MessageDlgs.h"
#include "PavraDevices.h"
#include "PavraUi.h"
#include "TrayTestSupport.h"
#include "platform/modules.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "scheme_service_process.h"

namespace pavra_test {

// The titles of the tray's scheme windows.
inline constexpr wchar_t MAIN_TITLE[] = L"Tavrin Power Manager";
inline constexpr wchar_t EDIT_TITLE[] = L"Edit Power Scheme";
inline constexpr wchar_t WIZARD_TITLE[] = L"New Power Scheme";
// The processor's row in the scheme windows and its first text, in the installed configuration.
inline constexpr int ROW_CPU = 0;
inline constexpr platform::UINT IDS_CPU_FIRST = 650;
// A DevShowFlag that no dialog writes.
inline constexpr int FLAG_UNTOUCHED = 7;

inline std::wstring Res(platform::UINT nId) {
    return LoadResString(nId);
}

// A rectangle as its four sides, for comparing layouts.
inline std::vector<platform::LONG> Corners(const platform::RECT& rc) {
    return {rc.left, rc.top, rc.right, rc.bottom};
}

inline std::filesystem::path ScreenshotPath(const std::string& sName) {
    std::filesystem::create_directories(PAVRA_SCREENSHOTS);
    return std::filesystem::path(PAVRA_SCREENSHOTS) / (sName + ".png");
}

// Saves the window's picture for review and answers it (without the frame) for checks.
inline QImage TakePicture(platform::HWND hWnd, const std::string& sName) {
    EXPECT_TRUE(platform::ui::SaveWindowImage(hWnd, ScreenshotPath(sName))) << sName;
    const std::filesystem::path client = ScreenshotPath(sName + "-client");
    EXPECT_TRUE(platform::ui::SaveWindowImage(hWnd, client, false)) << sName;
    return QImage(QString::fromStdString(client.string())).convertToFormat(QImage::Format_RGB32);
}

inline platform::COLORREF PixelAt(const QImage& image, int x, int y) {
    const QColor color = image.pixelColor(x, y);
    return platform::RGB(static_cast<platform::BYTE>(color.red()),
                         static_cast<platform::BYTE>(color.green()),
                         static_cast<platform::BYTE>(color.blue()));
}

// The visible top-level window with that title, null when none shows.
inline QWidget* TopLevelTitled(const std::wstring& sTitle) {
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->isVisible() && pWidget->windowTitle() == QString::fromStdWString(sTitle))
            return pWidget;
    }
    return nullptr;
}

// Acts once on the first visible top-level window with that title, from the user-interface
// thread's loop (which a modal dialog keeps running); ends a dialog that is still open after the
// time limit with 99, so that a test that goes wrong fails rather than hangs.
class WhenShown {
  public:
    WhenShown(std::wstring sTitle, std::function<void(platform::HWND)> act)
        : m_sTitle(std::move(sTitle)), m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    bool Acted() const { return m_bActed; }

  private:
    void Poll() {
        platform::HWND hWnd = platform::FindWindowW(platform::kDialogClass, m_sTitle.c_str());
        if (hWnd != nullptr && platform::IsWindowVisible(hWnd) && !m_bActed) {
            m_bActed = true;
            platform::ui::PumpPendingMessages();
            m_act(hWnd);
            return;
        }
        if (++m_nTicks > 1500 && hWnd != nullptr) {
            ADD_FAILURE() << "the dialog was still open after the time limit";
            platform::ui::Window* pDialog = platform::ui::Window::FromHandle(hWnd);
            if (auto* pModal = dynamic_cast<platform::ui::Dialog*>(pDialog))
                pModal->EndDialog(99);
        }
    }

    std::wstring m_sTitle;
    std::function<void(platform::HWND)> m_act;
    QTimer m_timer;
    bool m_bActed = false;
    int m_nTicks = 0;
};

// Answers, in turn, every message (CWarningDlg) and question (CConfirmDlg) with that title as it
// shows: a message with OK, a question with the next of the answers (OK once they run out). Keeps
// their texts in the order they showed.
class MessageAnswerer {
  public:
    explicit MessageAnswerer(std::wstring sTitle, std::vector<int> answers = {})
        : m_sTitle(std::move(sTitle)), m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    const std::vector<std::wstring>& Texts() const { return m_texts; }

  private:
    void Poll() {
        platform::HWND hWnd = platform::FindWindowW(platform::kDialogClass, m_sTitle.c_str());
        if (hWnd == nullptr || !platform::IsWindowVisible(hWnd) || hWnd == m_hLast)
            return;
        platform::ui::Window* pWindow = platform::ui::Window::FromHandle(hWnd);
        int nButton = platform::IDOK;
        if (auto* pWarning = dynamic_cast<CWarningDlg*>(pWindow)) {
            m_texts.push_back(pWarning->m_sText);
        } else if (auto* pConfirm = dynamic_cast<CConfirmDlg*>(pWindow)) {
            m_texts.push_back(pConfirm->m_sText);
            if (m_nAnswered < m_answers.size())
                nButton = m_answers[m_nAnswered++];
        } else {
            return;
        }
        m_hLast = hWnd;
        platform::ui::PumpPendingMessages();
        platform::SendMessageW(platform::GetDlgItem(hWnd, nButton), platform::BM_CLICK, 0, 0);
    }

    std::wstring m_sTitle;
    std::vector<int> m_answers;
    std::size_t m_nAnswered = 0;
    std::vector<std::wstring> m_texts;
    platform::HWND m_hLast = nullptr;
    QTimer m_timer;
};

// Clicks a dialog's button as the user would.
inline void ClickButton(platform::HWND hDialog, int nId) {
    platform::SendMessageW(platform::GetDlgItem(hDialog, nId), platform::BM_CLICK, 0, 0);
}

// The widget that the user meets in the middle of a control of the shown window with that title,
// or null: what real mouse and key input reaches.
inline QWidget* WidgetUnder(const std::wstring& sTitle, platform::HWND hControl) {
    QWidget* pTop = TopLevelTitled(sTitle);
    platform::RECT rc{};
    if (pTop == nullptr || !platform::GetWindowRect(hControl, &rc))
        return nullptr;
    const QPoint centre((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    return pTop->childAt(pTop->mapFromGlobal(centre));
}

// A click of the mouse in the middle of the control, as real input: the toolkit hands it on only
// when the control and its window take input.
inline void UserClick(const std::wstring& sTitle, platform::HWND hControl) {
    QWidget* pWidget = WidgetUnder(sTitle, hControl);
    ASSERT_NE(pWidget, nullptr);
    QTest::mouseClick(pWidget, Qt::LeftButton, Qt::NoModifier, pWidget->rect().center());
    platform::ui::PumpPendingMessages();
}

// The shown top-level windows with that title.
inline std::size_t ShownWindowsTitled(const std::wstring& sTitle) {
    std::size_t nShown = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->isVisible() && pWidget->windowTitle() == QString::fromStdWString(sTitle))
            ++nShown;
    }
    return nShown;
}

// The tray's windows on a machine with a fresh installation: the resource library is the
// current resource module and both radios are there.
template <class Base>
class TrayWindowFixture : public Base {
  protected:
    using Base::Base;

    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        g_b3GPresent = 1;
        g_bWifiPresent = 1;
        g_bRTLEdition = 0;
        std::wstring sPath = std::wstring(pavlib_install::kTrayFolder) + L"PavraResource.dll";
        m_hResources = platform::LoadLibraryW(sPath.c_str());
        ASSERT_NE(m_hResources, nullptr) << "the resource library does not load";
        platform::AfxSetResourceHandle(m_hResources);
    }
    void TearDown() override {
        // The library stays loaded, as it does in the tray: the layer keeps what it looked up
        // in a resource module by its handle, and a library loaded again may get the same one.
        platform::AfxSetResourceHandle(nullptr);
        g_b3GPresent = 0;
        g_bWifiPresent = 0;
        g_bRTLEdition = 0;
        Base::TearDown();
    }

    platform::HMODULE m_hResources = nullptr;
};

using TrayWindowTest = TrayWindowFixture<TrayTest>;
using TrayWindowHostTest = TrayWindowFixture<TrayHostTest>;

// The tray's windows of a teacher, who may change and apply schemes, with the host and the
// scheme service that puts an applied scheme onto the notebook.
class TraySchemeServiceTest : public TrayWindowHostTest {
  protected:
    explicit TraySchemeServiceTest(const platform::MachineOptions& options = {})
        : TrayWindowHostTest(options) {
        m_userKind = platform::AccountKind::Administrator;
    }

    void SetUp() override {
        TrayWindowHostTest::SetUp();
        if (HasFatalFailure())
            return;
        m_service = std::make_unique<schemesvc::testing::SchemeServiceProcess>();
        ASSERT_TRUE(m_service->Started()) << m_service->Log();
    }
    void TearDown() override {
        m_service.reset();
        TrayWindowHostTest::TearDown();
    }

    std::unique_ptr<schemesvc::testing::SchemeServiceProcess> m_service;
};

}  // namespace pavra_test
