// Property sheets: a wizard that makes its pages as they are first shown and whose buttons follow
// the pages' queued requests, and a sheet of tabs inside another dialog whose tab control reports
// the user's choice of a page.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/drawing.h"
#include "platform/ui/image_list.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/resources.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "window_table.h"

PAVREL_SUITE_LABELS(UiTabSheetTest, unit);
PAVREL_SUITE_LABELS(UiWizardTest, unit);

namespace platform::ui {
namespace {

DialogTemplate Template(const std::string& text) {
    std::string error;
    std::optional<DialogTemplate> made = ParseDialogTemplate(text, &error);
    EXPECT_TRUE(made) << error;
    return made ? *made : DialogTemplate{};
}

// A page that records what the sheet does with it.
class LogPage : public PropertyPage {
  public:
    LogPage(std::string name, std::vector<std::string>* log, DWORD buttons = 0)
        : m_name(std::move(name)), m_log(log), m_buttons(buttons) {
        SetTemplate(Template(R"(dialog 900
    size 300 160
    font "Tahoma" 13
    style child
    static 10 "Page )" + m_name +
                             R"(" 20 60 200 20
end
)"));
        m_strCaption = std::wstring(m_name.begin(), m_name.end());
    }

    bool m_refuseNext = false;
    bool m_refuseKill = false;
    bool m_refuseCancel = false;
    int m_inits = 0;

    BOOL OnInitDialog() override {
        ++m_inits;
        Add("init");
        return PropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        Add("active");
        if (m_buttons != 0) {
            GetSheet()->SetWizardButtons(m_buttons);
        }
        return PropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        Add(m_refuseKill ? "kill refused" : "kill");
        return m_refuseKill ? FALSE : TRUE;
    }
    LRESULT OnWizardNext() override {
        Add(m_refuseNext ? "next refused" : "next");
        return m_refuseNext ? -1 : 0;
    }
    BOOL OnWizardFinish() override {
        Add("finish");
        return TRUE;
    }
    BOOL OnQueryCancel() override {
        Add(m_refuseCancel ? "cancel refused" : "cancel");
        return m_refuseCancel ? FALSE : TRUE;
    }

  private:
    void Add(const char* what) { m_log->push_back(m_name + " " + what); }

    std::string m_name;
    std::vector<std::string>* m_log;
    DWORD m_buttons;
};

// Runs act from the modal loop once the sheet is open. A timer of its own: a zero-time single
// shot would run inside the toolkit's delivery of posted events, which holds back what is posted
// meanwhile (the sheet's queued requests) until it returns.
void WhenOpen(std::function<void()> act) {
    QTimer::singleShot(5, [act = std::move(act)] {
        PumpPendingMessages();
        act();
    });
}

bool Usable(const Window& sheet, int id) {
    Window* button = sheet.GetDlgItem(id);
    return button != nullptr && button->IsWindowVisible() && button->IsWindowEnabled();
}

std::filesystem::path Picture(const char* name) {
    std::filesystem::create_directories(UI_SCREENSHOTS);
    return std::filesystem::path(UI_SCREENSHOTS) / name;
}

class UiWizardTest : public ::testing::Test {
  protected:
    UiWizardTest() {
        for (PropertyPage* page : {&m_first, &m_second, &m_last}) {
            m_wizard.AddPage(page);
        }
        m_wizard.SetWizardMode();
    }

