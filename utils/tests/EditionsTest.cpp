// Every window of the tray in both editions, side by side. The right-to-left edition puts a few
// named controls at places of its own and lays the wizard out from the right (a control at x in
// a window of width W shows at W - x - w); every other control keeps the standard edition's
// place. The pictures of both editions land in the screenshots folder ("<window>-std",
// "<window>-rtl").

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Balloon2Dlg.h"
#include "BatteryStatusDlg.h"
#include "DeviceShowDlg.h"
#include "DummyDlg.h"
#include "MessageDlgs.h"
#include "PavraGlobals.h"
#include "SchemeEditDlg.h"
#include "SchemeMainDlg.h"
#include "SchemeNewWizard.h"
#include "SchemeOptionDlg.h"
#include "TrayDialogSupport.h"
#include "TrayMenu.h"
#include "platform/ui/drawing.h"
#include "platform/ui/menus.h"
#include "platform/ui/window_functions.h"
#include "scheme_service_process.h"
#include "test_labels.h"
#include "ui_texts.h"

PAVREL_SUITE_LABELS(EditionsTest, process);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::Corners;
using pavra_test::EDIT_TITLE;
using pavra_test::MAIN_TITLE;
using pavra_test::ScreenshotPath;
using pavra_test::TakePicture;
using pavra_test::TopLevelTitled;
using pavra_test::TraySchemeServiceTest;
using pavra_test::WhenShown;
using pavra_test::WIZARD_TITLE;

// Where a shown window's controls are, in pixels from its client area's top-left corner on the
// screen: the named ones by name and, for a window that is not mirrored, every visible control
// (a mirrored window moves only its own controls, not the parts inside them).
struct Layout {
    int nWidth = 0;
    int nFields = 0;
    std::map<std::string, RECT> named;
    std::vector<RECT> all;
};

Layout Measure(const std::wstring& sTitle, const std::vector<std::pair<std::string, HWND>>& named,
               bool bAll) {
    Layout layout;
    QWidget* pTop = TopLevelTitled(sTitle);
    EXPECT_NE(pTop, nullptr);
    if (pTop == nullptr)
        return layout;
    const QPoint origin = pTop->mapToGlobal(QPoint(0, 0));
    layout.nWidth = pTop->width();
    for (const auto& [sName, hControl] : named) {
        RECT rc{};
        EXPECT_TRUE(GetWindowRect(hControl, &rc)) << sName;
        layout.named[sName] = RECT{rc.left - origin.x(), rc.top - origin.y(), rc.right - origin.x(),
                                   rc.bottom - origin.y()};
    }
    if (bAll) {
        for (QWidget* pWidget : pTop->findChildren<QWidget*>()) {
            if (!pWidget->isVisible() || pWidget->isWindow())
                continue;
            const QPoint at = pWidget->mapTo(pTop, QPoint(0, 0));
            layout.all.push_back(
                RECT{at.x(), at.y(), at.x() + pWidget->width(), at.y() + pWidget->height()});
        }
    }
    return layout;
}

// A control that the right-to-left edition places elsewhere: its places in the dialog's own
// coordinates in the standard and in the right-to-left edition. Only the move between them is
// compared, so an edge given as 0 in both stays where it is.
struct Moved {
    std::string sName;
    RECT rcStandard;
    RECT rcRightToLeft;
};

RECT MovedBy(const RECT& rc, const Moved& moved) {
    return RECT{rc.left + moved.rcRightToLeft.left - moved.rcStandard.left,
                rc.top + moved.rcRightToLeft.top - moved.rcStandard.top,
                rc.right + moved.rcRightToLeft.right - moved.rcStandard.right,
                rc.bottom + moved.rcRightToLeft.bottom - moved.rcStandard.bottom};
}

RECT Mirrored(const RECT& rc, int nWidth) {
    return RECT{nWidth - rc.right, rc.top, nWidth - rc.left, rc.bottom};
}

bool Before(const RECT& a, const RECT& b) {
    return Corners(a) < Corners(b);
}

