// The battery status dialog on a machine with a service host: the field rows in their two
// columns, the chemistry swap of the Greek and Portuguese layouts, the right-to-left columns, no
// battery and no connection, the values of a real battery with the configured factors and
// formats (also hostile ones), the refresh, and the help file.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "BatteryFields.h"
#include "BatteryStatusDlg.h"
#include "TrayDialogSupport.h"
#include "TrayDialogs.h"
#include "platform/power_status.h"
#include "platform/ui/shell.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

// The offline suite has no service host and carries the unit label; the suite with a host is
// marked process.
PAVREL_SUITE_LABELS(BatteryStatusDlgOfflineTest, unit);
PAVREL_SUITE_LABELS(BatteryStatusDlgTest, process);

namespace {

using namespace platform;
using namespace std::chrono_literals;
using pavra_test::ClickButton;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::TrayWindowTest;
using pavra_test::WhenShown;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The dialog's layout on the installed skin: caption 60, first band 80, so the rows start at
// y0 + 52 with y0 = 60 + 80 - 3.
constexpr int ROWS_TOP = 189;
// The command id of the dialog's help button, which the help test clicks.
constexpr int ID_HELP = 0xE146;

// Dialog title string 119, which WhenShown uses to find the dialog window once it opens.
std::wstring Title() {
    return LoadResString(119);
}

// A control's rectangle in the dialog's client area.
RECT ClientRectOf(HWND hDialog, int nId) {
    // rc starts zeroed, and a missing control is reported with its id by the expectation that
    // follows.
    RECT rc = {};
    HWND hControl = GetDlgItem(hDialog, nId);
    EXPECT_NE(hControl, nullptr) << nId;
    GetWindowRect(hControl, &rc);
    POINT topLeft{rc.left, rc.top};
    POINT bottomRight{rc.right, rc.bottom};
    // Both corners are converted, so the result is in the dialog's client coordinates with the
    // control's size kept.
    ScreenToClient(hDialog, &topLeft);
    ScreenToClient(hDialog, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// A vector of the four edges, so that gmock prints all of them when a comparison fails.
std::vector<int> Coordinates(const RECT& rc) {
    return {static_cast<int>(rc.left), static_cast<int>(rc.top), static_cast<int>(rc.right),
            static_cast<int>(rc.bottom)};
}

// The texts of the value controls, in the order the dialog created them.
std::vector<std::wstring> Values(const CBatteryStatusDlg& dialog) {
    std::vector<std::wstring> values;
    for (const auto& pValue : dialog.m_pFieldValues)
        values.push_back(pValue->GetText());
    return values;
}

// Runs the dialog; act gets it once it shows.
void RunDialog(CBatteryStatusDlg& dialog, const std::function<void(HWND)>& act) {
    // When a window with the dialog's title shows, act runs and OK is clicked, so DoModal returns
    // IDOK; Acted confirms the callback ran and did not merely time out.
    WhenShown shown(Title(), [&](HWND hWnd) {
        act(hWnd);
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shown.Acted());
}

// The helpers are templated on the base so that the suites with and without a service host share
// them.
template <class Base>
class BatteryDialogFixture : public Base {
  protected:
    // Writes one key of the BatteryInforList section in the installed PavlibCfg.ini, which the
    // dialog reads when it builds its fields.
    void SetList(const wchar_t* szKey, const wchar_t* szValue) {
        this->SetInstalledValue(L"PavlibCfg.ini", L"BatteryInforList", szKey, szValue);
    }
    // The first n BA fields of the installed list, and no BEA fields.
    void UseBaFields(int n) {
        // BA fields beyond n and every BEA field are dropped, so the value index equals the BA
        // field index.
        SetList(L"BAItemNum", std::to_wstring(n).c_str());
        SetList(L"BEAItemNum", L"0");
    }
    // The Locale value decides whether the dialog swaps the chemistry field with the last field.
    void UseLanguage(const wchar_t* szLocale) {
        this->SetUserString(L"Control Panel\\International", L"Locale", szLocale);
    }
    // A failed change stops only this helper, not the test; the message gives the reason returned
    // by notebook::ChangeBattery.
    static void ChangeBattery(int nSlot, const notebook::BatteryChange& change) {
        std::string sWhy;
        ASSERT_TRUE(notebook::ChangeBattery(nSlot, change, &sWhy)) << sWhy;
    }
    void UseDecimalSeparator(const wchar_t* szSeparator) {
        this->SetUserString(L"Control Panel\\International", L"sDecimal", szSeparator);
    }
    // When no power source can be read, the expectation fails and a default Battery is returned.
    static notebook::Battery FirstBattery() {
        const auto source = notebook::ReadPowerSource();
        EXPECT_TRUE(source.has_value());
        return source ? source->batteries.front() : notebook::Battery{};
    }
    // Counts only batteries marked present, which the battery list's entry count is compared with.
    static int PresentBatteries() {
        const auto source = notebook::ReadPowerSource();
        int nCount = 0;
        for (const notebook::Battery& battery : source->batteries)
            nCount += battery.present ? 1 : 0;
        return nCount;
    }
    // A rate of 0 keeps the charge at the set percent until it is changed again.
    static void SetBatteryPercent(int nSlot, unsigned nPercent) {
        notebook::BatteryChange change;
        change.percent = nPercent;
        // At no rate the charge stays where it is put.
        change.rate = 0;
        ChangeBattery(nSlot, change);
    }
    static void SetFirstBatteryPercent(unsigned nPercent) { SetBatteryPercent(1, nPercent); }
    // Slots are numbered from 1 up to and including kBatterySlots.
    static void RemoveAllBatteries() {
        notebook::BatteryChange change;
        change.present = false;
        for (int nSlot = 1; nSlot <= notebook::kBatterySlots; ++nSlot)
            ChangeBattery(nSlot, change);
    }
};

using BatteryStatusDlgTest = BatteryDialogFixture<TrayWindowHostTest>;
using BatteryStatusDlgOfflineTest = BatteryDialogFixture<TrayWindowTest>;

// Fields 0–2 go to the left column and 3–4 to the right, in rows 18 apart from ROWS_TOP; captions
// have ids 5000+k and values 5200+k. Left captions span x 27–172 and values 174–252; right
// captions span 262–335 and values 340–410.
TEST_F(BatteryStatusDlgTest, FiveShownFieldsFillThreeRowsOnTheLeftAndTwoOnTheRight) {
    UseBaFields(5);
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        ASSERT_EQ(dialog.m_nShownCount, 5);
        std::vector<std::wstring> labels;
        for (const auto& pLabel : dialog.m_pFieldLabels)
            labels.push_back(pLabel->GetText());
        EXPECT_THAT(labels, ElementsAreArray({L"State:", L"Charge:", L"Time left:",
                                              L"Full charge capacity:", L"Design capacity:"}));
        // clang-format off
        const struct { int k; std::vector<int> caption; std::vector<int> value; } rows[] = {
            {0, {27,  ROWS_TOP,      172, ROWS_TOP + 15}, {174, ROWS_TOP,      252, ROWS_TOP + 15}},
            {1, {27,  ROWS_TOP + 18, 172, ROWS_TOP + 40}, {174, ROWS_TOP + 18, 252, ROWS_TOP + 33}},
            {2, {27,  ROWS_TOP + 36, 172, ROWS_TOP + 65}, {174, ROWS_TOP + 36, 252, ROWS_TOP + 51}},
            {3, {262, ROWS_TOP,      335, ROWS_TOP + 15}, {340, ROWS_TOP,      410, ROWS_TOP + 15}},
            {4, {262, ROWS_TOP + 18, 335, ROWS_TOP + 40}, {340, ROWS_TOP + 18, 410, ROWS_TOP + 33}},
        };
        // clang-format on
        for (const auto& row : rows) {
            SCOPED_TRACE(row.k);
            EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5000 + row.k)), row.caption);
            EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5200 + row.k)), row.value);
        }
        RECT rc;
        GetWindowRect(hWnd, &rc);
        // The window height is 327 = 60 + 80 + 0 + 3×18 + 60 + 73, counting the three rows of the
        // taller left column.
        EXPECT_EQ(rc.right - rc.left, 441);
        // Caption 60, bands 80, 0, three rows of 18 + 60, and 73.
        EXPECT_EQ(rc.bottom - rc.top, 60 + 80 + 0 + 114 + 73);
        EXPECT_EQ(dialog.m_nCaptionHeight, 60);
        // Control 2022 starts at y 137, which is 60 + 80 - 3, and is 410 by 118.
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 2022)),
                  (std::vector<int>{13, 137, 13 + 410, 137 + 118}));
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 2027)).front(), 135);
        RECT rcClient;
        GetClientRect(hWnd, &rcClient);
        // The OK button is 80 by 25, placed 16 from the client's right edge and 7 from its bottom.
        EXPECT_EQ(
            Coordinates(ClientRectOf(hWnd, IDOK)),
            (std::vector<int>{
                static_cast<int>(rcClient.right) - 96, static_cast<int>(rcClient.bottom) - 32,
                static_cast<int>(rcClient.right) - 16, static_cast<int>(rcClient.bottom) - 7}));
        TakePicture(hWnd, "battery-dialog-five");
    });
}

