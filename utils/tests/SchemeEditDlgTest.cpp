// The scheme edit dialog and its pages on a machine with a service host: what the rows show of a
// scheme, the bars, the defaults of a built-in scheme, the icon picker, and what OK sends.

#include <gmock/gmock.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "ChangeIconDlg.h"
#include "SchemeEditDlg.h"
#include "TrayDialogSupport.h"
#include "platform/paths.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SchemeEditDlgTest, process);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::EDIT_TITLE;
using pavra_test::IDS_CPU_FIRST;
using pavra_test::ROW_CPU;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::WhenShown;

// Every test edits and reads back this one scheme; SetUp gives it icon 5, IfShow 1 and IfDefault 0
// in the profile, so a test that cancels can check that icon 5 is still there afterwards.
constexpr int SCHEME = 0;
constexpr wchar_t PICKER_TITLE[] = L"Change Icon";
// Title of the confirmation that opens when control 2055 is clicked; the hibernate test waits for
// a window of this title and answers it with OK.
constexpr wchar_t CONFIRM_TITLE[] = L"Tavrin Power Manager";
// Row and picture numbers of the installed configuration.
constexpr int ROW_WIFI = 6;
// Matches Item9 of the ten-item list that the hibernate test installs; that test asserts this
// row's item name before it relies on the index.
constexpr int ROW_HIBERNATE = 9;
// Entry k of the hibernate list is expected to read this resource plus k, as the hibernate test
// compares its entries with IDS_HIBERNATE_FIRST and IDS_HIBERNATE_FIRST + 3.
constexpr UINT IDS_HIBERNATE_FIRST = 697;

// Reads the whole file in binary, so a comparison covers line ends and every byte. A Windows path
// with no host equivalent falls back to an empty path, the open fails and the result is an empty
// string; the byte test asserts that the store is non-empty so that two empty reads cannot pass as
// equal.
std::string Bytes(const std::wstring& sWindowsPath) {
    const auto path = ToHostPath(sWindowsPath);
    std::ifstream in(path ? *path : std::filesystem::path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SchemeEditDlgTest : public TrayWindowHostTest {
  protected:
    // Only an administrator may change a scheme.
    SchemeEditDlgTest() { m_userKind = AccountKind::Administrator; }

    void SetUp() override {
        TrayWindowHostTest::SetUp();
        // A fatal failure in the base SetUp ends SetUp here, so nothing below runs without a host.
        if (HasFatalFailure())
            return;
        // The dialogs read and write the scheme through this connection; 1 means it was made.
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        PutProfileInt(L"PavrelProfile.ini", L"Scheme0", L"IconNum", 5);
        PutProfileInt(L"PavrelProfile.ini", L"Scheme0", L"IfShow", 1);
        PutProfileInt(L"PavrelProfile.ini", L"Scheme0", L"IfDefault", 0);
    }

    // One effect made of the processor speed alone, with that weight.
    void OneEffectOfTheProcessor(int nWeight) {
        // The only effect and its only option is CpuSpeed, so the bar of effect 0 follows the
        // processor row alone.
        const wchar_t* szFile = L"PavraEffects.ini";
        SetInstalledValue(szFile, L"NormalSettings", L"Number", L"1");
        SetInstalledValue(szFile, L"Effect0", L"Number", L"1");
        SetInstalledValue(szFile, L"Effect0", L"OptionDesc0", L"CpuSpeed");
        SetInstalledValue(szFile, L"Effect0", L"OptionVal0", std::to_wstring(nWeight).c_str());
    }
    // The processor speed with three options of these values.
    void ProcessorOptions(int a, int b, int c) {
        const wchar_t* szFile = L"PowerSetting.ini";
        // Three options let a stored value map to an option index: with 10, 20 and 30, a stored 20
        // is option 1.
        SetInstalledValue(szFile, L"CpuSpeed", L"OptionNumber", L"3");
        SetInstalledValue(szFile, L"CpuSpeed", L"ValueOption0", std::to_wstring(a).c_str());
        SetInstalledValue(szFile, L"CpuSpeed", L"ValueOption1", std::to_wstring(b).c_str());
        SetInstalledValue(szFile, L"CpuSpeed", L"ValueOption2", std::to_wstring(c).c_str());
    }

    PWRSCHEMEREC Read() {
        PWRSCHEMEREC rec;
        // A fresh client reads both sides of SCHEME; a failed read is recorded by the EXPECT, the
        // record comes back as constructed, and the test goes on.
        EXPECT_EQ(CSchemeEx().GetPwrVariableAll(rec, SCHEME), 1);
        return rec;
    }

    // Runs the dialog for the scheme as the main dialog opens it; act runs once it shows.
    INT_PTR Run(CSchemeEditDlg& dlg, bool bBuiltIn, const std::wstring& sName,
                const std::function<void(HWND)>& act) {
        // Set before DoModal, since the dialog takes them when it is created; a built-in scheme
        // gets default type 0 and a user's scheme -1.
        dlg.m_nSchemeID = SCHEME;
        dlg.m_nDefaultType = bBuiltIn ? 0 : -1;
        dlg.SetSchemeName(sName);
        // act must end the dialog, as DoModal blocks until it closes; Acted then proves that the
        // window appeared and act ran.
        WhenShown shown(EDIT_TITLE, act);
        const INT_PTR nResult = dlg.DoModal();
        EXPECT_TRUE(shown.Acted());
        return nResult;
    }

    // The user picks entry nIndex of a row's list.
    static void Choose(CSchemePage& page, int nRow, int nIndex) {
        // Setting the selection alone does not notify the page, so the test follows it with the
        // selection-change command that a user's pick produces, with 4800 plus the row number as
        // identifier and the combo's window as sender; the page then recomputes its values and
        // bars.
        ui::ComboBox& combo = *page.m_pRows[static_cast<std::size_t>(nRow)].pCombo;
        combo.SetCurSel(nIndex);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(4800 + nRow), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo.GetSafeHwnd()));
    }
};

