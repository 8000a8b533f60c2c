// The scheme main dialog on a machine with a service host: what it shows of the chosen scheme,
// which buttons the choice allows, New at the limit, deleting, applying, a second request to
// open it, and the tool tips of its picture buttons.

#include <gmock/gmock.h>

#include "DummyDlg.h"
#include "PavraGlobals.h"
#include "SchemeEditDlg.h"
#include "SchemeMainDlg.h"
#include "TrayDialogSupport.h"
#include "TrayDialogs.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"
#include "scheme_service_process.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SchemeMainDlgTest, process);
PAVREL_SUITE_LABELS(SchemeMainDlgVistaTest, process);
PAVREL_SUITE_LABELS(ToolTipTextTest, unit);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::IDS_CPU_FIRST;
using pavra_test::MAIN_TITLE;
using pavra_test::MessageAnswerer;
using pavra_test::Res;
using pavra_test::ROW_CPU;
using pavra_test::TakePicture;
using pavra_test::TraySchemeServiceTest;
using pavra_test::WhenShown;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The dialog shares its title with every message it shows; under test it is renamed once open,
// so that the messages can be told from it.
constexpr wchar_t RENAMED[] = L"Scheme main dialog under test";
// Row of GLIMR in the installed item list; the active-scheme test expects "-" there on mains
// power.
constexpr int ROW_GLIMR = 3;

// One entry of the user's list; Show writes bDefault to the profile as both IfDefault and IconNum.
struct ShownScheme {
    int nId;
    const wchar_t* szName;
    int bDefault;
};

class SchemeMainDlgTest : public TraySchemeServiceTest {
  protected:
    using TraySchemeServiceTest::TraySchemeServiceTest;

    void SetUp() override {
        TraySchemeServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // Connects before any dialog opens. Power status 1, a limit of 15 schemes and 32-character
        // names are what the dialogs read; m_nActive is the active scheme the service reports, and
        // ShowClassroom numbers its schemes from it.
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        g_nPowerStatus = 1;
        g_nMaxSchemeNum = 15;
        g_nMaxNameLen = 32;
        SetDevShowFlag(0);
        m_nActive = CSchemeEx().GetActivePwrScheme();
    }
    void TearDown() override {
        // Reset here because tests change the power status and the limit.
        g_nPowerStatus = 0;
        g_nMaxSchemeNum = 15;
        TraySchemeServiceTest::TearDown();
    }

    // The user's list and the profile's flags, as the service and the tray keep them.
    void Show(const std::vector<ShownScheme>& schemes, int nHidden = -1) {
        std::vector<std::pair<int, std::wstring>> list;
        for (const ShownScheme& s : schemes) {
            list.emplace_back(s.nId, s.szName);
            const std::wstring sSection = L"Scheme" + std::to_wstring(s.nId);
            PutProfileInt(L"PavrelProfile.ini", sSection.c_str(), L"IfShow", 1);
            PutProfileInt(L"PavrelProfile.ini", sSection.c_str(), L"IfDefault", s.bDefault);
            PutProfileInt(L"PavrelProfile.ini", sSection.c_str(), L"IconNum", s.bDefault);
        }
        // A hidden scheme goes into the user's list after the shown ones, with IfShow 0 in the
        // profile.
        if (nHidden >= 0) {
            list.emplace_back(nHidden, L"Hidden");
            PutProfileInt(L"PavrelProfile.ini", (L"Scheme" + std::to_wstring(nHidden)).c_str(),
                          L"IfShow", 0);
        }
        WriteUserList(list);
    }
    // The three built-in schemes, the first of them the active one, and a user scheme.
    void ShowClassroom() {
        // The first three are flagged as defaults and the fourth is a user's; their IDs follow the
        // active one.
        Show({{m_nActive, L"Classroom", 1},
              {m_nActive + 1, L"Maximum", 1},
              {m_nActive + 2, L"Reader", 1},
              {m_nActive + 3, L"Lessons", 0}});
    }
    // A scheme that the service made, so that it can be deleted.
    int AddScheme(const wchar_t* szName) {
        // The service makes the scheme from m_nActive's values and answers its new ID.
        PWRSCHEMEREC rec = pavra_test::SchemeToAdd(szName, m_nActive);
        return CSchemeEx().AddPwrSchemeAll(rec);
    }

