/*
 * Builds and runs the modal dialog that edits one power scheme's values. OnInitDialog reads the
 * scheme's icon number and calls InitDialogData, which first sizes the window from the item
 * counts. It then places the read-only name row, builds a property sheet with the battery page
 * before the mains page and gives the tabs icons, and last places the buttons in the client area
 * just sized. The layout fills m_nBandHeight, and the sheet is sized from it. Restore Defaults
 * resets only the shown page, or marks it so it resets when it is made. OK calls SaveScheme, which
 * rereads the stored record, overwrites only the rows of pages whose windows exist, and sends the
 * whole record in one Mirel call before the dialog closes.
 */
#include "SchemeEditDlg.h"

#include <algorithm>

#include "MessageDlgs.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "mirel/pm.h"
#include "platform/ui/resources.h"

using namespace platform;

namespace {

constexpr UINT IDD_SCHEME_EDIT = 134;
constexpr UINT IDD_SCHEME_PAGE = 104;
constexpr int IDC_NAME_LABEL = 2013;
constexpr int IDC_NAME_EDIT = 2014;
constexpr int IDC_EXTRA_TEXT = 2015;
constexpr int IDC_RESTORE_DEFAULTS = 2055;
constexpr int IDC_UNUSED = 3;
constexpr UINT IDI_DIALOG = 2222;
constexpr UINT IDI_BATTERY_TAB = 2180;
constexpr UINT IDI_MAINS_TAB = 2179;
constexpr UINT IDS_NAME_LABEL = 102;
constexpr UINT IDS_BATTERY = 104;
constexpr UINT IDS_MAINS = 105;
constexpr UINT IDS_WARNING_TITLE = 112;
constexpr UINT IDS_TITLE = 406;
constexpr UINT IDS_RESTORE_DEFAULTS = 412;
constexpr UINT IDS_OK = 403;
constexpr UINT IDS_CANCEL = 404;
constexpr UINT IDS_RESTORE_QUESTION = 473;
constexpr UINT IDS_CLASS_NAME = 413;
constexpr UINT IDS_MAX_NAME = 414;
constexpr UINT IDS_EREADER_NAME = 415;

constexpr int DIALOG_WIDTH = 506;
// The sheet starts at x 7, so with this width it ends at 487, 19 pixels inside the 506-wide
// dialog.
constexpr int SHEET_WIDTH = 480;

}  // namespace

// The icon is loaded once here and put on the window in OnInitDialog. The Restore Defaults button
// is routed to OnRestoreDefaults.
CSchemeEditDlg::CSchemeEditDlg() : CFrameDlg(IDD_SCHEME_EDIT) {
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_DIALOG));
    OnCommandId(IDC_RESTORE_DEFAULTS, [this] { OnRestoreDefaults(); });
}

CSchemeEditDlg::~CSchemeEditDlg() {
    // The tab control does not own its pictures.
    if (m_tabImages != nullptr)
        ImageList_Destroy(m_tabImages);
}

void CSchemeEditDlg::SetSchemeName(const std::wstring& sName) {
    m_strName = sName;
    // An opener that passed -1 keeps -1 whatever the name. Only a built-in scheme, whose type 0
    // was set before this call, is refined.
    if (m_nDefaultType == -1)
        return;
    // Each name is compared whole with a loaded string. A built-in scheme whose name matches none
    // becomes -1, which hides Restore Defaults and makes SaveScheme send IfDefault 0.
    if (sName == LoadResString(IDS_CLASS_NAME))
        m_nDefaultType = 0;
    else if (sName == LoadResString(IDS_MAX_NAME))
        m_nDefaultType = 1;
    else if (sName == LoadResString(IDS_EREADER_NAME))
        m_nDefaultType = 2;
    else
        m_nDefaultType = -1;
}

void CSchemeEditDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_NAME_LABEL, m_nameLabel);
    ui::DDX_Control(pDX, IDC_NAME_EDIT, m_nameEdit);
    ui::DDX_Control(pDX, IDC_EXTRA_TEXT, m_extraText);
}

BOOL CSchemeEditDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    Init();
    // A negative icon number from GetSchemeIconNum is stored as 0.
    m_nIconNum = std::max(GetSchemeIconNum(m_nSchemeID), 0);
    SetWindowText(LoadResString(IDS_TITLE));
    SetIcon(m_hIcon, TRUE);
    InitDialogData();
    return TRUE;
}

int CSchemeEditDlg::InitDialogData() {
    // LayoutDialog must come first. It fills m_nBandHeight, which CreateSheet reads, and it
    // resizes the window, whose client rect PlaceButtons reads.
    LayoutDialog();
    CreateNameRow();
    CreateSheet();
    PlaceButtons();
    return 1;
}

