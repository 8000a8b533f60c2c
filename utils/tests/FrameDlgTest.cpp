// The skinned dialog base: the scheme model it reads from the configuration, the effect ranges
// and bar percents, and the skin of a test dialog at the two widths the tray's dialogs use.

#include <gmock/gmock.h>

#include <cstring>

#include "FrameDlg.h"
#include "TrayDialogSupport.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

// Each suite gets a label; only the host suite is labelled process, and its helper asserts that
// g_bMirelInit is 1. The other three are labelled unit.
PAVREL_SUITE_LABELS(FrameArithmeticTest, unit);
PAVREL_SUITE_LABELS(FrameHostTest, process);
PAVREL_SUITE_LABELS(FrameModelTest, unit);
PAVREL_SUITE_LABELS(FrameSkinTest, unit);

namespace {

using namespace platform;
using pavra_test::PixelAt;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::TrayWindowTest;
using pavra_test::WhenShown;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// WhenShown finds the dialog by this title, so it must match the title line of the template below.
const wchar_t kTestTitle[] = L"Frame test";

// Parses a 300 by 200 dialog with a caption, a system menu and one default OK button of ID 1. The
// skin tests click that button to end DoModal.
ui::DialogTemplate TestTemplate() {
    std::string sError;
    auto dialog = ui::ParseDialogTemplate(R"(dialog 900
    title "Frame test"
    size 300 200
    font "Tahoma" 13
    style caption sysmenu
    button 1 "OK" 10 150 80 25 default
end
)",
                                          &sError);
    // The parser reports why it failed through sError, which is printed with the failure.
    EXPECT_TRUE(dialog) << sError;
    return *dialog;
}

// A dialog with a caption and three coloured bands below it, laid out as the battery and scheme
// main dialogs lay themselves out.
class CTestFrameDlg : public CFrameDlg {
  public:
    // The width is kept until LayoutDialog runs. The template is set here so that DoModal has a
    // dialog to create.
    explicit CTestFrameDlg(int nWidth) : CFrameDlg(0), m_nLayoutWidth(nWidth) {
        SetTemplate(TestTemplate());
    }

    // Init runs before the layout because the band heights are computed from m_nEffectCount and
    // m_nItemCount.
    int InitDialogData() override {
        Init();
        LayoutDialog();
        return 1;
    }
    // The caption height must be set from the width before CreateCaption builds the caption.
    // Example with 2 effects and 9 items at width 441: the bands are 30, 40 + 30 = 70, 5 rows of
    // 20 + 20 = 120, and 40. With the 60-pixel caption, m_nHeight is 60 + 260 = 320.
    void LayoutDialog() override {
        m_nWidth = m_nLayoutWidth;
        SetCaptionHeight(m_nWidth);
        CreateCaption(m_nWidth);
        m_nBandHeight[0] = 30;
        m_nBandHeight[1] = RoundUpToMultiple(m_nEffectCount, 1, 20) + 30;
        m_nBandHeight[2] = RoundUpToMultiple(m_nItemCount, 2, 20) + 20;
        m_nBandHeight[3] = 40;
        m_nHeight = m_nCaptionHeight;
        for (int nBand : m_nBandHeight)
            m_nHeight += nBand;
        // Resizes the window to the computed width and to the computed height plus 30 pixels.
        SetWindowPos(&wndTop, 0, 0, m_nWidth, m_nHeight + 30, 0);
    }

  protected:
    BOOL OnInitDialog() override {
        // The base handler runs first, so the frame is set up before InitDialogData lays it out.
        CFrameDlg::OnInitDialog();
        InitDialogData();
        return TRUE;
    }
    void OnPaint() override {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        // The frame is drawn first, and the bands start at m_nCaptionHeight, so no band overlaps
        // the caption band.
        DrawFrame(dc);
        static const COLORREF kBands[4] = {0xF4F0EC, 0xEDF5F4, 0xE6EEF7, 0xF0F0F0};
        int nTop = m_nCaptionHeight;
        for (int i = 0; i < 4; ++i) {
            // Each band begins where the previous one ended. The skin test checks this by reading
            // the first band's colour two pixels below a 60-pixel caption.
            RECT rc{0, nTop, m_nWidth, nTop + m_nBandHeight[i]};
            // A brush is made and deleted for each band, so no GDI object outlives the paint.
            HBRUSH hBrush = CreateSolidBrush(kBands[i]);
            FillRect(dc, &rc, hBrush);
            DeleteObject(hBrush);
            nTop = rc.bottom;
        }
        EndPaint(GetSafeHwnd(), &ps);
    }