// The frame's caption (the edit dialog has none) in a dialog wider than 500 pixels, and in one
// of 201 to 500.
const Moved WIDE_CAPTION{"caption", {74, 12, 505, 47}, {20, 12, 380, 47}};
const Moved NARROW_CAPTION{"caption", {59, 12, 500, 47}, {50, 12, 320, 47}};

// The wide caption's text, which the right-to-left edition aligns to the right of its box, so
// that the trademark in the blanks after the maker's name moves with the text's left end.
LONG WideCaptionTextWidth() {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf;
    lf.lfHeight = 30;
    lf.lfWidth = 12;
    lf.lfWeight = FW_SEMIBOLD;
    std::wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(dc, hFont);
    const std::wstring sText = PRODUCT_CAPTION_SPACED;
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, sText.c_str(), static_cast<int>(sText.size()), &size));
    SelectObject(dc, hOld);
    DeleteObject(hFont);
    DeleteDC(dc);
    return size.cx;
}

// The battery dialog (441 wide) has the narrow caption with a smaller trademark; its fields
// fill the left column first, and the right-to-left edition narrows the left columns and starts
// the right caption column earlier.
std::vector<Moved> BatteryMoves(const Layout& standard) {
    std::vector<Moved> moves = {
        NARROW_CAPTION,
        // The trademark follows the caption's text; its smaller ring sits two pixels further
        // into the blanks after the maker's name.
        {"trademark", {59, 14, 59, 27}, {50 + 2, 14, 50 + 2, 23}},
        {"battery-label", {27, 0, 132, 0}, {27, 0, 92, 0}},
        {"battery-list", {135, 0, 290, 0}, {115, 0, 250, 0}},
    };
    const int nLeft = (standard.nFields + 1) / 2;
    for (int k = 0; k < standard.nFields; ++k) {
        const std::string sK = std::to_string(k);
        if (k < nLeft) {
            moves.push_back({"label" + sK, {27, 0, 172, 0}, {27, 0, 162, 0}});
            moves.push_back({"value" + sK, {174, 0, 252, 0}, {164, 0, 242, 0}});
        } else {
            moves.push_back({"label" + sK, {262, 0, 335, 0}, {252, 0, 335, 0}});
            moves.push_back({"value" + sK, {340, 0, 410, 0}, {340, 0, 410, 0}});
        }
    }
    return moves;
}

// Why a control that the toolkit draws does not show its own text whole, empty when it does:
// the text's advance in the control's font against the room the control's style leaves it.
std::string NativeCut(QWidget* pWidget) {
    const QFontMetrics metrics(pWidget->font());
    QStyle* pStyle = pWidget->style();
    const auto cut = [&](const QString& sText, int nRoom) -> std::string {
        const int nNeeded = metrics.horizontalAdvance(sText);
        if (sText.isEmpty() || nNeeded <= nRoom)
            return {};
        return "\"" + sText.toStdString() + "\" needs " + std::to_string(nNeeded) + " pixels of " +
               std::to_string(nRoom);
    };
    if (qobject_cast<QCheckBox*>(pWidget) != nullptr ||
        qobject_cast<QRadioButton*>(pWidget) != nullptr) {
        const bool bCheck = qobject_cast<QCheckBox*>(pWidget) != nullptr;
        const int nIndicator = pStyle->pixelMetric(bCheck ? QStyle::PM_IndicatorWidth
                                                          : QStyle::PM_ExclusiveIndicatorWidth) +
                               pStyle->pixelMetric(bCheck ? QStyle::PM_CheckBoxLabelSpacing
                                                          : QStyle::PM_RadioButtonLabelSpacing);
        // The box itself is drawn whole too, also beside a caption of its own.
        const int nBox = pStyle->pixelMetric(bCheck ? QStyle::PM_IndicatorWidth
                                                    : QStyle::PM_ExclusiveIndicatorWidth);
        if (pWidget->width() < nBox)
            return "its box needs " + std::to_string(nBox) + " pixels of " +
                   std::to_string(pWidget->width());
        return cut(static_cast<QAbstractButton*>(pWidget)->text(), pWidget->width() - nIndicator);
    }
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
        return cut(pButton->text(),
                   pWidget->width() - 2 * pStyle->pixelMetric(QStyle::PM_ButtonMargin));
    if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
        return cut(pGroup->title(), pWidget->width() - 16);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget))
        return cut(pEdit->text(), pWidget->width() - 8);
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        const int nRoom = pWidget->width() - pStyle->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
        for (int i = 0; i < pCombo->count(); ++i) {
            if (std::string sWhy = cut(pCombo->itemText(i), nRoom); !sWhy.empty())
                return sWhy;
        }
        return {};
    }
    if (auto* pTree = qobject_cast<QTreeWidget*>(pWidget)) {
        const int nRoom =
            pTree->columnWidth(0) - pStyle->pixelMetric(QStyle::PM_IndicatorWidth) - 12;
        for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
            if (std::string sWhy = cut(pTree->topLevelItem(i)->text(0), nRoom); !sWhy.empty())
                return sWhy;
        }
        return {};
    }
    if (auto* pTabs = qobject_cast<QTabBar*>(pWidget)) {
        for (int i = 0; i < pTabs->count(); ++i) {
            const int nIcon = pTabs->tabIcon(i).isNull() ? 0 : pTabs->iconSize().width() + 4;
            if (std::string sWhy = cut(pTabs->tabText(i), pTabs->tabRect(i).width() - nIcon - 8);
                !sWhy.empty())
                return sWhy;
        }
    }
    return {};
}

