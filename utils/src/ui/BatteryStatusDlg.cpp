// The battery status dialog: its field list, its layout and its refresh.

#include "BatteryStatusDlg.h"

#include <algorithm>
#include <cwchar>

#include "BatteryFields.h"
#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "TrayDialogs.h"
#include "mirel/pm.h"
#include "platform/format.h"
#include "platform/modules.h"
#include "platform/ui/locale.h"
#include "platform/ui/shell.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

// Control ids from the dialog template; the two *_FIRST bases below are for rows created at run
// time.
constexpr UINT IDD_BATTERY_STATUS = 133;
constexpr int IDC_POWER_GROUP = 2021;
constexpr int IDC_DETAILS_GROUP = 2022;
constexpr int IDC_POWER_SOURCE = 2023;
constexpr int IDC_PERCENT = 2024;
constexpr int IDC_HIDDEN1 = 2025;
constexpr int IDC_HIDDEN2 = 2026;
constexpr int IDC_BATTERY_LIST = 2027;
constexpr int IDC_BATTERY_LABEL = 2028;
constexpr int IDC_HELP = 0xE146;
// Row k's label gets 5000+k and its value 5200+k; the two ranges stay apart only while fewer than
// 200 fields are shown.
constexpr int IDC_FIELD_LABEL_FIRST = 5000;
constexpr int IDC_FIELD_VALUE_FIRST = 5200;

constexpr UINT IDS_TITLE = 119;
constexpr UINT IDS_POWER_GROUP = 120;
constexpr UINT IDS_POWER_SOURCE = 121;
constexpr UINT IDS_PERCENT = 122;
constexpr UINT IDS_DETAILS_GROUP = 123;
constexpr UINT IDS_BATTERY_LABEL = 124;
constexpr UINT IDS_CLOSE = 125;
constexpr UINT IDS_CHEMISTRY = 443;
constexpr UINT IDS_STATE_UNKNOWN = 462;
constexpr UINT IDS_STATE_MAINS = 463;
constexpr UINT IDS_BATTERY = 464;

// The dialog refreshes every three seconds from InitDialogData until OnDestroy.
constexpr UINT_PTR REFRESH_TIMER = 1;
constexpr UINT REFRESH_PERIOD_MS = 3000;
constexpr int DIALOG_WIDTH = 441;
// A caption (including its colon) longer than this pushes the left value down 5 pixels in the
// standard edition.
constexpr int LONG_CAPTION = 30;

const wchar_t s_szList[] = L"BatteryInforList";
const wchar_t s_szHelpFile[] = L"Tavrin_Pavrel_help.pdf";

// The languages whose chemistry caption is too long for its place: Portuguese (Portugal), Greek.
bool HasLongChemistryCaption() {
    const LANGID nLanguage = GetUserDefaultLangID();
    return nLanguage == 0x0816 || nLanguage == 0x0408;
}

std::wstring Numbered(const wchar_t* szKey, int n) {
    return szKey + std::to_wstring(n);
}

// A count of [BatteryInforList]: a missing key or file, or a negative value, counts no fields.
int FieldCount(const wchar_t* szKey) {
    return std::max(0, GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, s_szList, szKey));
}

int ListInt(const std::wstring& sKey) {
    return GetCfgInt(CFG_KIND_INSTALL, g_szCfgFile, s_szList, sKey.c_str());
}

std::wstring ListString(const std::wstring& sKey) {
    std::wstring sText;
    ReadCfgString(g_szCfgFile, s_szList, sKey.c_str(), sText);
    return sText;
}

// A skipped or failed query leaves zero and a negative count is clamped, so callers can loop from
// 1 to the count without a check.
int QueryBatteryCount() {
    int nCount = 0;
    if (g_bMirelInit && Mirel_GetBatteryCount(&nCount) != 0)
        nCount = 0;
    return std::max(0, nCount);
}