  private:
    int m_nLayoutWidth;
};

// A pixel counts as white when each of its three channels is above 200.
bool IsWhitish(COLORREF color) {
    return GetRValue(color) > 200 && GetGValue(color) > 200 && GetBValue(color) > 200;
}

// --- the scheme model -------------------------------------------------------------------------

class FrameModelTest : public TrayWindowTest {
  protected:
    // Writes one key of one section of the installed PowerSetting.ini, which the scheme-loading
    // calls read.
    void SetItem(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue) {
        SetInstalledValue(L"PowerSetting.ini", szSection, szKey, szValue);
    }
    // Each test gets a fresh frame from the fixture, so loaded state is reused only inside the
    // loops below.
    CFrameDlg m_frame{0};
};

// Holds the presence flags for the two radios, the item names that must then be missing, and the
// expected device count.
struct RadioCase {
    const char* szName;
    int b3G;
    int bWifi;
    std::vector<std::wstring> absent;
    int nDeviceItems;
};

TEST_F(FrameModelTest, AbsentRadiosAreNeitherShownNorCountedAsDevices) {
    // clang-format off
    const RadioCase cases[] = {
        {"both radios", 1, 1, {},                3},
        {"no 3G",       0, 1, {L"3G"},           2},
        {"no Wi-Fi",    1, 0, {L"Wifi"},         2},
        {"neither",     0, 0, {L"3G", L"Wifi"},  1},
    };
    // clang-format on
    for (const RadioCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // The presence globals are set before each load. The same frame is reloaded case after
        // case, so the counts also prove that a reload replaces the lists rather than adding to
        // them.
        g_b3GPresent = c.b3G;
        g_bWifiPresent = c.bWifi;
        m_frame.LoadSchemeItems();
        // Nine items less one per absent radio: the "no 3G" case expects 8 and "neither" expects
        // 7.
        EXPECT_EQ(m_frame.m_nItemCount, 9 - static_cast<int>(c.absent.size()));
        EXPECT_EQ(m_frame.CountShownItems(), m_frame.m_nItemCount);
        for (const std::wstring& sAbsent : c.absent)
            EXPECT_THAT(m_frame.m_pItemNames, ::testing::Not(::testing::Contains(sAbsent)));
        // The device count drops by one for each missing radio, from 3 down to 1.
        EXPECT_EQ(m_frame.CountDeviceItems(), c.nDeviceItems);
    }
}

TEST_F(FrameModelTest, ShowsTheItemsInListOrderWithTheirCaptions) {
    m_frame.LoadSchemeItems();
    // The names come back in the order of the configuration's list.
    EXPECT_THAT(m_frame.m_pItemNames,
                ElementsAre(L"CpuSpeed", L"BacklightLevel", L"LanSpeed", L"GLIMR",
                            L"MonitorOffTimeOut", L"StandbyTimeOut", L"Wifi", L"LANStatus", L"3G"));
    ASSERT_EQ(m_frame.m_pItemCaptions.size(), 9u);
    // The check for a non-empty caption keeps two failed loads, both empty, from passing as equal.
    EXPECT_EQ(m_frame.m_pItemCaptions[0], LoadResString(601));
    EXPECT_FALSE(m_frame.m_pItemCaptions[0].empty());
    // Loading logs each list entry with its index, so the ninth entry appears as index 8.
    EXPECT_THAT(ReadLog(), HasSubstr("scheme Section Name list 8: 3G\r\n"));
}

TEST_F(FrameModelTest, AnItemThatTheWindowsVersionExcludesIsNotShown) {
    // The test machine runs XP (51); the item is for Vista only.
    SetItem(L"LanSpeed", L"OSVerMin", L"60");
    SetItem(L"LanSpeed", L"OSVerMax", L"60");
    m_frame.LoadSchemeItems();
    EXPECT_EQ(m_frame.m_nItemCount, 8);
    EXPECT_THAT(m_frame.m_pItemNames, ::testing::Not(::testing::Contains(L"LanSpeed")));
}