    INT_PTR Run(CSchemeMainDlg& dlg, const std::function<void(HWND)>& act) {
        WhenShown shown(MAIN_TITLE, [&](HWND hWnd) {
            SetWindowTextW(hWnd, RENAMED);
            act(hWnd);
        });
        const INT_PTR nResult = dlg.DoModal();
        EXPECT_TRUE(shown.Acted());
        return nResult;
    }

    static void Choose(CSchemeMainDlg& dlg, const std::wstring& sName) {
        // A name not in the list fails the assertion and leaves the selection alone. Setting the
        // selection does not notify the dialog, so the selection-change command of control 2001
        // follows, which updates m_nSchemeID and the buttons.
        const int nIndex = dlg.m_cbScheme.FindStringExact(-1, sName);
        ASSERT_GE(nIndex, 0) << WideToAnsi(sName.c_str());
        dlg.m_cbScheme.SetCurSel(nIndex);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(2001, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dlg.m_cbScheme.GetSafeHwnd()));
    }
    static bool Enabled(HWND hDialog, int nId) {
        // IsWindowEnabled returns a BOOL, so it is compared with FALSE.
        return IsWindowEnabled(GetDlgItem(hDialog, nId)) != FALSE;
    }

    int m_nActive = 0;
};

TEST_F(SchemeMainDlgTest, TheActiveSchemeShowsWithItsValuesAndBars) {
    ShowClassroom();
    SetInstalledValue(L"PavraEffects.ini", L"NormalSettings", L"Number", L"1");
    SetInstalledValue(L"PavraEffects.ini", L"Effect0", L"ResID", L"631");
    SetInstalledValue(L"PavraEffects.ini", L"Effect0", L"Number", L"1");
    SetInstalledValue(L"PavraEffects.ini", L"Effect0", L"OptionDesc0", L"CpuSpeed");
    SetInstalledValue(L"PavraEffects.ini", L"Effect0", L"OptionVal0", L"3");
    const wchar_t* szOptions[] = {L"10", L"20", L"30"};
    SetInstalledValue(L"PowerSetting.ini", L"CpuSpeed", L"OptionNumber", L"3");
    for (int k = 0; k < 3; ++k)
        SetInstalledValue(L"PowerSetting.ini", L"CpuSpeed",
                          (L"ValueOption" + std::to_wstring(k)).c_str(), szOptions[k]);
    // Battery 20 is option 1 and mains 30 option 2 of 10, 20 and 30.
    SetSchemeVariable(m_nActive, 0, "CpuSpeed", 20);
    SetSchemeVariable(m_nActive, 1, "CpuSpeed", 30);

    CSchemeMainDlg dlg;
    const INT_PTR nResult = Run(dlg, [&](HWND hWnd) {
        EXPECT_EQ(dlg.m_nSchemeID, m_nActive);
        EXPECT_EQ(dlg.m_cbScheme.GetCount(), 4);
        EXPECT_EQ(dlg.m_cbScheme.GetWindowText(), L"Classroom");
        // Option 2 of 3 on battery: its text, and level 2 of 3 with weight 3 in the bar.
        EXPECT_EQ(dlg.m_pValuesDC[ROW_CPU]->GetText(), Res(IDS_CPU_FIRST + 1));
        // Level 3 of 3 on mains gives 9 of 9 = 100 below.
        EXPECT_EQ(dlg.m_pEffectBarsDC[0]->m_nPercent, 66);
        EXPECT_EQ(dlg.m_pValuesAC[ROW_CPU]->GetText(), Res(IDS_CPU_FIRST + 2));
        EXPECT_EQ(dlg.m_pEffectBarsAC[0]->m_nPercent, 100);
        // The display power saving is never offered on mains power.
        EXPECT_EQ(dlg.m_pValuesAC[ROW_GLIMR]->GetText(), L"-");
        RECT rc;
        GetClientRect(hWnd, &rc);
        // The height adds fixed bands to 20 pixels per item plus 44, so it grows with the
        // installed item count.
        EXPECT_EQ(dlg.m_nHeight, 60 + 30 + (20 + 30) + (20 * dlg.m_nItemCount + 44) + 72);
        EXPECT_EQ(dlg.m_nWidth, 566);
        const RECT rcWork = GetWorkAreaOrZero();
        RECT rcWindow;
        GetWindowRect(hWnd, &rcWindow);
        // Centred: the work area's midpoint less half of 566, i.e. 283.
        EXPECT_EQ(rcWindow.left, (rcWork.left + rcWork.right) / 2 - 566 / 2);
        TakePicture(hWnd, "scheme-main");
        ClickButton(hWnd, IDCANCEL);
    });
    EXPECT_EQ(nResult, IDCANCEL);
}

