// The new-scheme wizard on a machine with a service host: the check of the name on its first
// page, the record that Finish sends, a refused add, and the first page's layout in each edition.

#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>

#include "PavraGlobals.h"
#include "SchemeMainDlg.h"
#include "SchemeNewWizard.h"
#include "TrayDialogSupport.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SchemeNewWizardTest, process);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::Corners;
using pavra_test::MessageAnswerer;
using pavra_test::Res;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::WhenShown;
using pavra_test::WIZARD_TITLE;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr wchar_t MESSAGE_TITLE[] = L"Tavrin Power Manager";
constexpr wchar_t MAIN_RENAMED[] = L"Scheme main dialog under test";
// The installed configuration's six option rows and three device check boxes (a line each, as
// their texts need) end at 347 on a scheme page: the sheet grows from 370 until a page (the sheet
// less 100 for the buttons) holds them with 10 to spare, and the buttons stand 70 above its
// bottom.
constexpr LONG SHEET_HEIGHT = 347 + 10 + 100;
constexpr LONG BUTTON_Y = SHEET_HEIGHT - 70;

// The child's rectangle in the parent's client coordinates; in a mirrored parent its corners
// change sides, as they do on Windows.
RECT PlaceIn(const ui::Window& parent, HWND hChild) {
    RECT rc;
    GetWindowRect(hChild, &rc);
    parent.ScreenToClient(reinterpret_cast<POINT*>(&rc.left));
    parent.ScreenToClient(reinterpret_cast<POINT*>(&rc.right));
    return RECT{std::min(rc.left, rc.right), rc.top, std::max(rc.left, rc.right), rc.bottom};
}

class SchemeNewWizardTest : public TrayWindowHostTest {
  protected:
    // Only a teacher may change the base scheme's values.
    SchemeNewWizardTest() { m_userKind = AccountKind::Administrator; }

    void SetUp() override {
        TrayWindowHostTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        g_nMaxNameLen = 32;
        g_nMaxSchemeNum = 15;
        m_nActive = CSchemeEx().GetActivePwrScheme();
        ASSERT_GE(m_nActive, 0);
        WriteUserList({{m_nActive, L"Lessons"}});
        PutProfileInt(L"PavrelProfile.ini", (L"Scheme" + std::to_wstring(m_nActive)).c_str(),
                      L"IfShow", 1);
        m_model.Init();
    }

    // Runs the wizard over a plain dialog that gives the scheme model; act runs once it shows.
    INT_PTR Run(CSchemeNewWizard& wizard, const std::function<void(HWND)>& act) {
        wizard.AddPages(&m_model);
        WhenShown shown(WIZARD_TITLE, act);
        const INT_PTR nResult = wizard.DoModal();
        EXPECT_TRUE(shown.Acted());
        return nResult;
    }

    // The user picks scheme picture n on the first page.
    static void PickIcon(int n) {
        QListWidget* pList = nullptr;
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            if (pWidget->isVisible() &&
                pWidget->windowTitle() == QString::fromWCharArray(WIZARD_TITLE))
                pList = pWidget->findChild<QListWidget*>();
        }
        ASSERT_NE(pList, nullptr);
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pList->visualItemRect(pList->item(n)).center());
        ui::PumpPendingMessages();
    }

    CFrameDlg m_model{0};
    int m_nActive = 0;
};

// The check box of the page's row for the item.
ui::Button* DeviceBox(CSchemePage& page, const std::wstring& sItem) {
    for (SchemeItemRow& row : page.m_pRows) {
        if (row.sItemName == sItem)
            return row.pCheck.get();
    }
    return nullptr;
}

// Clicks the check box with the pointer on its box and text, as the user would, once the
// widget that shows at the control's centre is the check box: one off its page or under another
// window is not clicked.
void ClickCheckBox(HWND hControl) {
    RECT rc;
    ASSERT_TRUE(GetWindowRect(hControl, &rc));
    const QPoint centre((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    auto* pBox = qobject_cast<QCheckBox*>(QApplication::widgetAt(centre));
    ASSERT_NE(pBox, nullptr);
    QStyleOptionButton option;
    option.initFrom(pBox);
    option.text = pBox->text();
    const QRect rcClick =
        pBox->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, pBox);
    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, rcClick.center());
    ui::PumpPendingMessages();
}