TEST_F(FrameModelTest, TheDisplayPowerSavingIsOfferedOnBatteryOnly) {
    // A SupportStatus of 0 turns the item off on both mains and battery.
    SetItem(L"StandbyTimeOut", L"SupportStatus", L"0");
    m_frame.LoadSchemeItems();
    // Support flags are indexed by item position, so they are loaded after the items that fix
    // those positions.
    m_frame.LoadSupportStatus();
    // Gives an item's position in the loaded list, used as the index into the support arrays.
    const auto at = [&](const wchar_t* szName) {
        return static_cast<std::size_t>(
            std::find(m_frame.m_pItemNames.begin(), m_frame.m_pItemNames.end(), szName) -
            m_frame.m_pItemNames.begin());
    };
    // GLIMR is offered on battery only, while CpuSpeed is offered on mains.
    EXPECT_EQ(m_frame.m_pSupportAC[at(L"GLIMR")], 0);
    EXPECT_EQ(m_frame.m_pSupportDC[at(L"GLIMR")], 1);
    EXPECT_EQ(m_frame.m_pSupportAC[at(L"CpuSpeed")], 1);
    EXPECT_EQ(m_frame.m_pSupportAC[at(L"StandbyTimeOut")], 0);
    EXPECT_EQ(m_frame.m_pSupportDC[at(L"StandbyTimeOut")], 0);
}

TEST_F(FrameModelTest, ReadsTheEffectsAndTheirWeights) {
    m_frame.LoadSchemeItems();
    // Effects, then their weights, are loaded after the items, since each weight row holds one
    // value per loaded item.
    m_frame.LoadEffects();
    m_frame.LoadEffectWeights();
    ASSERT_EQ(m_frame.m_nEffectCount, 2);
    EXPECT_EQ(m_frame.m_pEffectNames[0], LoadResString(630));
    EXPECT_FALSE(m_frame.m_pEffectNames[0].empty());
    ASSERT_EQ(m_frame.m_ppEffectWeight.size(), 2u);
    // Row 0 follows the item list: CpuSpeed -2, BacklightLevel -2, LanSpeed -1, GLIMR 2, and -1
    // for each of the remaining five.
    EXPECT_THAT(m_frame.m_ppEffectWeight[0], ElementsAre(-2, -2, -1, 2, -1, -1, -1, -1, -1));
}

TEST_F(FrameModelTest, WithoutTheEffectsFileThereAreNoEffects) {
    // If the effect file named here does not exist, loading leaves no effects and empty tables
    // instead of failing.
    SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"EffectSettings", L"NoSuchFile.ini");
    m_frame.LoadSchemeItems();
    m_frame.LoadEffects();
    m_frame.LoadEffectWeights();
    EXPECT_EQ(m_frame.m_nEffectCount, 0);
    EXPECT_TRUE(m_frame.m_pEffectNames.empty());
    EXPECT_TRUE(m_frame.m_ppEffectWeight.empty());
}

TEST_F(FrameModelTest, AnEffectIndexOutsideTheTableLeavesTheRangeAlone) {
    // Only the effects are loaded. With 2 effects, -1 and 2 are the nearest indices outside the
    // table.
    m_frame.LoadEffects();
    for (int nEffect : {-1, 2}) {
        SCOPED_TRACE(nEffect);
        // The seeded values show that a rejected index writes neither output.
        int nMax = 7;
        int nMin = 3;
        m_frame.GetEffectRange(1, nEffect, &nMax, &nMin);
        EXPECT_EQ(nMax, 7);
        EXPECT_EQ(nMin, 3);
    }
    EXPECT_THAT(ReadLog(), HasSubstr("Wrong effect index.\r\n"));
}

TEST_F(FrameModelTest, NotConnectedAnEffectHasAnEmptyRangeAndItsBarShowsNothing) {
    m_frame.LoadSchemeItems();
    m_frame.LoadSupportStatus();
    m_frame.LoadEffects();
    m_frame.LoadEffectWeights();
    int nMax = 0;
    int nMin = 0;
    // Every option count reads 0: each positive weight adds nothing, each negative one w to both.
    m_frame.GetEffectRange(0, 0, &nMax, &nMin);
    // Equal bounds make an empty range, which MetricBarPercent turns into 0.
    EXPECT_EQ(nMax, nMin);
    EXPECT_EQ(MetricBarPercent(nMax, nMax, nMin), 0);
}