// A teacher's, since only a teacher may change schemes, which the scheme dialogs and the wizard
// offer.
class EditionsTest : public TraySchemeServiceTest {
  protected:
    void SetUp() override {
        TraySchemeServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        // The user's schemes as the tray's first run makes them: the three built-in ones with
        // every value from the installed defaults, the first of them active.
        {
            CDummyDlg start;
            ASSERT_EQ(start.InitCfgFile(), 1);
        }
        g_nPowerStatus = 1;
        g_nMaxNameLen = 32;
        g_nMaxSchemeNum = 15;
        m_nActive = CSchemeEx().GetActivePwrScheme();
        std::vector<PWRDESP> list;
        CSchemeEx().EnumPwrSchemes(list);
        ASSERT_EQ(list.size(), 3u);
        ASSERT_EQ(list[0].nSchemeID, m_nActive);
        m_maximum = list[1];
        // Scheme 0 on mains power switches the wireless network off, which the device dialog
        // lists.
        SetSchemeVariable(0, 1, "Wifi", 0);
        g_DeviceList = {{6, -1, L"Wifi", L"Wireless network"}, {8, -1, L"3G", L"3G modem"}};
        ASSERT_EQ(SetDevShowFlag(0), 1);
        m_model.Init();
    }
    void TearDown() override {
        g_nPowerStatus = 0;
        TraySchemeServiceTest::TearDown();
    }

    // Runs a modal dialog with that title; measure runs once it shows, then the dialog closes
    // with the button.
    template <class Dialog>
    Layout RunModal(Dialog& dialog, const std::wstring& sTitle, int nClose,
                    const std::function<Layout(HWND)>& measure) {
        Layout layout;
        WhenShown shown(sTitle, [&](HWND hWnd) {
            layout = measure(hWnd);
            Look(sTitle);
            TakePicture(hWnd, m_sPicture);
            ClickButton(hWnd, nClose);
        });
        dialog.DoModal();
        EXPECT_TRUE(shown.Acted());
        return layout;
    }
    template <class Dialog>
    Layout RunPlain(Dialog& dialog, const std::wstring& sTitle, int nClose) {
        return RunModal(dialog, sTitle, nClose, [&](HWND hWnd) {
            return Measure(sTitle, {{"ok", GetDlgItem(hWnd, nClose)}}, true);
        });
    }