// The controls' places: the left and right columns of the field rows and the battery list, and
// the two value columns that a refresh repaints.
struct RowColumns {
    // Pixel x positions: start and end of each column's caption and value, the battery label's
    // width, the list's x and width, and the right ends of the two rectangles Refresh invalidates.
    int nLeftCaption, nLeftCaptionEnd, nLeftValue, nLeftValueEnd;
    int nRightCaption, nRightCaptionEnd, nRightValue, nRightValueEnd;
    int nLabelWidth, nListX, nListWidth;
    int nRepaintLeftEnd, nRepaintRightEnd;
};
// clang-format off
constexpr RowColumns STANDARD_COLUMNS = {27, 172, 174, 252, 262, 335, 340, 410, 105, 135, 155, 260, 410};
constexpr RowColumns RTL_COLUMNS      = {27, 162, 164, 242, 252, 335, 340, 410,  65, 115, 135, 230, 390};
// clang-format on

const RowColumns& Columns() {
    return g_bRTLEdition ? RTL_COLUMNS : STANDARD_COLUMNS;
}

// A control missing from the template is skipped silently; the text is loaded from the resource
// id.
void PlaceItem(ui::Dialog& dialog, int nId, int x, int y, int cx, int cy, UINT nTextId) {
    if (ui::Window* pControl = dialog.GetDlgItem(nId)) {
        pControl->MoveWindow(x, y, cx, cy);
        pControl->SetWindowText(LoadResString(nTextId));
    }
}

}  // namespace

CBatteryStatusDlg::CBatteryStatusDlg() : CFrameDlg(IDD_BATTERY_STATUS) {
    OnCommandId(IDC_HELP, [] { OpenHelpFile(); });
}

CBatteryStatusDlg::~CBatteryStatusDlg() = default;

void CBatteryStatusDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_POWER_SOURCE, m_stPowerSource);
    ui::DDX_Control(pDX, IDC_PERCENT, m_stPercent);
    ui::DDX_Control(pDX, IDC_HIDDEN1, m_stHidden1);
    ui::DDX_Control(pDX, IDC_HIDDEN2, m_stHidden2);
    ui::DDX_Control(pDX, IDC_BATTERY_LIST, m_cbBattery);
}

BOOL CBatteryStatusDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    SetWindowText(LoadResString(IDS_TITLE));
    InitDialogData();
    return TRUE;
}

// Order matters: Init sets the battery count, LoadSchemeItems sets m_nShownCount, LayoutDialog
// sizes the bands and caption from it, the placing steps read those heights, and PlaceButtons
// reads the client area LayoutDialog produced. The timer starts last, so a refresh never runs
// before the rows exist.
int CBatteryStatusDlg::InitDialogData() {
    Init();
    LoadSchemeItems();
    LayoutDialog();
    PlaceStatusLines();
    CreateFieldRows();
    PlaceButtons();
    SetTimer(REFRESH_TIMER, REFRESH_PERIOD_MS);
    return 1;
}

void CBatteryStatusDlg::Init() {
    m_pScheme = std::make_unique<CSchemeEx>();
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    // SetStartFlag runs even when Mirel is not initialised or the config-file init fails; such a
    // failure is only logged.
    if (!g_bAppStarted) {
        if (!g_bMirelInit || Mirel_InitCfgFile() != 0)
            WriteDebugLog(L"Init config file wrong!\n");
        SetStartFlag();
    }
    m_nBatteryCount = QueryBatteryCount();
}

void CBatteryStatusDlg::LoadSchemeItems() {
    // BA items take indexes 0 to BA-1 and BEA items follow, while config keys are numbered from 0
    // within each group: with 3 BA items, index 4 reads BEARes1 and BEAShow1.
    m_nBaCount = FieldCount(L"BAItemNum");
    const int nBeaCount = FieldCount(L"BEAItemNum");
    m_nItemCount = m_nBaCount + nBeaCount;
    m_pItemCaptions.assign(static_cast<std::size_t>(m_nItemCount), std::wstring());
    m_pFieldShow.assign(static_cast<std::size_t>(m_nItemCount), 0);
    m_nShownCount = 0;
    for (int i = 0; i < m_nItemCount; ++i) {
        const bool bBa = i < m_nBaCount;
        const int n = bBa ? i : i - m_nBaCount;
        const int nResId = ListInt(Numbered(bBa ? L"BARes" : L"BEARes", n));
        // A missing or non-positive resource id leaves the caption empty, and only a show value of
        // exactly 1 counts as shown.
        m_pItemCaptions[i] = nResId > 0 ? LoadResString(static_cast<UINT>(nResId)) : L"";
        m_pFieldShow[i] = ListInt(Numbered(bBa ? L"BAShow" : L"BEAShow", n));
        if (m_pFieldShow[i] == 1)
            ++m_nShownCount;
    }
    // Swaps the chemistry item with the last one, caption and show flag together: A, Chem, C
    // becomes A, C, Chem, so chemistry is created last among shown fields.
    if (HasLongChemistryCaption() && m_nItemCount > 0) {
        const std::wstring sChemistry = LoadResString(IDS_CHEMISTRY);
        const auto found = std::find(m_pItemCaptions.begin(), m_pItemCaptions.end(), sChemistry);
        if (found != m_pItemCaptions.end()) {
            const std::size_t nFound = static_cast<std::size_t>(found - m_pItemCaptions.begin());
            const std::size_t nLast = m_pItemCaptions.size() - 1;
            std::swap(m_pItemCaptions[nFound], m_pItemCaptions[nLast]);
            std::swap(m_pFieldShow[nFound], m_pFieldShow[nLast]);
        }
    }
}