TEST_F(FrameModelTest, ItemValuesGoToAndComeFromTheirPlaceInTheRecord) {
    m_frame.LoadSchemeItems();
    PWRSCHEMEREC rec;
    for (int i = 0; i < m_frame.m_nItemCount; ++i) {
        // Writing with a second argument of 1 fills the AC array and returns 0; an argument of 0
        // fills the DC array.
        EXPECT_EQ(m_frame.SetItemValue(i, 1, 10 + i, rec), 0);
        m_frame.SetItemValue(i, 0, 20 + i, rec);
    }
    // The list order and the record order differ only for the last three items.
    EXPECT_THAT(rec.AC, ElementsAre(10, 11, 12, 13, 14, 15, 16, 17, 18));
    // All nine slots of both arrays are written above, so the whole record is set before it is
    // read.
    EXPECT_THAT(rec.DC, ElementsAre(20, 21, 22, 23, 24, 25, 26, 27, 28));
    for (int i = 0; i < m_frame.m_nItemCount; ++i) {
        SCOPED_TRACE(i);
        // Reading takes 1 for AC and 2 for DC, whereas writing takes 0 for DC.
        EXPECT_EQ(m_frame.GetItemValue(i, 1, rec), 10 + i);
        EXPECT_EQ(m_frame.GetItemValue(i, 2, rec), 20 + i);
    }
    // Index 9, one past the last item, reads 0.
    EXPECT_EQ(m_frame.GetItemValue(9, 1, rec), 0);
}

TEST_F(FrameModelTest, ReadsTheIconCountAndTheSchemesProfile) {
    // The values go into the Scheme4 section of the profile, which the scheme getters read by
    // scheme number.
    PutProfileInt(L"PavrelProfile.ini", L"Scheme4", L"IconNum", 6);
    PutProfileInt(L"PavrelProfile.ini", L"Scheme4", L"IfDefault", 1);
    EXPECT_EQ(m_frame.GetIconCount(), 8);
    EXPECT_EQ(m_frame.GetSchemeIconNum(4), 6);
    EXPECT_EQ(m_frame.GetSchemeIfDefault(4), 1);
    // The free GetSchemeIfDefault reads 0 for scheme 5, where no key was written.
    EXPECT_EQ(GetSchemeIfDefault(5), 0);
}

// --- arithmetic --------------------------------------------------------------------------------

TEST(FrameArithmeticTest, CaptionHeightsFollowTheWidth) {
    CFrameDlg frame(0);
    // A newly built frame starts with a caption height of 70, before any width is given.
    EXPECT_EQ(frame.m_nCaptionHeight, 70);
    // clang-format off
    const struct { int nWidth; int nHeight; } cases[] = {
        {566, 60}, {441, 60}, {421, 60}, {420, 50}, {201, 50}, {200, 30}, {0, 30},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nWidth);
        // Widths above 420 get 60, widths from 201 to 420 get 50, and widths up to 200 get 30.
        // Every width here returns 1.
        EXPECT_EQ(frame.SetCaptionHeight(c.nWidth), 1);
        EXPECT_EQ(frame.m_nCaptionHeight, c.nHeight);
    }
}

TEST(FrameArithmeticTest, RoundsCountsUpToWholeRows) {
    CFrameDlg frame(0);
    // clang-format off
    const struct { int a; int b; int c; int nResult; } cases[] = {
        {5, 2, 20, 60}, {4, 2, 20, 40}, {1, 2, 20, 20}, {0, 2, 20, 0}, {3, 1, 20, 60},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << "/" << c.b);
        // The result is a divided by b, rounded up, times c. For example, 5 items two to a row
        // make 3 rows, 3 × 20 = 60, and 0 items give 0.
        EXPECT_EQ(frame.RoundUpToMultiple(c.a, c.b, c.c), c.nResult);
    }
}