TEST_F(SchemeEditDlgTest, ARowShowsTheOptionOfTheSchemesValueAndItsLevelFillsTheBars) {
    ProcessorOptions(10, 20, 30);
    OneEffectOfTheProcessor(3);
    // Side 0 is the battery side that m_pageDC shows; the stored 20 is expected to select option 1
    // of 10, 20 and 30.
    SetSchemeVariable(SCHEME, 0, "CpuSpeed", 20);
    CSchemeEditDlg dlg;
    Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        ui::ComboBox& cpu = *dlg.m_pageDC.m_pRows[ROW_CPU].pCombo;
        EXPECT_EQ(cpu.GetCount(), 3);
        EXPECT_EQ(cpu.GetCurSel(), 1);
        EXPECT_EQ(cpu.GetWindowText(), LoadResString(IDS_CPU_FIRST + 1));
        // Level 2 of 3 with weight 3: 6 of 9.
        EXPECT_EQ(dlg.m_pageDC.m_pEffectBars[0]->m_nPercent, 66);
        // The mains page is not created until its tab is opened, and control 2055 is hidden for a
        // user's scheme; the hibernate test expects it visible for a built-in one.
        EXPECT_EQ(dlg.m_pageAC.m_bACCreated, 0);
        EXPECT_EQ(dlg.GetDlgItem(2055)->IsWindowVisible(), FALSE);
        // Below the six option rows; two devices to a line leave the installed names too
        // little room, so each takes a line: Wifi, LANStatus, 3G.
        // clang-format off
        const struct { int nRow; POINT at; } devices[] = {
            {6, {12, 196}}, {7, {12, 226}}, {8, {12, 256}},
        };
        // clang-format on
        for (const auto& d : devices) {
            SCOPED_TRACE(d.nRow);
            RECT rc;
            // The check boxes are expected 30 pixels apart at x 12, in the page's client
            // coordinates after the conversion below.
            dlg.m_pageDC.m_pRows[static_cast<std::size_t>(d.nRow)].pCheck->GetWindowRect(&rc);
            POINT at{rc.left, rc.top};
            dlg.m_pageDC.ScreenToClient(&at);
            EXPECT_EQ(at.x, d.at.x);
            EXPECT_EQ(at.y, d.at.y);
        }
        TakePicture(hWnd, "scheme-edit-battery");
        // Opening the second tab creates the mains page; button 2031, which opens the icon picker
        // on the battery page, is expected hidden there.
        EXPECT_TRUE(dlg.m_sheet.SetActivePage(1));
        EXPECT_EQ(dlg.m_pageAC.m_bACCreated, 1);
        EXPECT_FALSE(dlg.m_pageAC.GetDlgItem(2031)->IsWindowVisible());
        TakePicture(hWnd, "scheme-edit-mains");
        ClickButton(hWnd, IDCANCEL);
    });
}