    std::vector<std::string> m_log;
    LogPage m_first{"A", &m_log, PSWIZB_NEXT};
    LogPage m_second{"B", &m_log, PSWIZB_BACK | PSWIZB_NEXT};
    LogPage m_last{"C", &m_log, PSWIZB_BACK | PSWIZB_FINISH};
    PropertySheet m_wizard{L"Wizard"};
};

TEST_F(UiWizardTest, MakesEachPageWhenItIsFirstShownAndFinishesWithIdWizFinish) {
    WhenOpen([&] {
        EXPECT_NE(m_first.GetSafeHwnd(), nullptr);
        EXPECT_EQ(m_second.GetSafeHwnd(), nullptr);
        EXPECT_EQ(m_last.GetSafeHwnd(), nullptr);
        EXPECT_EQ(m_wizard.GetTabControl(), nullptr);
        // The first page asked for Next only.
        EXPECT_FALSE(Usable(m_wizard, ID_WIZBACK));
        EXPECT_TRUE(Usable(m_wizard, ID_WIZNEXT));
        EXPECT_FALSE(Usable(m_wizard, ID_WIZFINISH));

        EXPECT_TRUE(m_wizard.PressButton(PSBTN_NEXT));
        EXPECT_EQ(m_wizard.GetActiveIndex(), 1);
        EXPECT_FALSE(m_first.IsWindowVisible());
        EXPECT_TRUE(m_second.IsWindowVisible());
        // The page's request waits in the queue until the sheet handles it.
        EXPECT_FALSE(Usable(m_wizard, ID_WIZBACK));
        PumpPendingMessages();
        EXPECT_TRUE(Usable(m_wizard, ID_WIZBACK));

        m_second.m_refuseNext = true;
        EXPECT_TRUE(m_wizard.PressButton(PSBTN_NEXT));
        EXPECT_EQ(m_wizard.GetActiveIndex(), 1);
        EXPECT_EQ(m_last.GetSafeHwnd(), nullptr);
        m_second.m_refuseNext = false;
        EXPECT_TRUE(m_wizard.PressButton(PSBTN_NEXT));
        PumpPendingMessages();
        // Finish takes Next's place.
        EXPECT_TRUE(Usable(m_wizard, ID_WIZFINISH));
        EXPECT_FALSE(Usable(m_wizard, ID_WIZNEXT));
        EXPECT_FALSE(m_wizard.PressButton(PSBTN_NEXT));
        EXPECT_TRUE(SaveWindowImage(m_wizard.GetSafeHwnd(), Picture("wizard.png")));

        EXPECT_TRUE(m_wizard.PressButton(PSBTN_BACK));
        EXPECT_EQ(m_wizard.GetActiveIndex(), 1);
        PumpPendingMessages();
        EXPECT_TRUE(m_wizard.PressButton(PSBTN_NEXT));
        PumpPendingMessages();
        EXPECT_TRUE(m_wizard.PressButton(PSBTN_FINISH));
    });
    EXPECT_EQ(m_wizard.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(m_second.m_inits, 1);
    const std::vector<std::string> expected = {
        "A init",         "A active", "A next", "A kill",   "B init",   "B active",
        "B next refused", "B next",   "B kill", "C init",   "C active", "C kill",
        "B active",       "B next",   "B kill", "C active", "C finish"};
    EXPECT_EQ(m_log, expected);
    EXPECT_EQ(m_first.GetSafeHwnd(), nullptr);
}

TEST_F(UiWizardTest, EnterOnAPageGoesOnAndTheCloseBoxCancelsWhenThePageAgrees) {
    WhenOpen([&] {
        // Enter in a page is the sheet's default button.
        SendMessageW(m_first.GetSafeHwnd(), WM_KEYDOWN, 0x0D, 0);
        EXPECT_EQ(m_wizard.GetActiveIndex(), 1);
        m_second.m_refuseCancel = true;
        SendMessageW(m_wizard.GetSafeHwnd(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(m_wizard.IsWindowVisible());
        m_second.m_refuseCancel = false;
        // Escape in a page is the sheet's Cancel.
        SendMessageW(m_second.GetSafeHwnd(), WM_KEYDOWN, 0x1B, 0);
    });
    EXPECT_EQ(m_wizard.DoModal(), IDCANCEL);
    EXPECT_EQ(m_log.back(), "B cancel");
    EXPECT_EQ(m_last.m_inits, 0);
}

// Three quick clicks at Next's place, all waiting in the toolkit's queue before the first is
// handled, go through both pages and finish: each click meets the buttons the page before it
// asked for, as in Windows, where a window's posted requests come before the input behind them.
TEST_F(UiWizardTest, QuickClicksAtNextsPlaceMeetTheButtonsEachPageAskedFor) {
    WhenOpen([&] {
        const detail::RecordPtr record =
            detail::WindowTable::Get().FindLocal(m_wizard.GetDlgItem(ID_WIZNEXT)->GetSafeHwnd());
        ASSERT_TRUE(record && record->widget != nullptr);
        QWidget* top = record->widget->window();
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPointF at = record->widget->mapTo(top, record->widget->rect().center());
        for (int click = 0; click < 3; ++click) {
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons held =
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QCoreApplication::postEvent(
                    window, new QMouseEvent(type, at, window->mapToGlobal(at), Qt::LeftButton, held,
                                            Qt::NoModifier));
            }
        }
        // Runs right after the clicks: a wizard they did not finish is cancelled, so that the
        // test fails instead of waiting.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                if (m_log.empty() || m_log.back() != "C finish")
                    SendMessageW(m_wizard.GetSafeHwnd(), WM_CLOSE, 0, 0);
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(m_wizard.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(m_log.back(), "C finish");
}

// A dialog with a sheet of two tabs inside, as the program's own dialogs hold one.
class HostDialog : public Dialog {
  public:
    HostDialog() {
        SetTemplate(Template(R"(dialog 900
    title "Host"
    size 340 260
    font "Tahoma" 13
    style caption sysmenu
    button 1 "OK" 170 225 70 25 default
    button 2 "Cancel" 250 225 70 25
end
)"));
        m_sheet.AddPage(&m_first);
        m_sheet.AddPage(&m_second);
    }
    ~HostDialog() override {
        if (m_images != nullptr) {
            ImageList_Destroy(m_images);
        }
    }

    std::vector<std::string> m_log;
    LogPage m_first{"A", &m_log};
    LogPage m_second{"B", &m_log};
    PropertySheet m_sheet;
    HIMAGELIST m_images = nullptr;
    std::function<void()> m_whileOpen;

  protected:
    BOOL OnInitDialog() override {
        Dialog::OnInitDialog();
        EXPECT_TRUE(m_sheet.Create(this, WS_CHILD | WS_VISIBLE, WS_EX_CONTROLPARENT));
        m_sheet.SetWindowPos(nullptr, 10, 10, 320, 200, SWP_NOZORDER);
        m_images = ImageList_Create(16, 16, ILC_COLOR32, 0, 4);
        ImageList_AddIcon(m_images, LoadIconW(nullptr, IDI_INFORMATION));
        ImageList_AddIcon(m_images, LoadIconW(nullptr, IDI_WARNING));
        WhenOpen(m_whileOpen);
        return TRUE;
    }
};

QTabBar* TabBarOf(HWND tab) {
    detail::RecordPtr record = detail::WindowTable::Get().FindLocal(tab);
    return record && record->widget != nullptr ? record->widget->findChild<QTabBar*>() : nullptr;
}

TEST(UiTabSheetTest, TheUsersChoiceOfATabShowsItsPageUnlessTheShownPageRefuses) {
    HostDialog host;
    host.m_whileOpen = [&] {
        const HWND tab = reinterpret_cast<HWND>(host.m_sheet.SendMessage(PSM_GETTABCONTROL));
        ASSERT_NE(tab, nullptr);
        wchar_t className[32];
        GetClassNameW(tab, className, 32);
        EXPECT_STREQ(className, kTabControlClass);
        TabCtrl* tabs = host.m_sheet.GetTabControl();
        ASSERT_EQ(tabs->GetSafeHwnd(), tab);
        EXPECT_EQ(tabs->GetItemCount(), 2);
        EXPECT_EQ(tabs->GetCurSel(), 0);
        EXPECT_EQ(tabs->SetImageList(host.m_images), nullptr);
        EXPECT_EQ(tabs->GetImageList(), host.m_images);
        for (int i = 0; i < 2; ++i) {
            TCITEMW item;
            item.mask = TCIF_IMAGE;
            item.iImage = 1 - i;
            EXPECT_TRUE(tabs->SetItem(i, &item));
        }
        wchar_t text[16] = {};
        TCITEMW read;
        read.mask = TCIF_TEXT | TCIF_IMAGE;
        read.pszText = text;
        read.cchTextMax = 16;
        EXPECT_TRUE(tabs->GetItem(1, &read));
        EXPECT_STREQ(text, L"B");
        EXPECT_EQ(read.iImage, 0);
        EXPECT_NE(host.m_first.GetSafeHwnd(), nullptr);
        EXPECT_EQ(host.m_second.GetSafeHwnd(), nullptr);

        // The page sits on the tab control's panel.
        RECT panel;
        tabs->GetWindowRect(&panel);
        tabs->AdjustRect(FALSE, &panel);
        RECT page;
        host.m_first.GetWindowRect(&page);
        EXPECT_EQ(page.left, panel.left);
        EXPECT_EQ(page.top, panel.top);

        QTabBar* bar = TabBarOf(tab);
        ASSERT_NE(bar, nullptr);
        host.m_first.m_refuseKill = true;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        EXPECT_EQ(tabs->GetCurSel(), 0);
        EXPECT_EQ(host.m_second.GetSafeHwnd(), nullptr);
        host.m_first.m_refuseKill = false;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        EXPECT_EQ(tabs->GetCurSel(), 1);
        EXPECT_EQ(host.m_sheet.GetActiveIndex(), 1);
        EXPECT_TRUE(host.m_second.IsWindowVisible());
        EXPECT_FALSE(host.m_first.IsWindowVisible());
        // The program's own choice is not reported back to it.
        EXPECT_EQ(tabs->SetCurSel(0), 1);
        EXPECT_EQ(host.m_sheet.GetActiveIndex(), 1);
        EXPECT_TRUE(host.m_sheet.SetActivePage(0));
        EXPECT_TRUE(host.m_first.IsWindowVisible());
        EXPECT_TRUE(SaveWindowImage(host.GetSafeHwnd(), Picture("tab-sheet.png")));
        // Escape in a page is the dialog's.
        SendMessageW(host.m_first.GetSafeHwnd(), WM_KEYDOWN, 0x1B, 0);
    };
    EXPECT_EQ(host.DoModal(), IDCANCEL);
    const std::vector<std::string> expected = {"A init", "A active", "A kill refused", "A kill",
                                               "B init", "B active", "B kill",         "A active"};
    EXPECT_EQ(host.m_log, expected);
}

TEST(UiTabSheetTest, ASheetWithoutPagesOrParentIsNotMade) {
    PropertySheet empty;
    EXPECT_EQ(empty.DoModal(), -1);
    std::vector<std::string> log;
    LogPage page("A", &log);
    PropertySheet orphan;
    orphan.AddPage(&page);
    EXPECT_FALSE(orphan.Create(nullptr));
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace platform::ui