// A left caption of more than 30 characters pushes its value down by 5, and a caption of no field
// kind shows "-".
TEST_F(BatteryStatusDlgTest, ALongLeftCaptionMovesItsValueDown) {
    UseBaFields(2);
    SetList(L"BARes0", L"417");  // a caption of more than 30 characters, of no field kind
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        // Value 5200 moves from ROWS_TOP to ROWS_TOP + 5 and keeps its 15-pixel height.
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5200)),
                  (std::vector<int>{174, ROWS_TOP + 5, 252, ROWS_TOP + 20}));
        EXPECT_EQ(dialog.m_pFieldValues[0]->GetText(), L"-");
    });
}

// Locales 00000408 and 00000816 swap places 2 and 5, moving the chemistry caption from place 2 to
// place 5; 00000416 and 00000409 keep the installed order.
TEST_F(BatteryStatusDlgTest, AGreekOrPortugueseLayoutSwapsTheChemistryWithTheLastField) {
    UseBaFields(6);
    SetList(L"BARes2", L"443");
    SetList(L"BARes3", L"438");
    SetList(L"BARes5", L"441");
    const std::vector<unsigned> installed = {436, 437, 443, 438, 440, 441};
    const std::vector<unsigned> swapped = {436, 437, 441, 438, 440, 443};
    // clang-format off
    const struct { const wchar_t* szLocale; const std::vector<unsigned>* captions; bool bMoved; } cases[] = {
        {L"00000408", &swapped,   true},   // Greek
        {L"00000816", &swapped,   true},   // Portuguese, Portugal
        {L"00000416", &installed, false},  // Portuguese, Brazil
        {L"00000409", &installed, false},  // English
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.szLocale)));
        UseLanguage(c.szLocale);
        CBatteryStatusDlg dialog;
        RunDialog(dialog, [&](HWND hWnd) {
            std::vector<std::wstring> captions;
            for (unsigned nId : *c.captions)
                captions.push_back(LoadResString(nId));
            EXPECT_EQ(dialog.m_pItemCaptions, captions);
            // The chemistry value of the swapped list sits lower in the right column.
            const std::vector<int> value =
                c.bMoved ? std::vector<int>{340, ROWS_TOP + 36 + 5, 410, ROWS_TOP + 36 + 20}
                         : std::vector<int>{340, ROWS_TOP + 36, 410, ROWS_TOP + 36 + 15};
            // In the swapped list value 5205, the right column's third row, sits 5 lower at
            // ROWS_TOP + 41.
            EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5205)), value);
            if (c.bMoved)
                TakePicture(hWnd, "battery-dialog-greek");
        });
    }
}