  public:
    // Each window, shown in the current edition.
    Layout About() {
        CAboutDlg dialog;
        return RunPlain(dialog, LoadResString(132), IDOK);
    }
    Layout Warning() {
        CWarningDlg dialog;
        dialog.SetContent(LoadResString(112), LoadResString(484), 300, 130);
        return RunPlain(dialog, LoadResString(112), IDOK);
    }
    Layout Confirm() {
        CConfirmDlg dialog;
        dialog.SetContent(LoadResString(112), LoadResString(484));
        return RunPlain(dialog, LoadResString(112), IDCANCEL);
    }
    Layout Option() {
        CSchemeOptionDlg dialog;
        return RunPlain(dialog, LoadResString(116), IDCANCEL);
    }
    Layout Device() {
        CDeviceShowDlg dialog;
        Layout layout;
        const std::wstring sTitle = LoadResString(483);
        WhenShown shown(sTitle, [&](HWND hWnd) {
            layout = Measure(sTitle, {{"list", dialog.m_list.GetSafeHwnd()}}, true);
            Look(sTitle);
            TakePicture(hWnd, m_sPicture);
            ClickButton(hWnd, IDCANCEL);
        });
        dialog.ShowDeviceDialog(0, 1);
        EXPECT_TRUE(shown.Acted());
        return layout;
    }
    Layout Battery() {
        CBatteryStatusDlg dialog;
        const std::wstring sTitle = LoadResString(119);
        return RunModal(dialog, sTitle, IDOK, [&](HWND hWnd) {
            std::vector<std::pair<std::string, HWND>> named = {
                {"caption", dialog.m_pCaption->GetSafeHwnd()},
                {"trademark", dialog.m_pTrademark->GetSafeHwnd()},
                {"battery-label", GetDlgItem(hWnd, 2028)},
                {"battery-list", dialog.m_cbBattery.GetSafeHwnd()},
            };
            for (std::size_t k = 0; k < dialog.m_pFieldLabels.size(); ++k) {
                named.emplace_back("label" + std::to_string(k),
                                   dialog.m_pFieldLabels[k]->GetSafeHwnd());
                named.emplace_back("value" + std::to_string(k),
                                   dialog.m_pFieldValues[k]->GetSafeHwnd());
            }
            Layout layout = Measure(sTitle, named, true);
            layout.nFields = static_cast<int>(dialog.m_pFieldLabels.size());
            return layout;
        });
    }
    Layout Main() {
        CSchemeMainDlg dialog;
        return RunModal(dialog, MAIN_TITLE, IDCANCEL, [&](HWND) {
            return Measure(MAIN_TITLE,
                           {{"caption", dialog.m_pCaption->GetSafeHwnd()},
                            {"trademark", dialog.m_pTrademark->GetSafeHwnd()}},
                           true);
        });
    }
    Layout Edit() {
        // The main dialog edits only a scheme that is not the active one.
        CSchemeEditDlg dialog;
        dialog.m_nSchemeID = m_maximum.nSchemeID;
        dialog.m_nDefaultType = 0;
        dialog.SetSchemeName(m_maximum.sName);
        return RunModal(dialog, EDIT_TITLE, IDCANCEL, [&](HWND) {
            return Measure(EDIT_TITLE,
                           {{"name-label", dialog.m_nameLabel.GetSafeHwnd()},
                            {"name-edit", dialog.m_nameEdit.GetSafeHwnd()}},
                           true);
        });
    }
    static std::vector<std::pair<std::string, HWND>> WizardButtons(HWND hWnd) {
        return {{"back", GetDlgItem(hWnd, ID_WIZBACK)},
                {"cancel", GetDlgItem(hWnd, IDCANCEL)},
                {"help", GetDlgItem(hWnd, IDHELP)}};
    }
    Layout WizardName() {
        CSchemeNewWizard wizard;
        wizard.AddPages(&m_model);
        return RunModal(wizard, WIZARD_TITLE, IDCANCEL, [&](HWND hWnd) {
            CIconPage& page = wizard.m_pageIcon;
            auto named = WizardButtons(hWnd);
            named.emplace_back("next", GetDlgItem(hWnd, ID_WIZNEXT));
            named.emplace_back("name-label", page.m_nameLabel.GetSafeHwnd());
            named.emplace_back("name-edit", page.m_nameEdit.GetSafeHwnd());
            named.emplace_back("icon-list", page.m_pIconList->GetSafeHwnd());
            return Measure(WIZARD_TITLE, named, false);
        });
    }
    Layout WizardMains() {
        CSchemeNewWizard wizard;
        wizard.AddPages(&m_model);
        return RunModal(wizard, WIZARD_TITLE, IDCANCEL, [&](HWND hWnd) {
            wizard.m_pageIcon.m_nameEdit.SetWindowText(L"Evening");
            EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            EXPECT_TRUE(wizard.PressButton(PSBTN_NEXT));
            ui::PumpPendingMessages();
            EXPECT_EQ(wizard.GetActiveIndex(), 2);
            auto named = WizardButtons(hWnd);
            named.emplace_back("finish", GetDlgItem(hWnd, ID_WIZFINISH));
            return Measure(WIZARD_TITLE, named, false);
        });
    }