TEST(FrameArithmeticTest, ABarsPercentIsItsPlaceInTheRangeAndNothingForAnEmptyRange) {
    // clang-format off
    const struct { int nSum; int nMax; int nMin; int nPercent; } cases[] = {
        {5, 10, 0, 50},
        {10, 10, 0, 100},
        {1, 4, 0, 25},
        {-6, -2, -10, 50},     // a negative weight: the weakest level is the fullest bar
        {-2, -2, -10, 100},
        {-10, -2, -10, 0},
        {2, 3, 0, 66},         // truncated towards zero
        {0, 0, 0, 0},          // nothing weighted
        {-2, -2, -2, 0},       // not connected
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nSum << " in " << c.nMin << ".." << c.nMax);
        // The percent is (nSum - nMin) × 100 / (nMax - nMin) in integer arithmetic. So -6 in
        // -10..-2 gives 4 × 100 / 8 = 50, and 2 in 0..3 gives 200 / 3 = 66. Equal bounds give 0.
        EXPECT_EQ(MetricBarPercent(c.nSum, c.nMax, c.nMin), c.nPercent);
    }
}

// --- with the service -------------------------------------------------------------------------

class FrameHostTest : public TrayWindowHostTest {
  protected:
    // One effect made of the listed items and weights.
    void WriteEffect(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& options) {
        const wchar_t* szFile = L"PavraEffects.ini";
        // NormalSettings/Number is the number of effects and Effect0/Number its option count.
        // OptionDesc j and OptionVal j hold the item name and weight of option j.
        SetInstalledValue(szFile, L"NormalSettings", L"Number", L"1");
        SetInstalledValue(szFile, L"Effect0", L"Number", std::to_wstring(options.size()).c_str());
        // Keys are overwritten in place, so a shorter list leaves the higher-numbered keys of an
        // earlier, longer case in the file; only Number changes.
        for (std::size_t j = 0; j < options.size(); ++j) {
            SetInstalledValue(szFile, L"Effect0", (L"OptionDesc" + std::to_wstring(j)).c_str(),
                              options[j].first);
            SetInstalledValue(szFile, L"Effect0", (L"OptionVal" + std::to_wstring(j)).c_str(),
                              options[j].second);
        }
    }
    void Load() {
        // Init runs again for each case so that it reads the file just written. The assertion
        // shows the service is connected, so option counts are real.
        m_frame.Init();
        ASSERT_EQ(g_bMirelInit, 1);
    }
    CFrameDlg m_frame{0};
};