// Right-to-left, neither the long caption at place 0 nor the Greek swap moves a value down, and
// the columns are narrower: left captions 27–162, values 164–242, right captions from 252. Control
// 2028 is at (27,161) and 65 by 21, and 2027 starts at x 115 instead of 135.
TEST_F(BatteryStatusDlgTest, TheRightToLeftEditionHasItsOwnColumnsAndMovesNoValue) {
    g_bRTLEdition = 1;
    UseLanguage(L"00000408");
    UseBaFields(6);
    SetList(L"BARes0", L"417");
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        const int y0 = 137;
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 2028)),
                  (std::vector<int>{27, y0 + 24, 27 + 65, y0 + 24 + 21}));
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 2027)).front(), 115);
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5000)),
                  (std::vector<int>{27, ROWS_TOP, 162, ROWS_TOP + 15}));
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5200)),
                  (std::vector<int>{164, ROWS_TOP, 242, ROWS_TOP + 15}));
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5003)),
                  (std::vector<int>{252, ROWS_TOP, 335, ROWS_TOP + 15}));
        EXPECT_EQ(Coordinates(ClientRectOf(hWnd, 5205)),
                  (std::vector<int>{340, ROWS_TOP + 36, 410, ROWS_TOP + 51}));
        TakePicture(hWnd, "battery-dialog-rtl");
    });
}