void CBatteryStatusDlg::LayoutDialog() {
    m_nBandHeight[0] = 80;
    m_nBandHeight[1] = 0;
    // Band 0 holds the power group, band 1 is empty, band 2 grows with the shown fields plus 60
    // pixels, and band 3 holds the buttons; the height is the caption plus all four.
    m_nBandHeight[2] = RoundUpToMultiple(m_nShownCount, 2, m_nRowHeight) + 60;
    m_nBandHeight[3] = 73;
    m_nWidth = DIALOG_WIDTH;
    SetCaptionHeight(DIALOG_WIDTH);
    CreateCaption(DIALOG_WIDTH);
    m_nHeight = m_nCaptionHeight;
    for (int nBand : m_nBandHeight)
        m_nHeight += nBand;
    const POINT pt = CenterOnWorkArea(m_nWidth, m_nHeight);
    MoveWindow(pt.x, pt.y, m_nWidth, m_nHeight);
}

void CBatteryStatusDlg::PlaceStatusLines() {
    const int c = m_nCaptionHeight;
    PlaceItem(*this, IDC_POWER_GROUP, 13, c + 3, 410, 69, IDS_POWER_GROUP);
    m_stPowerSource.MoveWindow(27, c + 26, 300, 23);
    m_stPercent.MoveWindow(27, c + 46, 300, 25);
    m_stPowerSource.SetBkColor(GetSysColor(COLOR_BTNFACE));
    m_stPercent.SetBkColor(GetSysColor(COLOR_BTNFACE));
    m_stHidden1.ShowWindow(SW_HIDE);
    m_stHidden2.ShowWindow(SW_HIDE);
    ShowPowerLines();
}