// The schemes of the tray's first run carry every value: each row that a power source offers shows
// the option that the installation names as that scheme's default, the display power saving (one
// value for both sources, offered on battery only) included.
TEST_F(SchemeMainDlgTest, TheBuiltInSchemesShowTheirDefaultOptionInEveryOfferedRow) {
    {
        // The first-run setup object lives in its own scope and is gone before the main dialog
        // opens.
        CDummyDlg start;
        ASSERT_EQ(start.InitCfgFile(), 1);
    }
    g_nPowerStatus = 1;
    SetDevShowFlag(0);
    // clang-format off
    const struct { UINT nName; const wchar_t* szAC; const wchar_t* szDC; } schemes[] = {
        {413, L"ClassDefaultAC",   L"ClassDefaultDC"},
        {414, L"MaxDefaultAC",     L"MaxDefaultDC"},
        {415, L"EReaderDefaultAC", L"EReaderDefaultDC"},
    };
    // clang-format on
    const auto setting = [](const std::wstring& sItem, const wchar_t* szKey) {
        // Reads an integer of the installed PowerSetting.ini for one item and key.
        return GetCfgInt(0, L"PowerSetting.ini", sItem.c_str(), szKey);
    };
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        // The first run creates the three built-in schemes only.
        ASSERT_EQ(dlg.m_cbScheme.GetCount(), 3);
        for (const auto& scheme : schemes) {
            SCOPED_TRACE(WideToAnsi(Res(scheme.nName).c_str()));
            Choose(dlg, Res(scheme.nName));
            for (std::size_t j = 0; j < dlg.m_pItemNames.size(); ++j) {
                const std::wstring& sItem = dlg.m_pItemNames[j];
                SCOPED_TRACE(WideToAnsi(sItem.c_str()));
                // The expected text is the item's OptIDStart plus the side's default index: a
                // start of S and a default of 2 give resource S + 2.
                const int nFirst = setting(sItem, L"OptIDStart");
                const std::wstring sOnBattery = dlg.m_pValuesDC[j]->GetText();
                const std::wstring sPluggedIn = dlg.m_pValuesAC[j]->GetText();
                EXPECT_EQ(sOnBattery, Res(static_cast<UINT>(nFirst + setting(sItem, scheme.szDC))));
                if (sItem == L"GLIMR")
                    EXPECT_EQ(sPluggedIn, L"-");
                else
                    EXPECT_EQ(sPluggedIn,
                              Res(static_cast<UINT>(nFirst + setting(sItem, scheme.szAC))));
            }
        }
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, TheEffectOfTheBatteryLifeShowsATextWhenPluggedIn) {
    ShowClassroom();
    SetInstalledValue(L"PavraEffects.ini", L"NormalSettings", L"Number", L"1");
    SetInstalledValue(L"PavraEffects.ini", L"Effect0", L"ResID", L"145");
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        // With one effect installed, its mains side shows resource 130 as text and no bar, while
        // the battery side shows a bar.
        ASSERT_EQ(dlg.m_nEffectCount, 1);
        EXPECT_EQ(dlg.m_pEffectBarsAC[0]->m_bShowBar, 0);
        EXPECT_EQ(dlg.m_pEffectBarsAC[0]->m_strText, Res(130));
        EXPECT_EQ(dlg.m_pEffectBarsDC[0]->m_bShowBar, 1);
        TakePicture(hWnd, "scheme-main-battery-life");
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, TheChoiceDecidesWhichButtonsActOnIt) {
    ShowClassroom();
    // clang-format off
    const struct { const wchar_t* szName; bool bEdit; bool bDelete; bool bApply; } cases[] = {
        {L"Maximum",   true,  false, true},
        {L"Lessons",   true,  true,  true},
        {L"Classroom", false, false, false},
    };
    // clang-format on
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        for (const auto& c : cases) {
            SCOPED_TRACE(WideToAnsi(c.szName));
            Choose(dlg, c.szName);
            // Maximum allows Edit and Apply but not Delete, Lessons all three, and the active
            // Classroom none; OK stays enabled throughout.
            EXPECT_EQ(Enabled(hWnd, 2003), c.bEdit);
            EXPECT_EQ(Enabled(hWnd, 2004), c.bDelete);
            EXPECT_EQ(Enabled(hWnd, 2005), c.bApply);
            EXPECT_TRUE(Enabled(hWnd, IDOK));
            // m_bActiveSelected is 1 only while the active scheme is chosen.
            EXPECT_EQ(dlg.m_bActiveSelected, c.bApply ? 0 : 1);
        }
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, TheSchemeRowsButtonsHaveTheirPlacesPerLanguage) {
    ShowClassroom();
    // clang-format off
    const struct { const wchar_t* szLocale; LONG xEdit, wEdit, xDelete, wDelete, xNew, wNew; } cases[] = {
        {L"00000409", 310, 77, 389, 77, 472, 70},
        {L"00000412", 310, 71, 383, 71, 460, 82},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.szLocale));
        // The locale is written before the dialog is created. Delete starts 2 pixels after Edit
        // and New 6 after Delete: 310 + 77 + 2 = 389 and 389 + 77 + 6 = 472 in English, 383 and
        // 460 with the narrower Korean buttons.
        SetUserString(L"Control Panel\\International", L"Locale", c.szLocale);
        CSchemeMainDlg dlg;
        Run(dlg, [&](HWND hWnd) {
            const struct {
                int nId;
                LONG x;
                LONG w;
                std::wstring sText;
            } buttons[] = {
                {2003, c.xEdit, c.wEdit, Res(469) + L"..."},
                {2004, c.xDelete, c.wDelete, Res(471)},
                {2002, c.xNew, c.wNew, Res(470) + L"..."},
            };
            for (const auto& b : buttons) {
                SCOPED_TRACE(b.nId);
                RECT rc;
                GetWindowRect(GetDlgItem(hWnd, b.nId), &rc);
                POINT at{rc.left, rc.top};
                ScreenToClient(hWnd, &at);
                EXPECT_EQ(at.x, b.x);
                // Every button's top is the caption height plus 3.
                EXPECT_EQ(at.y, dlg.m_nCaptionHeight + 3);
                EXPECT_EQ(rc.right - rc.left, b.w);
                EXPECT_EQ(dlg.GetDlgItem(b.nId)->GetWindowText(), b.sText);
            }
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

TEST_F(SchemeMainDlgTest, EditOpensTheChosenSchemeUnderItsName) {
    ShowClassroom();
    // clang-format off
    const struct { const wchar_t* szName; int nDefaultType; } cases[] = {
        {L"Lessons", -1},
        {L"Maximum", -1},  // a built-in scheme under a name of its own is edited as a user's
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.szName));
        CSchemeMainDlg dlg;
        Run(dlg, [&](HWND hWnd) {
            Choose(dlg, c.szName);
            // Read after Choose, so it is the ID the edit dialog must receive.
            const int nChosen = dlg.m_nSchemeID;
            WhenShown edit(L"Edit Power Scheme", [&](HWND hEdit) {
                auto* pEdit = dynamic_cast<CSchemeEditDlg*>(ui::Window::FromHandle(hEdit));
                ASSERT_NE(pEdit, nullptr);
                EXPECT_EQ(pEdit->m_nSchemeID, nChosen);
                EXPECT_EQ(pEdit->m_nDefaultType, c.nDefaultType);
                EXPECT_EQ(pEdit->m_nameEdit.GetWindowText(), c.szName);
                ClickButton(hEdit, IDCANCEL);
            });
            ClickButton(hWnd, 2003);
            EXPECT_TRUE(edit.Acted());
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

TEST_F(SchemeMainDlgTest, TwoSchemesOfOneNameSelectTheLaterOne) {
    Show({{m_nActive, L"Classroom", 1}, {m_nActive + 1, L"Twin", 0}, {m_nActive + 2, L"Twin", 0}});
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        Choose(dlg, L"Twin");
        // Both entries read "Twin"; the chosen ID is expected to be the later scheme's, m_nActive
        // + 2.
        EXPECT_EQ(dlg.m_nSchemeID, m_nActive + 2);
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, NewIsRefusedOnceTheShownSchemesReachTheLimit) {
    // clang-format off
    const struct { int nLimit; int nShown; bool bRefused; } cases[] = {
        {15, 15, true},
        {15, 14, false},  // a hidden scheme does not count
        {0,  1,  true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nLimit << " / " << c.nShown);
        std::vector<ShownScheme> schemes;
        // The first scheme is the active Classroom; the rest are named "Scheme i" from names,
        // which outlives the c_str pointers until Show has used them.
        for (int i = 0; i < c.nShown; ++i)
            schemes.push_back({m_nActive + i, i == 0 ? L"Classroom" : L"", i == 0 ? 1 : 0});
        std::vector<std::wstring> names(static_cast<std::size_t>(c.nShown));
        for (int i = 1; i < c.nShown; ++i) {
            names[static_cast<std::size_t>(i)] = L"Scheme " + std::to_wstring(i);
            schemes[static_cast<std::size_t>(i)].szName =
                names[static_cast<std::size_t>(i)].c_str();
        }
        // The hidden scheme at m_nActive + 20 is added in each case and must not count.
        Show(schemes, m_nActive + 20);
        // The limit is set after Show, so it does not depend on the profile writes.
        g_nMaxSchemeNum = c.nLimit;
        CSchemeMainDlg dlg;
        Run(dlg, [&](HWND hWnd) {
            MessageAnswerer messages(MAIN_TITLE);
            WhenShown wizard(L"New Power Scheme",
                             [](HWND hWizard) { ClickButton(hWizard, IDCANCEL); });
            ClickButton(hWnd, 2002);
            // The wizard opens only when New is allowed; a refusal shows message 422 instead.
            EXPECT_EQ(wizard.Acted(), !c.bRefused);
            if (c.bRefused) {
                EXPECT_THAT(messages.Texts(), ElementsAre(Res(422)));
            } else {
                EXPECT_TRUE(messages.Texts().empty());
            }
            ClickButton(hWnd, IDCANCEL);
        });
    }
}

TEST_F(SchemeMainDlgTest, NothingIsDeletedWhileThePowerOptionsWindowIsOpen) {
    const int nId = AddScheme(L"Evening");
    ASSERT_GT(nId, 0);
    // A top-level popup with the Power Options title is open while Delete is pressed; message 491
    // is shown and the scheme stays.
    HWND hOptions = CreateWindowExW(0, L"PowerOptionsStandIn", L"Power Options Properties",
                                    WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(hOptions, nullptr);
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        Choose(dlg, L"Evening");
        MessageAnswerer messages(MAIN_TITLE);
        ClickButton(hWnd, 2004);
        EXPECT_THAT(messages.Texts(), ElementsAre(Res(491)));
        ClickButton(hWnd, IDCANCEL);
    });
    DestroyWindow(hOptions);
    EXPECT_EQ(IsSchemeShown(nId), 1);
}

TEST_F(SchemeMainDlgTest, OnlyAYesDeletesAndTheActiveSchemeIsChosenAfterwards) {
    const int nId = AddScheme(L"Evening");
    ASSERT_GT(nId, 0);
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        Choose(dlg, L"Evening");
        {
            // Cancel on confirmation 419 shows nothing more, deletes nothing and keeps the choice.
            MessageAnswerer messages(MAIN_TITLE, {IDCANCEL});
            ClickButton(hWnd, 2004);
            EXPECT_THAT(messages.Texts(), ElementsAre(Res(419)));
        }
        EXPECT_EQ(IsSchemeShown(nId), 1);
        EXPECT_EQ(dlg.m_nSchemeID, nId);
        {
            // OK on 419 leads to 420; the scheme is hidden, the active scheme chosen, and the name
            // gone from the list.
            MessageAnswerer messages(MAIN_TITLE, {IDOK});
            ClickButton(hWnd, 2004);
            EXPECT_THAT(messages.Texts(), ElementsAre(Res(419), Res(420)));
        }
        EXPECT_EQ(IsSchemeShown(nId), 0);
        EXPECT_EQ(dlg.m_nSchemeID, m_nActive);
        EXPECT_EQ(dlg.m_cbScheme.FindStringExact(-1, L"Evening"), -1);
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, OkAppliesTheChosenSchemeFirstAndCancelAppliesNothing) {
    // clang-format off
    const struct { int nButton; int nPowerStatus; bool bApplied; INT_PTR nResult; } cases[] = {
        {IDCANCEL, 1, false, IDCANCEL},
        {IDOK,     0, false, IDOK},  // no power state: nothing is applied, OK still closes
        {IDOK,     2, true,  IDOK},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nButton << " at " << c.nPowerStatus);
        // The active scheme is reset in each case, since an earlier case may have applied Maximum.
        ASSERT_EQ(Mirel_SetActivePwrScheme(m_nActive), 0);
        ShowClassroom();
        // Status 0 applies nothing and logs it; status 2 applies the choice on OK.
        g_nPowerStatus = c.nPowerStatus;
        // Cleared so the log check sees only this case.
        ClearLog();
        CSchemeMainDlg dlg;
        const INT_PTR nResult = Run(dlg, [&](HWND hWnd) {
            Choose(dlg, L"Maximum");
            ClickButton(hWnd, c.nButton);
        });
        EXPECT_EQ(nResult, c.nResult);
        EXPECT_EQ(CSchemeEx().GetActivePwrScheme(), c.bApplied ? m_nActive + 1 : m_nActive);
        if (c.nPowerStatus == 0) {
            EXPECT_THAT(ReadLog(), HasSubstr("Wrong Power Status during Scheme Switch"));
        }
    }
}

TEST_F(SchemeMainDlgTest, ApplyDisablesItselfOnceTheChoiceIsActive) {
    ShowClassroom();
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        Choose(dlg, L"Lessons");
        // Apply makes Lessons active, after which Apply and Delete are disabled.
        ClickButton(hWnd, 2005);
        EXPECT_EQ(CSchemeEx().GetActivePwrScheme(), m_nActive + 3);
        EXPECT_FALSE(Enabled(hWnd, 2005));
        EXPECT_FALSE(Enabled(hWnd, 2004));
        EXPECT_EQ(dlg.m_bActiveSelected, 1);
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeMainDlgTest, ASecondRequestBringsTheOpenDialogToTheCentreAboveAll) {
    ShowClassroom();
    EXPECT_EQ(GetOpenSchemeMainDialog(), nullptr);
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        EXPECT_EQ(GetOpenSchemeMainDialog(), hWnd);
        // Moved off centre first, so the recentring below is visible.
        MoveWindow(hWnd, 3, 4, 566, dlg.m_nHeight, TRUE);
        EXPECT_EQ(SendMessageW(hWnd, WM_SHOWMAINDLG, 0, 0), 0);
        RECT rc;
        GetWindowRect(hWnd, &rc);
        const POINT at = CenterOnWorkArea(dlg.m_nWidth, dlg.m_nHeight);
        EXPECT_EQ(rc.left, at.x);
        EXPECT_EQ(rc.top, at.y);
        // The second request also puts the dialog above all others.
        EXPECT_NE(GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        ClickButton(hWnd, IDCANCEL);
    });
    // Closing the dialog unregisters it.
    EXPECT_EQ(GetOpenSchemeMainDialog(), nullptr);
    EXPECT_THAT(ReadLog(), HasSubstr("send message to show main dialog"));
}

TEST_F(SchemeMainDlgTest, WhileTheOptionDialogIsOpenTheDialogBehindTakesNoInput) {
    ShowClassroom();
    const std::wstring sOptions = Res(116);
    const std::wstring sAbout = Res(132);
    CSchemeMainDlg dlg;
    const INT_PTR nResult = Run(dlg, [&](HWND hWnd) {
        WhenShown options(sOptions, [&](HWND hOptions) {
            // The option dialog is modal: the main dialog is disabled while it shows.
            EXPECT_FALSE(IsWindowEnabled(hWnd));
            EXPECT_TRUE(IsWindowEnabled(hOptions));
            // The user clicks About, Options and Cancel of the dialog behind.
            for (int nId : {2031, 2006, IDCANCEL}) {
                SCOPED_TRACE(nId);
                pavra_test::UserClick(RENAMED, GetDlgItem(hWnd, nId));
            }
            // The clicks behind opened no About window and no second option dialog.
            EXPECT_EQ(pavra_test::ShownWindowsTitled(sAbout), 0u);
            EXPECT_EQ(pavra_test::ShownWindowsTitled(sOptions), 1u);
            // The option dialog itself takes the user's click.
            pavra_test::UserClick(sOptions, GetDlgItem(hOptions, IDCANCEL));
        });
        ClickButton(hWnd, 2006);
        EXPECT_TRUE(options.Acted());
        // The Cancel clicked behind the option dialog did not wait for it to close.
        EXPECT_TRUE(IsWindowVisible(hWnd));
        EXPECT_TRUE(IsWindowEnabled(hWnd));
        ui::PumpPendingMessages();
        // Once the option dialog closes, the main dialog is the foreground window again.
        EXPECT_EQ(GetForegroundWindow(), hWnd);
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(nResult, IDOK);
}

TEST_F(SchemeMainDlgTest, ThePictureButtonsHaveToolTips) {
    ShowClassroom();
    // clang-format off
    const struct { int nId; UINT nText; const char* szLog; } cases[] = {
        {2007, 405, "tooltip Help"},
        {2006, 142, "tooltip General Settings"},
        {2031, 131, "tooltip About"},
    };
    // clang-format on
    CSchemeMainDlg dlg;
    Run(dlg, [&](HWND hWnd) {
        // One tool for each of the three picture buttons.
        EXPECT_EQ(dlg.m_toolTip.GetToolCount(), 3);
        ui::Window& dialog = dlg;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.nId);
            // The layer hands the dialog each mouse message of its controls first.
            MSG msg;
            msg.hwnd = GetDlgItem(hWnd, c.nId);
            msg.message = WM_MOUSEMOVE;
            // A point inside the control, so the tool under the mouse is that button.
            msg.lParam = MAKELPARAM(5, 5);
            dialog.PreTranslateMessage(&msg);
            EXPECT_TRUE(dlg.m_toolTip.IsWindowVisible());
            EXPECT_EQ(dlg.m_toolTip.GetWindowText(), Res(c.nText));
            EXPECT_THAT(ReadLog(), HasSubstr(c.szLog));
            if (c.nId == 2007) {
                TakePicture(dlg.m_toolTip.GetSafeHwnd(), "scheme-main-tool-tip");
            }
        }
        MSG away;
        away.hwnd = hWnd;
        away.message = WM_MOUSEMOVE;
        // A point on the dialog away from the three buttons, which hides the tip.
        away.lParam = MAKELPARAM(300, 200);
        dialog.PreTranslateMessage(&away);
        EXPECT_FALSE(dlg.m_toolTip.IsWindowVisible());
        ClickButton(hWnd, IDCANCEL);
    });
}

// Texts up to 79 characters are kept whole and longer ones cut to 79, with a terminator after
// them; the '#' fill would show a missing terminator as extra characters. Length 0 yields an empty
// text.
TEST(ToolTipTextTest, ATextTooLongForTheBufferIsCutTo79Characters) {
    // clang-format off
    const struct { std::size_t nLength; std::size_t nKept; } cases[] = {
        {0, 0}, {79, 79}, {80, 79}, {200, 79},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLength);
        ui::NMTTDISPINFOW info;
        std::fill(std::begin(info.szText), std::end(info.szText), L'#');
        CopyToolTipText(std::wstring(c.nLength, L'x'), info);
        EXPECT_EQ(std::wstring(info.szText), std::wstring(c.nKept, L'x'));
    }
}

// On Vista the active scheme is the operating system's; without it there is none to show.
class SchemeMainDlgVistaTest : public SchemeMainDlgTest {
  protected:
    SchemeMainDlgVistaTest() : SchemeMainDlgTest(pavra_test::MachineWith(WindowsVersion::Vista)) {}
};

TEST_F(SchemeMainDlgVistaTest, WithoutAnActiveSchemeTheDialogEndsAtOnce) {
    ShowClassroom();
    // With the active-scheme query withheld, DoModal answers IDCANCEL at once, logs the failure
    // and registers no open dialog.
    ASSERT_TRUE(
        m_machine.Get().SetSetting("withheld_functions", L"powrprof.dll!PowerGetActiveScheme"));
    ClearLog();
    CSchemeMainDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_THAT(ReadLog(), HasSubstr("Get current Scheme failed."));
    EXPECT_EQ(GetOpenSchemeMainDialog(), nullptr);
}

}  // namespace