// Negative counts are treated as zero, and with no rows the height is 60 + 80 + 0 + 60 + 73 = 273.
TEST_F(BatteryStatusDlgTest, NegativeFieldCountsShowNoFields) {
    SetList(L"BAItemNum", L"-4");
    SetList(L"BEAItemNum", L"-1");
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        EXPECT_EQ(dialog.m_nItemCount, 0);
        EXPECT_TRUE(dialog.m_pFieldValues.empty());
        RECT rc;
        GetWindowRect(hWnd, &rc);
        EXPECT_EQ(rc.bottom - rc.top, 60 + 80 + 0 + 60 + 73);
    });
}

// With the installed list left alone there are nine value controls; without a battery the list
// stays empty and disabled, and every value shows "-", also after a refresh through WM_TIMER 1.
TEST_F(BatteryStatusDlgTest, WithoutABatteryTheListIsDisabledAndEveryValueIsADash) {
    RemoveAllBatteries();
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        EXPECT_EQ(dialog.m_nBatteryCount, 0);
        EXPECT_EQ(dialog.m_cbBattery.GetCount(), 0);
        EXPECT_FALSE(dialog.m_cbBattery.IsWindowEnabled());
        ASSERT_EQ(dialog.m_pFieldValues.size(), 9u);
        EXPECT_THAT(Values(dialog), ::testing::Each(std::wstring(L"-")));
        TakePicture(hWnd, "battery-dialog-no-battery");
        SendMessageW(hWnd, WM_TIMER, 1, 0);
        EXPECT_FALSE(dialog.m_cbBattery.IsWindowEnabled());
        EXPECT_THAT(Values(dialog), ::testing::Each(std::wstring(L"-")));
    });
}

// Without the service the dialog still opens: the power source reads Unknown, the charge reads
// "-", the configuration failure is logged, and g_bAppStarted is 1 afterwards.
TEST_F(BatteryStatusDlgOfflineTest, WithoutTheServiceItOpensWithNoPowerStateAndNoBattery) {
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        EXPECT_EQ(dialog.m_stPowerSource.GetText(), L"Power source:  Unknown");
        EXPECT_EQ(dialog.m_stPercent.GetText(), L"Battery charge:  -");
        EXPECT_FALSE(dialog.m_cbBattery.IsWindowEnabled());
        EXPECT_THAT(Values(dialog), ::testing::Each(std::wstring(L"-")));
        TakePicture(hWnd, "battery-dialog-offline");
    });
    EXPECT_THAT(ReadLog(), HasSubstr("Init config file wrong!\r\n"));
    EXPECT_EQ(g_bAppStarted, 1);
}