void CBatteryStatusDlg::CreateFieldRows() {
    const RowColumns& col = Columns();
    // The details group starts 3 pixels above band 2's top; the battery list and the first field
    // row are placed at fixed offsets from it.
    const int y0 = m_nCaptionHeight + m_nBandHeight[0] - 3;
    PlaceItem(*this, IDC_DETAILS_GROUP, 13, y0, 410, m_nBandHeight[2] + 4, IDS_DETAILS_GROUP);
    PlaceItem(*this, IDC_BATTERY_LABEL, 27, y0 + 24, col.nLabelWidth, 21, IDS_BATTERY_LABEL);
    m_cbBattery.MoveWindow(col.nListX, y0 + 22, col.nListWidth, 19);
    m_cbBattery.ResetContent();

    // The left column takes the odd field: 5 shown fields give r = 3, so k 0 to 2 fill left rows 0
    // to 2 and k 3 and 4 fill right rows 0 and 1.
    const int r = (m_nShownCount + 1) / 2;
    const int nBase = y0 + 52;
    const bool bMoveChemistry = !g_bRTLEdition && HasLongChemistryCaption();
    const std::wstring sChemistry = LoadResString(IDS_CHEMISTRY);
    m_pFieldLabels.clear();
    m_pFieldValues.clear();
    m_shownFields.clear();
    for (int i = 0; i < m_nItemCount; ++i) {
        if (m_pFieldShow[i] == 1)
            m_shownFields.push_back(i);
    }
    for (int k = 0; k < m_nShownCount; ++k) {
        const std::wstring& sField = m_pItemCaptions[m_shownFields[k]];
        const std::wstring sCaption = sField + L":";
        const bool bLeft = k < r;
        const int nRow = bLeft ? k : k - r;
        const int nTop = nBase + m_nRowHeight * nRow;
        // The caption's bottom follows the field's place in its column, not its row.
        const int nCaptionBottom = nBase + 15 + 25 * nRow;
        RECT rcCaption = bLeft
                             ? RECT{col.nLeftCaption, nTop, col.nLeftCaptionEnd, nCaptionBottom}
                             : RECT{col.nRightCaption, nTop, col.nRightCaptionEnd, nCaptionBottom};
        RECT rcValue = bLeft ? RECT{col.nLeftValue, nTop, col.nLeftValueEnd, nTop + 15}
                             : RECT{col.nRightValue, nTop, col.nRightValueEnd, nTop + 15};
        // The right-to-left edition is excluded, since its left value column has different
        // positions.
        if (!g_bRTLEdition && bLeft && sCaption.size() > LONG_CAPTION)
            rcValue = RECT{174, nTop + 5, 174 + 78, nTop + 20};
        // Only in the standard edition for the two long-caption languages, where LoadSchemeItems
        // moved chemistry to the end; its value goes to the right value column, 5 pixels lower.
        if (bMoveChemistry && sField == sChemistry)
            rcValue = RECT{340, nTop + 5, 340 + 70, nTop + 20};

        // The vectors own the created controls, so they live until the vectors are cleared or the
        // dialog object is destroyed.
        auto pLabel = std::make_unique<CPavraStatic>();
        pLabel->Create(sCaption.c_str(), WS_VISIBLE, rcCaption, this,
                       static_cast<UINT>(IDC_FIELD_LABEL_FIRST + k));
        pLabel->SetLogFont(&m_lfBody);
        pLabel->SetText(sCaption);
        auto pValue = std::make_unique<CPavraStatic>();
        pValue->Create(L"-", WS_VISIBLE, rcValue, this,
                       static_cast<UINT>(IDC_FIELD_VALUE_FIRST + k));
        pValue->SetLogFont(&m_lfBody);
        pValue->SetText(L"-");
        m_pFieldLabels.push_back(std::move(pLabel));
        m_pFieldValues.push_back(std::move(pValue));
    }

    // With no battery every value keeps "-"; FillFields relies on the first-battery selection that
    // FillBatteryList makes.
    if (m_nBatteryCount > 0) {
        FillBatteryList();
        FillFields();
    } else {
        m_cbBattery.EnableWindow(FALSE);
    }
}

void CBatteryStatusDlg::PlaceButtons() {
    RECT rcClient;
    GetClientRect(&rcClient);
    PlaceItem(*this, IDOK, rcClient.right - 96, rcClient.bottom - 32, 80, 25, IDS_CLOSE);
    // The help button keeps its own text and sits beside Close, as the template has it.
    if (ui::Window* pHelp = GetDlgItem(IDC_HELP))
        pHelp->MoveWindow(rcClient.right - 182, rcClient.bottom - 32, 80, 25);
}

void CBatteryStatusDlg::ShowPowerLines() {
    // If Mirel is not initialised or the query fails, the initial values are used; state 0 then
    // shows the unknown power-source text.
    PM_Power_Info_Data info = {0, -1, -1};
    if (g_bMirelInit && Mirel_GetPowerStatus(&info) != 0)
        info = {0, -1, -1};
    UINT nSource = IDS_STATE_UNKNOWN;
    // States 1 and 4 read as mains power, 2 as battery, and any other value as unknown.
    if (info.state == 1 || info.state == 4)
        nSource = IDS_STATE_MAINS;
    else if (info.state == 2)
        nSource = IDS_BATTERY;
    m_stPowerSource.SetText(LoadResString(IDS_POWER_SOURCE) + L"  " + LoadResString(nSource));
    m_stPercent.SetText(LoadResString(IDS_PERCENT) + L"  " + BatteryPercentText(info.percent));
}

void CBatteryStatusDlg::FillBatteryList() {
    const std::wstring sBattery = LoadResString(IDS_BATTERY);
    // Entries are numbered from 1 by appending n to the battery string, while the list index
    // passed to Mirel starts at 0.
    for (int n = 1; n <= m_nBatteryCount; ++n)
        m_cbBattery.AddString(FormatToString(L"%s%d", sBattery.c_str(), n));
    m_cbBattery.SetCurSel(0);
}