void CSchemeEditDlg::LayoutDialog() {
    // 30 pixels per option row, 35 per pair of device check boxes (at least one pair).
    const int nDevices = CountDeviceItems();
    m_nBandHeight[0] = 40;
    m_nBandHeight[1] = 0;
    m_nBandHeight[2] = RoundUpToMultiple(m_nItemCount - nDevices, 1, 30) +
                       RoundUpToMultiple(std::max(nDevices, 1), 2, 35) + 10;
    m_nBandHeight[3] = 100;
    m_nCaptionHeight = 0;
    m_nWidth = DIALOG_WIDTH;
    // The trailing 100 has the same value as band 3, the button band.
    m_nHeight = m_nBandHeight[0] + m_nBandHeight[1] + m_nBandHeight[2] + 100;
    // A little right of and below the centre, over the main dialog.
    const RECT rcWork = GetWorkAreaOrZero();
    // For a 0..1920 by 0..1040 work area and a height of 400: x = 960 - 253 + 50 = 757 and y = 520
    // - 200 + 50 = 370.
    SetWindowPos(&wndTop, (rcWork.left + rcWork.right) / 2 - m_nWidth / 2 + 50,
                 (rcWork.top + rcWork.bottom) / 2 - m_nHeight / 2 + 50, m_nWidth, m_nHeight, 0);
}

void CSchemeEditDlg::CreateNameRow() {
    const std::wstring sLabel = LoadResString(IDS_NAME_LABEL);
    // Right-to-left editions get a narrower, 20-high label with the edit box at x 115.
    if (g_bRTLEdition) {
        m_nameLabel.MoveWindow(20, 15, 65, 20);
        m_nameEdit.MoveWindow(115, 13, 180, 20);
    } else if (sLabel.size() < 10) {
        m_nameLabel.MoveWindow(20, 15, 70, 30);
        m_nameEdit.MoveWindow(90, 13, 200, 20);
    } else {
        m_nameLabel.MoveWindow(20, 15, 125, 30);
        m_nameEdit.MoveWindow(145, 13, 200, 20);
    }
    m_nameLabel.SetText(sLabel);
    m_nameEdit.SetWindowText(m_strName);
    // Disabled, so the name is shown but cannot be changed here.
    m_nameEdit.EnableWindow(FALSE);
    m_extraText.ShowWindow(SW_HIDE);
}

void CSchemeEditDlg::CreateSheet() {
    // The pages fill bands 1 and 2. Band 1 is 0 here, so this is band 2's height.
    const int nPagesHeight = m_nBandHeight[1] + m_nBandHeight[2];
    m_pageAC.Construct(IDD_SCHEME_PAGE, IDS_MAINS, IDS_MAINS);
    m_pageDC.Construct(IDD_SCHEME_PAGE, IDS_BATTERY, IDS_BATTERY);
    // The first argument picks the power source, 1 for mains and 0 for battery. Both pages get
    // this dialog as their host.
    m_pageAC.Setup(1, SCHEME_PAGE_EDIT, m_nIconNum, m_nDefaultType, this);
    m_pageDC.Setup(0, SCHEME_PAGE_EDIT, m_nIconNum, m_nDefaultType, this);
    // Battery first: the sheet opens on it, so the mains page is made only when chosen.
    if (m_sheet.GetPageIndex(&m_pageDC) < 0)
        m_sheet.AddPage(&m_pageDC);
    // The index checks keep a second call from adding a page twice.
    if (m_sheet.GetPageIndex(&m_pageAC) < 0)
        m_sheet.AddPage(&m_pageAC);
    // On failure the dialog stays open with no pages and no tab icons; the destructor copes with
    // m_tabImages still null.
    if (!m_sheet.Create(this, WS_CHILD | WS_VISIBLE, WS_EX_CONTROLPARENT)) {
        WriteDebugLog(L"CSchemeEditDlg: the property sheet could not be created.\n");
        return;
    }
    // The sheet is placed 7 pixels left of and 7 above band 1's top, which is y 33 when band 0 is
    // 40. The 28 extra pixels of height hold the tabs.
    m_sheet.SetWindowPos(nullptr, 7, m_nBandHeight[0] - 7, SHEET_WIDTH, nPagesHeight + 28,
                         SWP_NOZORDER);
    ui::TabCtrl* pTab = m_sheet.GetTabControl();
    if (pTab == nullptr)
        return;
    // The tab control keeps the sheet's origin and is made 5 pixels taller than the sheet.
    pTab->SetWindowPos(nullptr, 0, 0, SHEET_WIDTH, nPagesHeight + 33, SWP_NOMOVE | SWP_NOZORDER);
    // A list from an earlier call is freed before it is replaced. The one kept is freed by the
    // destructor.
    if (m_tabImages != nullptr)
        ImageList_Destroy(m_tabImages);
    // Index 0 is the battery icon and index 1 the mains icon, which matches the tab order of
    // battery page, then mains page.
    m_tabImages = ImageList_Create(16, 16, ILC_COLOR32, 0, 4);
    ImageList_AddIcon(m_tabImages,
                      LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_BATTERY_TAB)));
    ImageList_AddIcon(m_tabImages,
                      LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_MAINS_TAB)));
    pTab->SetImageList(m_tabImages);
    // Only iImage is filled in, and the TCIF_IMAGE mask tells SetItem to read no other field.
    for (int i = 0; i < 2; ++i) {
        TCITEMW tab;
        tab.mask = TCIF_IMAGE;
        tab.iImage = i;
        pTab->SetItem(i, &tab);
    }
}