// BAFormat3 is changed to "%.1f" and the separator to ",", so value 3 shows 4400 as "4,4"; value 4
// keeps the installed "%.1f Wh" for 28800, giving "28,8 Wh". Values 6–8 are the controller's
// words: 14400 mV gives "14,4 V" and 3012 tenths of a kelvin give "301,2 K".
TEST_F(BatteryStatusDlgTest, TheFirstBatteryShowsItsValuesWithTheConfiguredFactorsAndFormats) {
    notebook::BatteryChange change;
    change.fullCapacity = 4400;
    change.chemistry = L"NiMH";
    change.temperature = 3012;
    ChangeBattery(1, change);
    SetFirstBatteryPercent(50);
    SetList(L"BAFormat3", L"%.1f");
    UseDecimalSeparator(L",");
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        // The list holds one entry for each present battery, named "Battery n", with the first
        // selected.
        const int nCount = PresentBatteries();
        ASSERT_GT(nCount, 0);
        EXPECT_EQ(dialog.m_nBatteryCount, nCount);
        EXPECT_TRUE(dialog.m_cbBattery.IsWindowEnabled());
        ASSERT_EQ(dialog.m_cbBattery.GetCount(), nCount);
        EXPECT_EQ(dialog.m_cbBattery.GetLBText(0), L"Battery 1");
        EXPECT_EQ(dialog.m_cbBattery.GetCurSel(), 0);
        const std::vector<std::wstring> values = Values(dialog);
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(values[1], L"50%");
        // 4400 mWh by -1000 with "%.1f", and 28800 mWh by -1000 with "%.1f Wh".
        EXPECT_EQ(values[3], L"4,4");
        EXPECT_EQ(values[4], L"28,8 Wh");
        EXPECT_EQ(values[5], L"NiMH");
        // The controller's words carry their units: half charged, the cells give 14400 mV;
        // the current is in mA, the temperature in tenths of a kelvin.
        EXPECT_EQ(values[6], L"14,4 V");
        EXPECT_THAT(values[7], ::testing::EndsWith(L" mA"));
        EXPECT_EQ(values[8], L"301,2 K");
        EXPECT_THAT(dialog.m_stPercent.GetText(), HasSubstr(LoadResString(122) + L"  "));
        TakePicture(hWnd, "battery-dialog");
    });
}

// BA fields 0–5 map to values 0–5 and BEA fields 0–2 to values 6–8, so the four refused formats
// blank values 3, 4, 6 and 7; value 8 keeps its own format, and a refresh produces exactly the
// same texts.
TEST_F(BatteryStatusDlgTest, HostileFormatsInTheConfigurationShowADash) {
    SetList(L"BAFormat3", L"%999999999f");
    SetList(L"BAFormat4", L"%s%s%s%s%n");
    SetList(L"BEAFormat0", L"%.0f%.0f");
    SetList(L"BEAFormat1", L"%d");
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        const std::vector<std::wstring> values = Values(dialog);
        ASSERT_EQ(values.size(), 9u);
        EXPECT_EQ(values[1], BatteryPercentText(static_cast<int>(FirstBattery().Percent())));
        EXPECT_THAT((std::vector<std::wstring>{values[3], values[4], values[6], values[7]}),
                    ::testing::Each(std::wstring(L"-")));
        EXPECT_NE(values[8], L"-");
        SendMessageW(hWnd, WM_TIMER, 1, 0);
        EXPECT_EQ(Values(dialog), values);
    });
}