    // The tray menu, shown as the hidden window shows it: with the built-in schemes' names, and
    // with one renamed to a name of the longest the service keeps.
    Layout MenuWithLongName() {
        std::vector<PWRDESP> list;
        CSchemeEx().EnumPwrSchemes(list);
        EXPECT_EQ(list.size(), 3u);
        std::vector<std::pair<int, std::wstring>> named;
        for (const PWRDESP& desp : list)
            named.emplace_back(desp.nSchemeID, desp.sName);
        std::vector<std::pair<int, std::wstring>> renamed = named;
        if (renamed.size() > 2)
            renamed[2].second = L"Mathematics and Physics lessons";
        WriteUserList(renamed);
        Layout layout = Menu();
        WriteUserList(named);
        return layout;
    }
    Layout Menu() {
        // On battery the battery item's lines are short, so the scheme names set the width.
        g_nPowerStatus = 2;
        g_nBatteryPercent = 45;
        g_nBatteryTime = 5400;
        g_nBatteryCount = 1;
        CCustomMenu menu;
        EXPECT_EQ(BuildTrayMenu(menu), 1);
        ui::Window owner;
        EXPECT_TRUE(owner.CreateEx(0, L"TrayMenuOwner", L"Tray menu owner", WS_POPUP,
                                   RECT{0, 0, 10, 10}, nullptr, 0));
        ui::SetMenuShownObserver([&](HMENU) {
            EXPECT_TRUE(ui::SaveTrackedMenuImage(ScreenshotPath(m_sPicture)));
            ui::DismissTrackedMenu();
        });
        EXPECT_TRUE(menu.TrackPopupMenu(0, 200, 150, &owner));
        ui::SetMenuShownObserver(nullptr);
        g_nPowerStatus = 1;
        return {};
    }
    // The battery notice with its link, and the notice of the devices that are off (every
    // device of the list).
    Layout BatteryNotice() { return Notice(1); }
    Layout DeviceNotice() {
        for (DeviceDesp& device : g_DeviceList)
            device.nValue = 0;
        return Notice(0);
    }
    Layout Notice(int nKind) {
        EXPECT_TRUE(g_Balloon.Create(110));
        g_Balloon.m_nPowerStatus = 2;
        g_Balloon.m_nPercent = 45;
        g_Balloon.m_nSeconds = 5400;
        g_Balloon.SetBalloonContent(nKind);
        g_Balloon.ShowWindow(SW_SHOW);
        g_Balloon.DrawBalloon();
        ui::PumpPendingMessages();
        TakePicture(g_Balloon.GetSafeHwnd(), m_sPicture);
        // The notice's texts go onto its picture, which the window shows at its own place: none
        // may run into the link above it.
        RECT rcLink;
        g_Balloon.m_link.GetWindowRect(&rcLink);
        POINT at{rcLink.left, rcLink.top};
        g_Balloon.ScreenToClient(&at);
        Layout layout;
        layout.named["link"] =
            RECT{at.x, at.y, at.x + rcLink.right - rcLink.left, at.y + rcLink.bottom - rcLink.top};
        g_Balloon.ShowWindow(SW_HIDE);
        g_Balloon.DestroyWindow();
        return layout;
    }