TEST_F(SchemeNewWizardTest, NextTakesANameThatIsNeitherEmptyTooLongNorUsed) {
    const std::wstring s32(32, L'n');
    const std::wstring s33 = std::wstring(31, L'n') + L"  ";
    // clang-format off
    const struct { std::wstring sName; UINT nMessage; } cases[] = {
        {L"  abcdef  ", 0},
        {s32,           0},
        {L"lessons",    0},  // letter case counts
        {s33,           475},
        {L"   ",        474},
        {L"",           474},
        {L"Lessons",    476},
        {L" Lessons ",  476},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.sName.c_str()));
        CSchemeNewWizard wizard;
        Run(wizard, [&](HWND hWnd) {
            EXPECT_EQ(wizard.m_pageIcon.m_nameEdit.GetWindowText(), L"");
            wizard.m_pageIcon.m_nameEdit.SetWindowText(c.sName);
            MessageAnswerer messages(MESSAGE_TITLE);
            EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            if (c.nMessage == 0) {
                EXPECT_TRUE(messages.Texts().empty());
                EXPECT_EQ(wizard.GetActiveIndex(), 1);
            } else {
                EXPECT_THAT(messages.Texts(), ElementsAre(Res(c.nMessage)));
                EXPECT_EQ(wizard.GetActiveIndex(), 0);
            }
            // What was typed stays as it was.
            EXPECT_EQ(wizard.m_pageIcon.m_nameEdit.GetWindowText(), c.sName);
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

TEST_F(SchemeNewWizardTest, BehindTheNameMessageTheWizardTakesNoInput) {
    CSchemeNewWizard wizard;
    Run(wizard, [&](HWND hWnd) {
        const HWND hEdit = wizard.m_pageIcon.m_nameEdit.GetSafeHwnd();
        const int nIcon = wizard.m_pageIcon.m_nIconNum;
        WhenShown message(MESSAGE_TITLE, [&](HWND hMessage) {
            EXPECT_FALSE(IsWindowEnabled(hWnd));
            // The user types into the name, picks a picture and presses Next again.
            QWidget* pEdit = pavra_test::WidgetUnder(WIZARD_TITLE, hEdit);
            ASSERT_NE(pEdit, nullptr);
            QTest::keyClicks(pEdit, "Lab");
            PickIcon(2);
            pavra_test::UserClick(WIZARD_TITLE, GetDlgItem(hWnd, ID_WIZNEXT));
            EXPECT_EQ(wizard.m_pageIcon.m_nameEdit.GetWindowText(), L"");
            EXPECT_EQ(wizard.m_pageIcon.m_nIconNum, nIcon);
            EXPECT_EQ(pavra_test::ShownWindowsTitled(MESSAGE_TITLE), 1u);
            pavra_test::UserClick(MESSAGE_TITLE, GetDlgItem(hMessage, IDOK));
        });
        // The name is empty.
        EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
        ui::PumpPendingMessages();
        EXPECT_TRUE(message.Acted());
        EXPECT_EQ(wizard.GetActiveIndex(), 0);
        EXPECT_TRUE(IsWindowEnabled(hWnd));
        // Once the message is gone the wizard takes the user's typing again.
        QWidget* pEdit = pavra_test::WidgetUnder(WIZARD_TITLE, hEdit);
        ASSERT_NE(pEdit, nullptr);
        QTest::keyClicks(pEdit, "Lab");
        EXPECT_EQ(wizard.m_pageIcon.m_nameEdit.GetWindowText(), L"Lab");
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeNewWizardTest, FinishAddsACopyOfTheActiveSchemeWithThePagesValuesAndPicture) {
    // The modem is absent, so no page shows it: the new scheme keeps the base scheme's values.
    g_b3GPresent = 0;
    SetSchemeVariable(m_nActive, 1, "3G", 0);
    SetSchemeVariable(m_nActive, 0, "3G", 1);
    PWRSCHEMEREC base;
    ASSERT_EQ(CSchemeEx().GetPwrVariableAll(base, m_nActive), 1);

    CSchemeMainDlg main;
    WhenShown shown(MESSAGE_TITLE, [&](HWND hMain) {
        SetWindowTextW(hMain, MAIN_RENAMED);
        const int nListed = main.m_cbScheme.GetCount();
        WhenShown wizardShown(WIZARD_TITLE, [&](HWND hWizard) {
            auto* pWizard = dynamic_cast<CSchemeNewWizard*>(ui::Window::FromHandle(hWizard));
            ASSERT_NE(pWizard, nullptr);
            pWizard->m_pageIcon.m_nameEdit.SetWindowText(L"  Evening  ");
            PickIcon(2);
            TakePicture(hWizard, "scheme-wizard-name");
            EXPECT_TRUE(pWizard->PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            EXPECT_TRUE(pWizard->PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            EXPECT_TRUE(pWizard->PressButton(PSBTN_FINISH));
        });
        ClickButton(hMain, 2002);
        EXPECT_TRUE(wizardShown.Acted());
        // The new scheme is listed; the choice stays.
        EXPECT_EQ(main.m_cbScheme.GetCount(), nListed + 1);
        EXPECT_EQ(main.m_cbScheme.GetWindowText(), L"Lessons");
        ClickButton(hMain, IDCANCEL);
    });
    main.DoModal();
    EXPECT_TRUE(shown.Acted());

    std::vector<PWRDESP> list;
    CSchemeEx().EnumPwrSchemes(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].sName, L"Evening");
    PWRSCHEMEREC made;
    ASSERT_EQ(CSchemeEx().GetPwrVariableAll(made, list[1].nSchemeID), 1);
    EXPECT_EQ(made.IfDefault, 0);
    EXPECT_EQ(made.IfShow, 1);
    EXPECT_EQ(made.IconNum, 2);
    EXPECT_EQ(made.AC[PM_ITEM_3G], base.AC[PM_ITEM_3G]);
    EXPECT_EQ(made.DC[PM_ITEM_3G], base.DC[PM_ITEM_3G]);
    EXPECT_THAT(ReadLog(), HasSubstr("schemeName =   Evening  "));
}

TEST_F(SchemeNewWizardTest, EveryDeviceBoxShowsOnItsPageAndItsClickIsWhatTheNewSchemeStores) {
    // The defaults of a scheme that is not built in switch the radio and the wired network on
    // and the modem off on both sources. The battery page gets the radio and the modem clicked,
    // the mains page the wired network.
    // clang-format off
    const struct { const wchar_t* szItem; PM_SCHEME_ITEM nItem; int bClickDC; int bClickAC; int nDefault; } devices[] = {
        {L"Wifi",      PM_ITEM_WIFI,       1, 0, 1},
        {L"LANStatus", PM_ITEM_LAN_STATUS, 0, 1, 1},
        {L"3G",        PM_ITEM_3G,         1, 0, 0},
    };
    // clang-format on
    for (int bRTL : {0, 1}) {
        SCOPED_TRACE(bRTL);
        g_bRTLEdition = bRTL;
        const std::wstring sName = bRTL ? L"Evening rtl" : L"Evening";
        CSchemeNewWizard wizard;
        const INT_PTR nResult = Run(wizard, [&](HWND hWnd) {
            wizard.m_pageIcon.m_nameEdit.SetWindowText(sName);
            RECT rcButtons;
            GetWindowRect(GetDlgItem(hWnd, ID_WIZBACK), &rcButtons);
            for (int bAC : {0, 1}) {
                SCOPED_TRACE(bAC);
                EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
                ui::PumpPendingMessages();
                CSchemePage& page = bAC ? wizard.m_pageAC : wizard.m_pageDC;
                RECT rcPage;
                GetWindowRect(page.GetSafeHwnd(), &rcPage);
                EXPECT_LE(rcPage.bottom, rcButtons.top);
                for (const auto& d : devices) {
                    SCOPED_TRACE(WideToAnsi(d.szItem));
                    ui::Button* pBox = DeviceBox(page, d.szItem);
                    ASSERT_NE(pBox, nullptr);
                    EXPECT_TRUE(pBox->IsWindowVisible());
                    EXPECT_TRUE(pBox->IsWindowEnabled());
                    RECT rc;
                    GetWindowRect(pBox->GetSafeHwnd(), &rc);
                    EXPECT_GE(rc.left, rcPage.left);
                    EXPECT_GE(rc.top, rcPage.top);
                    EXPECT_LE(rc.right, rcPage.right);
                    EXPECT_LE(rc.bottom, rcPage.bottom);
                    EXPECT_EQ(pBox->GetCheck(), d.nDefault ? BST_CHECKED : BST_UNCHECKED);
                    if (bAC ? d.bClickAC : d.bClickDC)
                        ClickCheckBox(pBox->GetSafeHwnd());
                }
                TakePicture(hWnd, std::string("scheme-wizard-") + (bAC ? "mains" : "battery") +
                                      "-devices" + (bRTL ? "-rtl" : ""));
            }
            EXPECT_TRUE(wizard.PressButton(PSBTN_FINISH));
        });
        EXPECT_EQ(nResult, ID_WIZFINISH);

        std::vector<PWRDESP> list;
        CSchemeEx().EnumPwrSchemes(list);
        const auto made = std::find_if(list.begin(), list.end(),
                                       [&](const PWRDESP& d) { return d.sName == sName; });
        ASSERT_NE(made, list.end());
        PWRSCHEMEREC rec;
        ASSERT_EQ(CSchemeEx().GetPwrVariableAll(rec, made->nSchemeID), 1);
        for (const auto& d : devices) {
            SCOPED_TRACE(WideToAnsi(d.szItem));
            EXPECT_EQ(rec.DC[d.nItem], d.bClickDC ? 1 - d.nDefault : d.nDefault);
            EXPECT_EQ(rec.AC[d.nItem], d.bClickAC ? 1 - d.nDefault : d.nDefault);
        }
    }
    g_bRTLEdition = 0;
}

TEST_F(SchemeNewWizardTest, AnAddThatTheServiceCannotTakeIsReportedAndTheWizardCloses) {
    CSchemeNewWizard wizard;
    const INT_PTR nResult = Run(wizard, [&](HWND) {
        wizard.m_pageIcon.m_nameEdit.SetWindowText(L"Evening");
        EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
        ui::PumpPendingMessages();
        EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
        ui::PumpPendingMessages();
        // The service goes away before Finish.
        Mirel_SetAbortHandler(nullptr);
        m_host.reset();
        MessageAnswerer messages(MESSAGE_TITLE);
        EXPECT_TRUE(wizard.PressButton(PSBTN_FINISH));
        EXPECT_THAT(messages.Texts(), ElementsAre(Res(482)));
    });
    EXPECT_EQ(nResult, ID_WIZFINISH);
    EXPECT_THAT(ReadLog(), HasSubstr("Create new power scheme Failed.-1"));
}

TEST_F(SchemeNewWizardTest, TheFirstPageHasItsPlacesInEachEdition) {
    // clang-format off
    const struct { int bRTL; RECT rcLabel; RECT rcEdit; RECT rcList; } cases[] = {
        {0, {20, 65, 90, 90},  {90, 63, 270, 83},  {20, 95, 460, 265}},
        {1, {40, 65, 150, 85}, {145, 63, 325, 83}, {40, 95, 470, 265}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bRTL);
        g_bRTLEdition = c.bRTL;
        CSchemeNewWizard wizard;
        Run(wizard, [&](HWND hWnd) {
            CIconPage& page = wizard.m_pageIcon;
            EXPECT_EQ(Corners(PlaceIn(page, page.m_nameLabel)), Corners(c.rcLabel));
            EXPECT_EQ(Corners(PlaceIn(page, page.m_nameEdit)), Corners(c.rcEdit));
            EXPECT_EQ(Corners(PlaceIn(page, *page.m_pIconList)), Corners(c.rcList));
            EXPECT_EQ(page.m_nameLabel.GetText(), Res(102));
            EXPECT_EQ((GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, c.bRTL != 0);
            RECT rcWindow;
            GetWindowRect(hWnd, &rcWindow);
            EXPECT_EQ(rcWindow.right - rcWindow.left, 500);
            EXPECT_EQ(rcWindow.bottom - rcWindow.top, SHEET_HEIGHT);
            // clang-format off
            const struct { int nId; LONG x; UINT nText; } buttons[] = {
                {ID_WIZBACK, 145, 400}, {ID_WIZNEXT, 230, 401}, {IDCANCEL, 315, 404},
                {IDHELP, 400, 405},
            };
            // clang-format on
            for (const auto& b : buttons) {
                SCOPED_TRACE(b.nId);
                const RECT rc = PlaceIn(wizard, GetDlgItem(hWnd, b.nId));
                EXPECT_EQ(Corners(rc), Corners(RECT{b.x, BUTTON_Y, b.x + 80, BUTTON_Y + 25}));
                EXPECT_EQ(wizard.GetDlgItem(b.nId)->GetWindowText(), Res(b.nText));
            }
            // The wizard has no help of its own.
            ClickButton(hWnd, IDHELP);
            EXPECT_EQ(wizard.GetActiveIndex(), 0);
            TakePicture(hWnd, c.bRTL ? "scheme-wizard-name-rtl" : "scheme-wizard-name-empty");
            // The battery page, made inside the sheet, follows its layout.
            page.m_nameEdit.SetWindowText(L"Evening");
            EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            EXPECT_EQ((wizard.m_pageDC.GetExStyle() & WS_EX_LAYOUTRTL) != 0, c.bRTL != 0);
            TakePicture(hWnd, c.bRTL ? "scheme-wizard-battery-rtl" : "scheme-wizard-battery");
            ClickButton(hWnd, IDCANCEL);
        });
    }
    g_bRTLEdition = 0;
}

}  // namespace