TEST_F(BatteryStatusDlgTest, TheRefreshShowsTheBatteriesAsTheyAreNow) {
    // Only slot 1 stays present, at 50%, so the list starts with one entry.
    SetFirstBatteryPercent(50);
    notebook::BatteryChange none;
    none.present = false;
    for (int nSlot = 2; nSlot <= notebook::kBatterySlots; ++nSlot)
        ChangeBattery(nSlot, none);
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) {
        ASSERT_EQ(dialog.m_pFieldValues.size(), 9u);
        EXPECT_EQ(dialog.m_pFieldValues[1]->GetText(), L"50%");
        ASSERT_EQ(dialog.m_cbBattery.GetCount(), 1);
        // A second battery goes in and the user chooses it: the refresh lists both and
        // selects the first again. The first battery's charge is that of both together.
        notebook::BatteryChange second;
        second.present = true;
        // A second battery is inserted and both are set to 20%; the refresh below must pick up the
        // new list.
        ChangeBattery(2, second);
        SetBatteryPercent(1, 20);
        SetBatteryPercent(2, 20);
        SendMessageW(hWnd, WM_TIMER, 1, 0);
        ASSERT_EQ(dialog.m_cbBattery.GetCount(), 2);
        EXPECT_EQ(dialog.m_cbBattery.GetLBText(1), L"Battery 2");
        // The user's choice of the second entry is not kept: the refresh selects the first again
        // and shows its 20%.
        dialog.m_cbBattery.SetCurSel(1);
        SendMessageW(hWnd, WM_TIMER, 1, 0);
        EXPECT_EQ(dialog.m_pFieldValues[1]->GetText(), L"20%");
        EXPECT_EQ(dialog.m_cbBattery.GetCurSel(), 0);
        EXPECT_TRUE(dialog.m_cbBattery.IsWindowEnabled());
        TakePicture(hWnd, "battery-dialog-refreshed");
        // The dialog's own timer does the same.
        SetBatteryPercent(1, 30);
        SetBatteryPercent(2, 30);
        // The dialog's own timer must show the new 30% within 20 s, without a WM_TIMER sent by the
        // test.
        EXPECT_TRUE(ui::PumpMessagesUntil(
            [&] { return dialog.m_pFieldValues[1]->GetText() == L"30%"; }, 20s));
    });
}

// After the Greek swap each place keeps its own factor and format keys: place 2 now shows the
// full-charged capacity, but since no keys are set for that place its text is empty, while place 5
// shows the chemistry "LION".
TEST_F(BatteryStatusDlgTest, InTheGreekLayoutTheSwappedFieldsKeepTheKeysOfTheirPlaces) {
    UseLanguage(L"00000408");
    UseBaFields(6);
    SetList(L"BARes2", L"443");
    SetList(L"BARes3", L"438");
    SetList(L"BARes5", L"441");
    notebook::BatteryChange change;
    change.chemistry = L"LION";
    ChangeBattery(1, change);
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND) {
        const std::vector<std::wstring> values = Values(dialog);
        ASSERT_EQ(values.size(), 6u);
        // Place 2 now shows the full-charged capacity with place 2's keys: no factor, no format.
        EXPECT_EQ(values[2], L"");
        EXPECT_EQ(values[5], L"LION");
    });
}

// RunBatteryStatusDialog runs the dialog modally with no parent and answers the button that closed
// it.
TEST_F(BatteryStatusDlgOfflineTest, TheTraysSeamRunsItAndAnswersItsResult) {
    WhenShown shown(Title(), [&](HWND hWnd) { ClickButton(hWnd, IDOK); });
    EXPECT_EQ(RunBatteryStatusDialog(nullptr), IDOK);
    EXPECT_TRUE(shown.Acted());
}

// A stub help file is written next to the program, and PAVREL_SHELL_LOG names a file in which the
// shell call is recorded. The expected line is the verb, the file, the folder as working directory
// and show command 3, which is SW_SHOWMAXIMIZED.
TEST_F(BatteryStatusDlgTest, TheHelpButtonOpensTheHelpFileNextToTheProgramMaximised) {
    const std::filesystem::path folder = m_machine.Drive("Program Files/Tavrin/Pavra");
    const std::filesystem::path shellLog = m_machine.Drive("shell.log");
    { std::ofstream(folder / "Tavrin_Pavrel_help.pdf") << "%PDF-1.4\n"; }
    ::setenv("PAVREL_SHELL_LOG", shellLog.c_str(), 1);
    CBatteryStatusDlg dialog;
    RunDialog(dialog, [&](HWND hWnd) { ClickButton(hWnd, ID_HELP); });
    ::unsetenv("PAVREL_SHELL_LOG");
    // Only the first logged line is read and compared.
    std::ifstream in(shellLog);
    std::string sLine;
    std::getline(in, sLine);
    EXPECT_EQ(sLine, "open\t" + (folder / "Tavrin_Pavrel_help.pdf").string() + "\t" +
                         folder.string() + "\t3");
}

// With no help file in place, OpenHelpFile answers SE_ERR_FNF.
TEST_F(BatteryStatusDlgTest, TheHelpFileThatIsNotThereOpensNothing) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(OpenHelpFile()), SE_ERR_FNF);
}

}  // namespace