    // Runs the look of the current window, once it shows, on its top-level widget.
    void Look(const std::wstring& sTitle) {
        if (!m_look)
            return;
        if (QWidget* pTop = TopLevelTitled(sTitle))
            m_look(pTop);
    }

  protected:
    std::function<void(QWidget*)> m_look;
    std::string m_sPicture;
    CFrameDlg m_model{0};
    int m_nActive = 0;
    // The built-in scheme of the greatest performance, which the edit dialog shows.
    PWRDESP m_maximum;
};

TEST_F(EditionsTest, EveryWindowHasTheStandardPlacesOrTheRightToLeftOnes) {
    using Open = Layout (EditionsTest::*)();
    using Moves = std::vector<Moved> (*)(const Layout&);
    // clang-format off
    const struct { const char* szWindow; Open open; bool bMirrored; Moves moves; } windows[] = {
        {"about",   &EditionsTest::About,   false, [](const Layout&) { return std::vector<Moved>{}; }},
        {"warning", &EditionsTest::Warning, false, [](const Layout&) { return std::vector<Moved>{}; }},
        {"confirm", &EditionsTest::Confirm, false, [](const Layout&) { return std::vector<Moved>{}; }},
        {"option",  &EditionsTest::Option,  false, [](const Layout&) { return std::vector<Moved>{}; }},
        {"device",  &EditionsTest::Device,  false, [](const Layout&) { return std::vector<Moved>{}; }},
        {"battery", &EditionsTest::Battery, false, &BatteryMoves},
        {"scheme-main", &EditionsTest::Main, false, [](const Layout&) {
            const LONG nText = 380 - WideCaptionTextWidth();
            return std::vector<Moved>{WIDE_CAPTION,
                                      {"trademark", {74, 15, 74, 28}, {nText, 15, nText, 28}}}; }},
        {"scheme-edit", &EditionsTest::Edit, false, [](const Layout&) {
            return std::vector<Moved>{
                {"name-label", {20, 15, 90, 45}, {20, 15, 85, 35}},
                {"name-edit", {90, 13, 290, 33}, {115, 13, 295, 33}}}; }},
        {"wizard-name", &EditionsTest::WizardName, true, [](const Layout&) {
            return std::vector<Moved>{
                {"name-label", {20, 65, 90, 90}, {40, 65, 150, 85}},
                {"name-edit", {90, 63, 270, 83}, {145, 63, 325, 83}},
                {"icon-list", {20, 95, 460, 265}, {40, 95, 470, 265}}}; }},
        {"wizard-mains", &EditionsTest::WizardMains, true, [](const Layout&) {
            return std::vector<Moved>{}; }},
    };
    // clang-format on
    for (const auto& w : windows) {
        SCOPED_TRACE(w.szWindow);
        Layout layouts[2];
        for (int bRTL : {0, 1}) {
            g_bRTLEdition = bRTL;
            m_sPicture = std::string(w.szWindow) + (bRTL ? "-rtl" : "-std");
            layouts[bRTL] = (this->*w.open)();
        }
        g_bRTLEdition = 0;
        const Layout& standard = layouts[0];
        const Layout& rtl = layouts[1];
        ASSERT_FALSE(standard.named.empty());
        EXPECT_EQ(rtl.nWidth, standard.nWidth);

        // The right-to-left places: each named control moved as the edition moves it, then
        // mirrored where the whole window reads from the right.
        std::map<std::string, RECT> expected = standard.named;
        std::vector<RECT> expectedAll = standard.all;
        for (const Moved& moved : w.moves(standard)) {
            SCOPED_TRACE(moved.sName);
            ASSERT_EQ(standard.named.count(moved.sName), 1u);
            const RECT& rc = standard.named.at(moved.sName);
            expected[moved.sName] = MovedBy(rc, moved);
            auto it = std::find_if(expectedAll.begin(), expectedAll.end(),
                                   [&](const RECT& r) { return Corners(r) == Corners(rc); });
            if (it != expectedAll.end())
                *it = expected[moved.sName];
        }
        for (auto& [sName, rc] : expected) {
            if (w.bMirrored)
                rc = Mirrored(rc, standard.nWidth);
            SCOPED_TRACE(sName);
            ASSERT_EQ(rtl.named.count(sName), 1u);
            EXPECT_EQ(Corners(rtl.named.at(sName)), Corners(rc));
        }
        // Every other control stays where it is.
        std::vector<RECT> actualAll = rtl.all;
        std::sort(expectedAll.begin(), expectedAll.end(), Before);
        std::sort(actualAll.begin(), actualAll.end(), Before);
        std::vector<std::vector<LONG>> want, got;
        for (const RECT& rc : expectedAll)
            want.push_back(Corners(rc));
        for (const RECT& rc : actualAll)
            got.push_back(Corners(rc));
        EXPECT_EQ(got, want);
    }
}

}  // namespace