// The expected percent is the level times the weight over three levels times the weight,
// truncated, and counted from the other end for a negative weight: weight 2 gives 2 of 6 = 33, 4
// of 6 = 66 and 6 of 6 = 100, weight -2 gives 100, 66 and 33.
TEST_F(SchemeEditDlgTest, BarsRiseWithTheLevelForAPositiveWeightAndFallForANegativeOne) {
    ProcessorOptions(10, 20, 30);
    // clang-format off
    const struct { int nWeight; int nPercents[3]; } cases[] = {
        { 2, {33, 66, 100}},
        {-2, {100, 66, 33}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nWeight);
        // Installed before the dialog is created, so each case's dialog reads its own weight.
        OneEffectOfTheProcessor(c.nWeight);
        CSchemeEditDlg dlg;
        Run(dlg, false, L"Lessons", [&](HWND hWnd) {
            for (int nLevel = 1; nLevel <= 3; ++nLevel) {
                // Levels count from 1 and combo entries from 0, so level n is entry n - 1.
                Choose(dlg.m_pageDC, ROW_CPU, nLevel - 1);
                EXPECT_EQ(dlg.m_pageDC.m_pEffectBars[0]->m_nPercent, c.nPercents[nLevel - 1])
                    << "level " << nLevel;
            }
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

TEST_F(SchemeEditDlgTest, HibernationAfterTheStandbyTimeOnlyUntilTheDefaultsAreRestored) {
    // Ten items, the last HibernateTimeOut and not a device, so it becomes row 9.
    SetInstalledValue(L"PavlibCfg.ini", L"SchemeItemList", L"ItemNum", L"10");
    SetInstalledValue(L"PavlibCfg.ini", L"SchemeItemList", L"Item9", L"HibernateTimeOut");
    SetInstalledValue(L"PavlibCfg.ini", L"SchemeItemList", L"IfDevice9", L"0");
    // Standby option 0 and the scheme's battery standby are both 20, the time the hibernate
    // options are held against.
    SetInstalledValue(L"PowerSetting.ini", L"StandbyTimeOut", L"ValueOption0", L"20");
    const wchar_t* szOptions[] = {L"0", L"10", L"20", L"60"};
    SetInstalledValue(L"PowerSetting.ini", L"HibernateTimeOut", L"OptionNumber", L"4");
    for (int j = 0; j < 4; ++j)
        SetInstalledValue(L"PowerSetting.ini", L"HibernateTimeOut",
                          (L"ValueOption" + std::to_wstring(j)).c_str(), szOptions[j]);
    SetSchemeVariable(SCHEME, 0, "StandbyTimeOut", 20);
    const PWRSCHEMEREC before = Read();

    CSchemeEditDlg dlg;
    const INT_PTR nResult = Run(dlg, true, LoadResString(413), [&](HWND hWnd) {
        EXPECT_EQ(dlg.m_nDefaultType, 0);
        ASSERT_EQ(dlg.m_pageDC.m_pRows[ROW_HIBERNATE].sItemName, L"HibernateTimeOut");
        ui::ComboBox& hibernate = *dlg.m_pageDC.m_pRows[ROW_HIBERNATE].pCombo;
        // Of 0, 10, 20 and 60 only 0 and 60 are offered while standby is 20: options not after the
        // standby time are dropped, zero is kept, so the list holds options 0 and 3.
        ASSERT_EQ(hibernate.GetCount(), 2);
        EXPECT_EQ(hibernate.GetLBText(0), LoadResString(IDS_HIBERNATE_FIRST));
        EXPECT_EQ(hibernate.GetLBText(1), LoadResString(IDS_HIBERNATE_FIRST + 3));
        EXPECT_TRUE(dlg.GetDlgItem(2055)->IsWindowVisible());

        // Armed before the click because the confirmation appears during it; OK lets the restore
        // go on.
        WhenShown confirm(CONFIRM_TITLE, [](HWND hConfirm) { ClickButton(hConfirm, IDOK); });
        ClickButton(hWnd, 2055);
        EXPECT_TRUE(confirm.Acted());
        // After the restore all four options are offered again, so the standby filter lasts only
        // until then.
        EXPECT_EQ(hibernate.GetCount(), 4);
        // Classroom on battery: option 0 of the processor speed, icon 1.
        EXPECT_EQ(dlg.m_pageDC.m_pRows[ROW_CPU].pCombo->GetCurSel(), 0);
        EXPECT_EQ(dlg.m_pageDC.m_nIconNum, 1);
        EXPECT_EQ(dlg.m_nIconNum, 1);
        // Only the open tab is reset.
        EXPECT_EQ(dlg.m_pageAC.m_bACCreated, 0);
        EXPECT_EQ(dlg.m_pageAC.m_bDefaultsPending, 0);
        // Pending paints are handled so that the picture shows the restored rows.
        ui::PumpPendingMessages();
        TakePicture(hWnd, "scheme-edit-defaults");
        ClickButton(hWnd, IDCANCEL);
    });
    // Cancel discards the restored defaults: the battery values and icon 5 are expected as they
    // were before the dialog opened.
    EXPECT_EQ(nResult, IDCANCEL);
    const PWRSCHEMEREC after = Read();
    EXPECT_THAT(after.DC, ::testing::ElementsAreArray(before.DC));
    EXPECT_EQ(GetSchemeIconNum(SCHEME), 5);
}

TEST_F(SchemeEditDlgTest, OkWithoutTheMainsTabSendsTheMainsValuesAsTheyWereRead) {
    // Mains values are stored on side 1 before the dialog opens, so the test can see that OK
    // writes them back as read although the mains page is never created.
    SetSchemeVariable(SCHEME, 1, "CpuSpeed", 75);
    SetSchemeVariable(SCHEME, 1, "BacklightLevel", 6);
    SetSchemeVariable(SCHEME, 0, "CpuSpeed", 50);
    const PWRSCHEMEREC before = Read();
    CSchemeEditDlg dlg;
    const INT_PTR nResult = Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        // The fourth option: 100 %.
        Choose(dlg.m_pageDC, ROW_CPU, 3);
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(nResult, IDOK);
    const PWRSCHEMEREC after = Read();
    EXPECT_THAT(after.AC, ::testing::ElementsAreArray(before.AC));
    EXPECT_EQ(after.DC[PM_ITEM_CPU_SPEED], 100);
    // Every battery item but the processor speed must keep its stored value.
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        SCOPED_TRACE(i);
        if (i != PM_ITEM_CPU_SPEED) {
            EXPECT_EQ(after.DC[i], before.DC[i]);
        }
    }
}

TEST_F(SchemeEditDlgTest, OkWithoutChangesLeavesTheSchemeByteForByte) {
    // Zero-filled so that padding bytes compare equal under memcmp; this call reports success as
    // 0, where CSchemeEx reports 1.
    PM_Power_Scheme_Data_ALL before = {};
    ASSERT_EQ(Mirel_GetPwrVariableAll(&before, SCHEME), 0);
    std::wstring sStore;
    // The store is located as the service sees it, since the service owns that file.
    AsService([&] {
        CPavlibProfile store;
        ASSERT_EQ(store.Initialize(L"PowerSchemes.ini", nullptr, 0), 1);
        sStore = store.GetFullPath();
    });
    CPavlibProfile profile;
    ASSERT_EQ(profile.Initialize(L"PavrelProfile.ini", nullptr, 0), 1);
    const std::string sStoreBefore = Bytes(sStore);
    const std::string sProfileBefore = Bytes(profile.GetFullPath());
    ASSERT_FALSE(sStoreBefore.empty());

    CSchemeEditDlg dlg;
    const INT_PTR nResult = Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        // Both pages exist before OK, so both sides pass through the save.
        EXPECT_TRUE(dlg.m_sheet.SetActivePage(1));
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(nResult, IDOK);
    PM_Power_Scheme_Data_ALL after = {};
    ASSERT_EQ(Mirel_GetPwrVariableAll(&after, SCHEME), 0);
    // The raw record, the store file and the profile file must all match byte for byte, so an OK
    // without changes writes nothing different.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(Bytes(sStore), sStoreBefore);
    EXPECT_EQ(Bytes(profile.GetFullPath()), sProfileBefore);
}

TEST_F(SchemeEditDlgTest, TheIconPickersChoiceReachesTheScheme) {
    CSchemeEditDlg dlg;
    const INT_PTR nResult = Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        WhenShown picker(PICKER_TITLE, [&](HWND hPicker) {
            // A failed cast stops this lambda before the pointer is used.
            auto* pPicker = dynamic_cast<CChangeIconDlg*>(ui::Window::FromHandle(hPicker));
            ASSERT_NE(pPicker, nullptr);
            // The page's icon is the one chosen when the picker opens.
            EXPECT_EQ(pPicker->m_pIconList->m_nSelected, 5);
            QListWidget* pList = nullptr;
            // The icon list is a Qt list widget inside the visible top-level window carrying the
            // picker's title; a later match replaces an earlier one.
            for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                if (pWidget->isVisible() &&
                    pWidget->windowTitle() == QString::fromWCharArray(PICKER_TITLE))
                    pList = pWidget->findChild<QListWidget*>();
            }
            ASSERT_NE(pList, nullptr);
            // The click goes to the viewport at the centre of item 2's rectangle, where a user's
            // click on that icon lands.
            QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier,
                              pList->visualItemRect(pList->item(2)).center());
            // The click's effects are processed before the selection is read.
            ui::PumpPendingMessages();
            EXPECT_EQ(pPicker->m_pIconList->m_nSelected, 2);
            TakePicture(hPicker, "change-icon");
            ClickButton(hPicker, IDOK);
        });
        ClickButton(dlg.m_pageDC.GetSafeHwnd(), 2031);
        EXPECT_TRUE(picker.Acted());
        // Page and dialog both hold the choice before OK; after OK the profile holds it too.
        EXPECT_EQ(dlg.m_pageDC.m_nIconNum, 2);
        EXPECT_EQ(dlg.m_nIconNum, 2);
        ui::PumpPendingMessages();
        TakePicture(hWnd, "scheme-edit-icon");
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(GetSchemeIconNum(SCHEME), 2);
}

TEST_F(SchemeEditDlgTest, ARussianLayoutWidensTheOptionListsAndAKoreanOneNamesTheDeviceFirst) {
    const std::wstring sDevice = LoadResString(620);
    const std::wstring sTurnOn = LoadResString(435);
    // clang-format off
    const struct { const wchar_t* szLocale; int nWidth; std::wstring sWifi; } cases[] = {
        {L"00000409", 146, sTurnOn + sDevice},
        {L"00000419", 150, sTurnOn + sDevice},
        {L"00000412", 146, sDevice + L" " + sTurnOn},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToAnsi(c.szLocale));
        // The locale is written before the dialog is created; the Russian case widens the
        // processor list from 146 to 150, and only the Korean case puts the device first, joined
        // by a space.
        SetUserString(L"Control Panel\\International", L"Locale", c.szLocale);
        CSchemeEditDlg dlg;
        Run(dlg, false, L"Lessons", [&](HWND hWnd) {
            RECT rc;
            dlg.m_pageDC.m_pRows[ROW_CPU].pCombo->GetWindowRect(&rc);
            EXPECT_EQ(rc.right - rc.left, c.nWidth);
            EXPECT_EQ(dlg.m_pageDC.m_pRows[ROW_WIFI].pCheck->GetWindowText(), c.sWifi);
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

}  // namespace

namespace {

TEST_F(SchemeEditDlgTest, ASchemeThatCannotBeReadIsNeverSavedOver) {
    CSchemeEditDlg dlg;
    Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        // The service goes away while the dialog is open: OK cannot read the scheme.
        Mirel_SetAbortHandler(nullptr);
        m_host.reset();
        ClickButton(hWnd, IDOK);
    });
    // OK logs that the read failed and nothing was saved, and never logs an edit attempt.
    EXPECT_THAT(ReadLog(), ::testing::HasSubstr("Read power scheme 0 Failed, nothing saved."));
    EXPECT_THAT(ReadLog(), ::testing::Not(::testing::HasSubstr("Edit power scheme Failed")));
}

TEST_F(SchemeEditDlgTest, AnIconNumberBeyondTheOfferedIconsIsNoneOfThemAndStaysWithoutAChoice) {
    PutProfileInt(L"PavrelProfile.ini", L"Scheme0", L"IconNum", 12);
    CSchemeEditDlg dlg;
    Run(dlg, false, L"Lessons", [&](HWND hWnd) {
        WhenShown picker(PICKER_TITLE, [&](HWND hPicker) {
            auto* pPicker = dynamic_cast<CChangeIconDlg*>(ui::Window::FromHandle(hPicker));
            ASSERT_NE(pPicker, nullptr);
            // An icon number the picker does not offer selects no entry.
            EXPECT_EQ(pPicker->m_pIconList->m_nSelected, -1);
            ClickButton(hPicker, IDOK);
        });
        // The picker's command, as a menu or accelerator gives it.
        dlg.m_pageDC.SendMessage(WM_COMMAND, 8000, 0);
        EXPECT_TRUE(picker.Acted());
        // OK in the picker with nothing chosen leaves the dialog's icon at 12.
        EXPECT_EQ(dlg.m_nIconNum, 12);
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeEditDlgTest, TheNameRowHasItsPlacesInEachEdition) {
    // clang-format off
    const struct { int bRTL; RECT rcLabel; RECT rcEdit; } cases[] = {
        {0, {20, 15, 90, 45}, {90, 13, 290, 33}},
        {1, {20, 15, 85, 35}, {115, 13, 295, 33}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bRTL);
        // Set before the dialog is created; the right-to-left edition moves the name field from
        // 90..290 to 115..295 and gives the label another size.
        g_bRTLEdition = c.bRTL;
        CSchemeEditDlg dlg;
        Run(dlg, false, L"Lessons", [&](HWND hWnd) {
            const auto place = [&](ui::Window& control) {
                RECT rc;
                control.GetWindowRect(&rc);
                // A RECT holds left, top, right, bottom, so its two halves are each a POINT
                // converted in place.
                dlg.ScreenToClient(reinterpret_cast<POINT*>(&rc.left));
                dlg.ScreenToClient(reinterpret_cast<POINT*>(&rc.right));
                return std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom};
            };
            const RECT& l = c.rcLabel;
            const RECT& e = c.rcEdit;
            EXPECT_EQ(place(dlg.m_nameLabel),
                      (std::vector<LONG>{l.left, l.top, l.right, l.bottom}));
            EXPECT_EQ(place(dlg.m_nameEdit), (std::vector<LONG>{e.left, e.top, e.right, e.bottom}));
            EXPECT_EQ(dlg.m_nameEdit.GetWindowText(), L"Lessons");
            EXPECT_FALSE(dlg.m_nameEdit.IsWindowEnabled());
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

// The pages in a wizard, hosted by a dialog that only supplies the scheme model.
TEST_F(SchemeEditDlgTest, WizardPagesShowTheDefaultsUnderTheirHeaderBandAndFinishAsksTheSheet) {
    // The host supplies only the scheme model; Init runs before the pages are set up with it.
    CFrameDlg host(0);
    host.Init();
    ui::PropertySheet wizard(L"sheet");
    CSchemePage pageDC;
    CSchemePage pageAC;
    pageDC.Construct(104, 104, 104);
    pageAC.Construct(104, 105, 105);
    // Page 0 is the battery side and page 1 the mains side, both in wizard mode.
    pageDC.Setup(0, SCHEME_PAGE_WIZARD, 0, -1, &host);
    pageAC.Setup(1, SCHEME_PAGE_WIZARD, 0, -1, &host);
    wizard.AddPage(&pageDC);
    wizard.AddPage(&pageAC);
    wizard.SetWizardMode();
    int nCreate = 0;
    // The handler counts creation requests so the test can check that Finish sends exactly one.
    wizard.OnMessage(WM_CREATESCHEME, [&](WPARAM, LPARAM) -> LRESULT {
        ++nCreate;
        return 0;
    });
    WhenShown shown(L"sheet", [&](HWND hWnd) {
        // Class defaults, every option offered: the processor's first, the backlight's sixth.
        EXPECT_EQ(pageDC.m_pRows[ROW_CPU].pCombo->GetCount(), 4);
        EXPECT_EQ(pageDC.m_pRows[ROW_CPU].pCombo->GetCurSel(), 0);
        EXPECT_EQ(pageDC.m_pRows[1].pCombo->GetCurSel(), 5);
        EXPECT_FALSE(pageDC.GetDlgItem(2031)->IsWindowVisible());
        // The mains page has no window until Next is pressed.
        EXPECT_EQ(pageAC.GetSafeHwnd(), nullptr);
        TakePicture(hWnd, "scheme-page-wizard-battery");
        EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
        ui::PumpPendingMessages();
        EXPECT_EQ(wizard.GetDlgItem(ID_WIZFINISH)->GetWindowText(), LoadResString(402));
        TakePicture(hWnd, "scheme-page-wizard-mains");
        EXPECT_TRUE(wizard.PressButton(PSBTN_FINISH));
    });
    // Finish ends the modal wizard with ID_WIZFINISH.
    EXPECT_EQ(wizard.DoModal(), ID_WIZFINISH);
    EXPECT_TRUE(shown.Acted());
    EXPECT_EQ(nCreate, 1);
}

}  // namespace