void CSchemeEditDlg::PlaceButtons() {
    RECT rc;
    GetClientRect(&rc);
    // The client rect is read after LayoutDialog resized the window, so the button row sits 35
    // pixels above the bottom.
    const int y = rc.bottom - 35;
    if (m_nDefaultType != -1)
        PlaceButton(*this, IDC_RESTORE_DEFAULTS, 13, y, 190, IDS_RESTORE_DEFAULTS);
    else if (ui::Window* pRestore = GetDlgItem(IDC_RESTORE_DEFAULTS))
        pRestore->ShowWindow(SW_HIDE);
    // Cancel spans right-90 to right-10 and OK spans right-170 to right-90. With a 500-wide client
    // they start at 410 and 330.
    PlaceButton(*this, IDCANCEL, rc.right - 90, y, 80, IDS_CANCEL);
    PlaceButton(*this, IDOK, rc.right - 170, y, 80, IDS_OK);
    // Control 3 from the dialog template is hidden.
    if (ui::Window* pUnused = GetDlgItem(IDC_UNUSED))
        pUnused->ShowWindow(SW_HIDE);
}

void CSchemeEditDlg::OnRestoreDefaults() {
    CConfirmDlg confirm;
    confirm.SetOwner(this);
    confirm.SetContent(LoadResString(IDS_WARNING_TITLE), LoadResString(IDS_RESTORE_QUESTION));
    if (!confirm.Ask())
        return;
    // Only the page on the shown tab is reset; one that has no window yet takes the defaults
    // when it is made.
    CSchemePage& page = m_sheet.GetActiveIndex() == 0 ? m_pageDC : m_pageAC;
    // Each page records its creation in the flag for its own source, so the mains page is checked
    // by m_bACCreated and the battery page by m_bDCCreated.
    const int bCreated = &page == &m_pageAC ? page.m_bACCreated : page.m_bDCCreated;
    if (bCreated == 1)
        page.LoadDefaults();
    else
        page.m_bDefaultsPending = 1;
}

void CSchemeEditDlg::OnOK() {
    // The scheme is saved first, and the dialog closes whatever SaveScheme returns.
    SaveScheme();
    CFrameDlg::OnOK();
}

int CSchemeEditDlg::StoreItemValue(int nItem, int bAC) {
    (bAC == 1 ? m_pageAC : m_pageDC).StoreRowValue(nItem, m_rec);
    return 1;
}

int CSchemeEditDlg::SaveScheme() {
    // Without Mirel initialised, nothing is read or sent.
    if (!g_bMirelInit)
        return 0;
    // Values that could not be read must not be sent back as the scheme's.
    if (!m_pScheme || !m_pScheme->GetPwrVariableAll(m_rec, m_nSchemeID)) {
        WriteDebugLog(L"Read power scheme %d Failed, nothing saved.\n", m_nSchemeID);
        return 0;
    }
    // The id comes from the opener, and the name and description are sent empty.
    m_rec.id = m_nSchemeID;
    m_rec.name.clear();
    m_rec.desc.clear();
    for (int j = 0; j < m_nItemCount; ++j) {
        // A row is overwritten only if its source supports it and that page's window was made.
        // Otherwise the value just read from the stored scheme is sent unchanged.
        if (m_pSupportAC[static_cast<std::size_t>(j)] > 0 && m_pageAC.m_bACCreated == 1)
            StoreItemValue(j, 1);
        if (m_pSupportDC[static_cast<std::size_t>(j)] > 0 && m_pageDC.m_bDCCreated == 1)
            StoreItemValue(j, 0);
    }
    m_rec.IconNum = m_nIconNum;
    m_rec.IfShow = 1;
    // Built-in schemes are sent with IfDefault 1, user schemes with 0.
    m_rec.IfDefault = m_nDefaultType != -1 ? 1 : 0;
    PM_Power_Scheme_Data_ALL data = {};
    // A record that cannot be converted is not sent.
    if (!m_pScheme->ToSchemeData(m_rec, data))
        return 0;
    // A nonzero status means the edit was refused. It is only logged, and the dialog still closes.
    const int nStatus = Mirel_SetPwrVariableAll(&data);
    if (nStatus != 0)
        WriteDebugLog(L"Edit power scheme Failed.%d\n", nStatus);
    return 0;
}