void CBatteryStatusDlg::FillFields() {
    PM_Battery_Info_Data info = {};
    // On any failure the value controls keep their previous texts.
    if (!g_bMirelInit || Mirel_GetBatteryInfo(&info, m_cbBattery.GetCurSel()) != 0)
        return;
    for (int k = 0; k < static_cast<int>(m_pFieldValues.size()); ++k) {
        // m_shownFields maps row k back to item index i, which the caption and the config key
        // numbers use.
        const int i = m_shownFields[k];
        const BatteryField field = BatteryFieldOf(m_pItemCaptions[i]);
        int nFactor = 0;
        std::wstring sFormat;
        if (IsNumericField(field)) {
            const bool bBa = i < m_nBaCount;
            const int n = bBa ? i : i - m_nBaCount;
            // Factor and format are read only for numeric fields; the others ignore them.
            nFactor = ListInt(Numbered(bBa ? L"BAFactor" : L"BEAFactor", n));
            sFormat = ListString(Numbered(bBa ? L"BAFormat" : L"BEAFormat", n));
        }
        m_pFieldValues[k]->SetText(BatteryFieldText(field, info, nFactor, sFormat));
    }
}

void CBatteryStatusDlg::Refresh() {
    // The list is rebuilt on every tick, so the selection returns to the first battery every three
    // seconds.
    m_nBatteryCount = QueryBatteryCount();
    m_cbBattery.ResetContent();
    if (m_nBatteryCount > 0) {
        m_cbBattery.EnableWindow(TRUE);
        FillBatteryList();
        FillFields();
    } else {
        m_cbBattery.EnableWindow(FALSE);
        for (auto& pValue : m_pFieldValues)
            pValue->SetText(L"-");
    }
    ShowPowerLines();
    const RowColumns& col = Columns();
    const int nTop = m_nCaptionHeight + m_nBandHeight[0];
    const int nBottom = nTop + m_nBandHeight[2];
    // Only band 2's value columns are invalidated, starting at x 144 and 320 and ending at the
    // edition's repaint ends.
    const RECT rcLeft = {144, nTop, col.nRepaintLeftEnd, nBottom};
    const RECT rcRight = {320, nTop, col.nRepaintRightEnd, nBottom};
    InvalidateRect(&rcLeft, TRUE);
    InvalidateRect(&rcRight, TRUE);
}

void CBatteryStatusDlg::OnTimer(UINT_PTR nId) {
    if (nId == REFRESH_TIMER)
        Refresh();
    CFrameDlg::OnTimer(nId);
}

void CBatteryStatusDlg::OnDestroy() {
    // The timer is killed before the base teardown, so no tick reaches a dialog being destroyed.
    KillTimer(REFRESH_TIMER);
    CFrameDlg::OnDestroy();
}

void CBatteryStatusDlg::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    DrawFrame(dc);
    EndPaint(GetSafeHwnd(), &ps);
}

HINSTANCE OpenHelpFile() {
    wchar_t szPath[MAX_PATH] = {};
    // A result of MAX_PATH means the path was truncated, so it is refused as 0 is.
    const DWORD cchPath = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    if (cchPath == 0 || cchPath >= MAX_PATH)
        return nullptr;
    wchar_t* pSlash = std::wcsrchr(szPath, L'\\');
    if (pSlash == nullptr) {
        WriteDebugLog(L"Bad file name even without slash char.");
        return nullptr;
    }
    // Cutting after the last backslash leaves the program's folder, given to ShellExecuteW as the
    // working directory so the bare help file name is opened from there.
    pSlash[1] = L'\0';
    return ShellExecuteW(nullptr, L"open", s_szHelpFile, nullptr, szPath, SW_SHOWMAXIMIZED);
}

INT_PTR RunBatteryStatusDialog(HWND /*hParent*/) {
    // The hidden window opens the dialog; it keeps no owner, so that the window that serves the
    // tray icon is never disabled meanwhile.
    CBatteryStatusDlg dialog;
    // The dialog lives on the stack for the whole modal loop and is destroyed when DoModal
    // returns.
    return dialog.DoModal();
}