namespace {

TEST_F(EditionsTest, EveryTextOfEveryWindowAndMenuShowsWholeInBothEditions) {
    using Open = Layout (EditionsTest::*)();
    // Three devices, the most the installed configuration switches.
    g_DeviceList = {{6, -1, L"Wifi", L"Wireless network"},
                    {7, -1, L"LANStatus", L"Wired network adapter"},
                    {8, -1, L"3G", L"3G modem"}};
    g_DeviceList.front().nValue = 0;
    // clang-format off
    const struct { const char* szWindow; Open open; } windows[] = {
        {"about",          &EditionsTest::About},
        {"warning",        &EditionsTest::Warning},
        {"confirm",        &EditionsTest::Confirm},
        {"option",         &EditionsTest::Option},
        {"device",         &EditionsTest::Device},
        {"battery",        &EditionsTest::Battery},
        {"scheme-main",    &EditionsTest::Main},
        {"scheme-edit",    &EditionsTest::Edit},
        {"wizard-name",    &EditionsTest::WizardName},
        {"wizard-mains",   &EditionsTest::WizardMains},
        {"menu",           &EditionsTest::Menu},
        {"menu-long-name", &EditionsTest::MenuWithLongName},
        {"battery-notice", &EditionsTest::BatteryNotice},
        {"device-notice",  &EditionsTest::DeviceNotice},
    };
    // clang-format on
    for (const auto& w : windows) {
        for (int bRTL : {0, 1}) {
            SCOPED_TRACE(std::string(w.szWindow) + (bRTL ? " right-to-left" : " standard"));
            g_bRTLEdition = bRTL;
            m_sPicture = std::string("texts-") + w.szWindow + (bRTL ? "-rtl" : "-std");
            platform::testing::DrawnTextRecorder recorder;
            std::vector<std::pair<std::string, std::string>> natives;
            // The controls that the toolkit draws, looked at while the window shows.
            m_look = [&](QWidget* pTop) {
                for (QWidget* pWidget : pTop->findChildren<QWidget*>()) {
                    if (!pWidget->isVisible() || pWidget->width() == 0)
                        continue;
                    if (std::string sWhy = NativeCut(pWidget); !sWhy.empty())
                        natives.emplace_back(pWidget->metaObject()->className(), sWhy);
                }
            };
            const Layout layout = (this->*w.open)();
            m_look = nullptr;
            for (const auto& [sClass, sWhy] : natives)
                ADD_FAILURE() << sClass << ": " << sWhy;
            const std::vector<platform::testing::ShownText> texts = recorder.Take();
            EXPECT_FALSE(texts.empty());
            for (const platform::testing::ShownText& text : texts) {
                SCOPED_TRACE(WideToAnsi(text.text.c_str()));
                EXPECT_EQ(platform::testing::Cut(text), "");
                if (layout.named.count("link") == 1 && text.pTopLevel == nullptr) {
                    const RECT& rc = layout.named.at("link");
                    EXPECT_FALSE(text.ink.intersects(
                        QRect(QPoint(rc.left, rc.top), QPoint(rc.right - 1, rc.bottom - 1))))
                        << "it runs into the link";
                }
            }
        }
    }
    g_bRTLEdition = 0;
}

}  // namespace