// A positive weight w adds w × options to the maximum. A negative weight adds w to the maximum and
// w × (options + 1) to the minimum. For CpuSpeed at -2 with 4 options that gives -2 and -2 - 8 =
// -10; adding BacklightLevel at 1 with 8 options raises the maximum to -2 + 8 = 6.
TEST_F(FrameHostTest, EffectRangesCountEachOptionOfTheWeightedItems) {
    // CpuSpeed has 4 options, BacklightLevel 8.
    // clang-format off
    const struct {
        const char* szName;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> options;
        int bAC;
        int nMax;
        int nMin;
    } cases[] = {
        {"a positive weight",            {{L"CpuSpeed", L"3"}},                          1, 12, 0},
        {"a negative weight",            {{L"CpuSpeed", L"-2"}},                         1, -2, -10},
        {"both kinds",                   {{L"CpuSpeed", L"-2"}, {L"BacklightLevel", L"1"}}, 0, 6, -10},
        {"weight 0 counts nothing",      {{L"CpuSpeed", L"0"}},                          1, 0, 0},
        {"GLIMR is not offered on mains", {{L"GLIMR", L"2"}},                            1, 0, 0},
        {"unknown names are ignored",    {{L"NoSuchItem", L"5"}},                        1, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        WriteEffect(c.options);
        Load();
        // Seeding 99 shows that the outputs are set, not added to.
        int nMax = 99;
        int nMin = 99;
        m_frame.GetEffectRange(c.bAC, 0, &nMax, &nMin);
        EXPECT_EQ(nMax, c.nMax);
        EXPECT_EQ(nMin, c.nMin);
    }
}

TEST_F(FrameHostTest, GlimrCountsOnBattery) {
    WriteEffect({{L"GLIMR", L"2"}});
    Load();
    // The option count is read from the scheme object, so the expectation is derived from it
    // rather than fixed.
    const int nOptions = m_frame.m_pScheme->GetPwrVariableOptCount(L"GLIMR");
    ASSERT_GT(nOptions, 0);
    int nMax = 0;
    int nMin = 0;
    m_frame.GetEffectRange(0, 0, &nMax, &nMin);
    // On battery GLIMR's weight of 2 counts once per option, giving 2 × options, and the minimum
    // stays 0.
    EXPECT_EQ(nMax, 2 * nOptions);
    EXPECT_EQ(nMin, 0);
}

// --- the skin -----------------------------------------------------------------------------------

class FrameSkinTest : public TrayWindowTest {};

// One width and edition, with the caption bitmap, the caption's horizontal extent and the
// trademark's vertical extent expected for them.
struct SkinCase {
    int nWidth;
    int bRTL;
    UINT nBitmap;
    RECT rcCaption;
    LONG nTrademarkTop;
    LONG nTrademarkBottom;
};

// The first column from x, stepping by dx, where the picture has a white pixel in rows top to
// bottom - 1; -1 when there is none before the edge.
int FirstWhiteColumn(const QImage& picture, int x, int dx, int top, int bottom) {
    // Scans columns outward from x until a whitish pixel turns up in the given rows or the scan
    // passes the picture's edge.
    for (; x >= 0 && x < picture.width(); x += dx) {
        for (int y = top; y < bottom; ++y) {
            if (IsWhitish(PixelAt(picture, x, y)))
                return x;
        }
    }
    return -1;
}

TEST_F(FrameSkinTest, TheCaptionBandShowsTheProductNameWithARingAroundTheTrademark) {
    // clang-format off
    const SkinCase cases[] = {
        {441, 0, 2157, {59, 12, 500, 47}, 14, 27},
        {566, 0, 2158, {74, 12, 505, 47}, 15, 28},
        {441, 1, 2157, {50, 12, 320, 47}, 14, 23},
        {566, 1, 2158, {20, 12, 380, 47}, 15, 28},
    };
    // clang-format on
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + (c.bRTL ? " right-to-left" : " standard"));
        // The edition flag is set before the dialog is built. It is reset after the loop so later
        // tests see the standard edition.
        g_bRTLEdition = c.bRTL;
        CTestFrameDlg dialog(c.nWidth);
        WhenShown shown(kTestTitle, [&](HWND hWnd) {
            // Both widths are above 420, so the caption band is 60 pixels high; the bitmap differs
            // between the two widths.
            EXPECT_EQ(dialog.m_nCaptionHeight, 60);
            EXPECT_EQ(dialog.m_nCaptionBitmap, c.nBitmap);
            ASSERT_TRUE(dialog.m_pCaption);
            EXPECT_EQ(dialog.m_pCaption->GetWindowText(), L"Tavrin   Power Manager");
            RECT rc;
            dialog.m_pCaption->GetWindowRect(&rc);
            // A RECT's left/top and right/bottom pairs are each laid out as a POINT, so these two
            // calls move all four edges into client coordinates.
            dialog.ScreenToClient(reinterpret_cast<POINT*>(&rc.left));
            dialog.ScreenToClient(reinterpret_cast<POINT*>(&rc.right));
            EXPECT_EQ(rc.left, c.rcCaption.left);
            EXPECT_EQ(rc.right, c.rcCaption.right);
            ASSERT_TRUE(dialog.m_pTrademark);
            EXPECT_EQ(dialog.m_pTrademark->GetText(), L"R");
            const RECT mark = dialog.m_rcTrademark;
            EXPECT_EQ(mark.top, c.nTrademarkTop);
            EXPECT_EQ(mark.bottom, c.nTrademarkBottom);
            const QImage picture =
                TakePicture(hWnd, "frame-" + std::to_string(c.nWidth) + (c.bRTL ? "-rtl" : "-std"));
            // The ring's left edge, three pixels left of the trademark, is white on the band.
            const int nRingLeft = mark.left - 3;
            // The ring is a square as wide as the trademark is tall. At 441 standard the mark runs
            // from 14 to 27, so the ring is 13 pixels wide and its middle row is 20.
            const int nRingRight = nRingLeft + (mark.bottom - mark.top);
            const int nMiddle = (mark.top + mark.bottom) / 2;
            EXPECT_TRUE(IsWhitish(PixelAt(picture, nRingLeft, nMiddle)))
                << std::hex << PixelAt(picture, nRingLeft, nMiddle);
            // Below the ring only the caption's letters are white: the ring sits in the gap
            // between the last letter of the name and the first of the next word.
            const int nRingCentre = (nRingLeft + nRingRight) / 2;
            const int nBelow = mark.bottom + 1;
            // Scanning from the ring's centre in the rows below the mark finds the nearest white
            // letters on each side, which must lie outside the ring.
            const int nNameEnd = FirstWhiteColumn(picture, nRingCentre, -1, nBelow, rc.bottom);
            const int nNextStart = FirstWhiteColumn(picture, nRingCentre, 1, nBelow, rc.bottom);
            EXPECT_GE(nNameEnd, rc.left) << "the name is drawn left of the ring";
            EXPECT_LT(nNameEnd, nRingLeft);
            EXPECT_GT(nNextStart, nRingRight);
            // The first band begins below the caption band.
            EXPECT_EQ(PixelAt(picture, 5, 62), 0xF4F0ECu);
            // Clicking OK ends DoModal with IDOK; Acted confirms the callback really ran.
            pavra_test::ClickButton(hWnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(shown.Acted());
    }
    g_bRTLEdition = 0;
}

TEST_F(FrameSkinTest, AnotherCaptionGetsNoTrademarkAndNoRing) {
    // A short caption, so that nothing but a ring could be white where the ring would be.
    SetInstalledValue(L"PavlibCfg.ini", L"PavraCfg", L"ResID", L"114");
    CTestFrameDlg dialog(441);
    WhenShown shown(kTestTitle, [&](HWND hWnd) {
        ASSERT_TRUE(dialog.m_pCaption);
        EXPECT_EQ(dialog.m_pCaption->GetWindowText(), L"R");
        EXPECT_FALSE(dialog.m_pTrademark);
        const QImage picture = TakePicture(hWnd, "frame-other-caption");
        // With no trademark there is no ring, so this spot in the band stays non-white.
        EXPECT_FALSE(IsWhitish(PixelAt(picture, 112, 20)));
        pavra_test::ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shown.Acted());
}

TEST_F(FrameSkinTest, ANarrowCaptionHasNoWindowAndTheSkinStaysHarmless) {
    CFrameDlg frame(0);
    // At width 200 the caption object exists and keeps its text and bitmap, but no window is
    // created for it.
    frame.CreateCaption(200);
    EXPECT_EQ(frame.m_nCaptionBitmap, 2157u);
    ASSERT_TRUE(frame.m_pCaption);
    EXPECT_EQ(frame.m_pCaption->GetSafeHwnd(), nullptr);
    EXPECT_EQ(frame.m_pCaption->GetText(), L"Tavrin   Power Manager");
    EXPECT_FALSE(frame.m_pTrademark);
    // With no window, changing the caption text returns 0.
    EXPECT_EQ(frame.SetCaptionText(L"Other"), 0);
    HDC hMem = CreateCompatibleDC(nullptr);
    HBITMAP hBitmap = CreateCompatibleBitmap(nullptr, 300, 100);
    // The bitmap gives the memory DC a surface to draw on. The old object is put back before the
    // bitmap and DC are deleted, as GDI requires.
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    EXPECT_EQ(frame.DrawFrame(hMem), 1);
    SelectObject(hMem, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMem);
}

TEST_F(FrameSkinTest, WithoutACaptionDrawingTheBandFailsAndSaysSo) {
    CFrameDlg frame(0);
    HDC hMem = CreateCompatibleDC(nullptr);
    // A bitmap ID that does not load makes DrawBitmap return 0, yet DrawFrame still returns 1 for
    // a frame without a caption.
    EXPECT_EQ(frame.DrawBitmap(hMem, 9999, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(frame.DrawFrame(hMem), 1);
    DeleteDC(hMem);
    // A bitmap load failure is logged in this exact form, with CRLF on both sides.
    EXPECT_THAT(ReadLog(), HasSubstr("\r\n error load bmp 1814 \r\n"));
}

}  // namespace
