// The new-scheme wizard and its name-and-picture page.

#include "SchemeNewWizard.h"

#include "MessageDlgs.h"
#include "PavraGlobals.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "WizardHeader.h"
#include "mirel/pm.h"
#include "platform/ui/drawing.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

// The battery and mains pages share this one template; Construct gives each page its own title.
constexpr UINT IDD_SCHEME_PAGE = 104;
constexpr UINT IDD_ICON_PAGE = 141;
constexpr int IDC_NAME_LABEL = 2051;
constexpr int IDC_NAME_EDIT = 2052;
constexpr int IDC_EXTRA_TEXT = 2053;
constexpr UINT IDC_ICON_LIST = 2030;
constexpr UINT IDB_ICON_HEADER = 2159;

constexpr UINT IDS_NAME_LABEL = 102;
constexpr UINT IDS_BATTERY = 104;
constexpr UINT IDS_MAINS = 105;
constexpr UINT IDS_BACK = 400;
constexpr UINT IDS_NEXT = 401;
constexpr UINT IDS_CANCEL = 404;
constexpr UINT IDS_HELP = 405;
constexpr UINT IDS_WIZARD_TITLE = 407;
constexpr UINT IDS_ICON_PAGE = 408;
constexpr UINT IDS_ICON_SUBTITLE = 411;
constexpr UINT IDS_NAME_EMPTY = 474;
constexpr UINT IDS_NAME_TOO_LONG = 475;
constexpr UINT IDS_NAME_USED = 476;
constexpr UINT IDS_NOT_CREATED = 482;

// OnInitDialog sizes the sheet to 500 by 370 and PlaceButtons puts the buttons at y 300. Each
// page, when it shows, takes the sheet's height less 100, so 270 pixels with this sheet.
constexpr int SHEET_WIDTH = 500;
constexpr int SHEET_HEIGHT = 370;
constexpr int BUTTON_Y = 300;
// The list's extended styles: pictures in sub-items and selection that follows the pointer.
constexpr DWORD ICON_LIST_EXTENDED = LVS_EX_SUBITEMIMAGES | LVS_EX_TRACKSELECT;

// Only the blank itself (0x20) is trimmed, from the start and then from the end.
std::wstring TrimBlanks(const std::wstring& sText) {
    // Example: for "  ab  ", nFirst is 2 and the last non-blank is at 3, so substr(2, 2) gives
    // "ab". A text of only blanks finds no non-blank, so it returns empty.
    const std::size_t nFirst = sText.find_first_not_of(L' ');
    if (nFirst == std::wstring::npos)
        return std::wstring();
    return sText.substr(nFirst, sText.find_last_not_of(L' ') - nFirst + 1);
}

}  // namespace

// --- CIconPage ---------------------------------------------------------------------------------

CIconPage::CIconPage() : PropertyPage(IDD_ICON_PAGE) {}

CIconPage::~CIconPage() = default;

void CIconPage::DoDataExchange(ui::DataExchange* pDX) {
    PropertyPage::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_NAME_LABEL, m_nameLabel);
    ui::DDX_Control(pDX, IDC_NAME_EDIT, m_nameEdit);
    ui::DDX_Control(pDX, IDC_EXTRA_TEXT, m_extraText);
}

BOOL CIconPage::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the name controls that LayoutNameRow moves
    // and fills next.
    PropertyPage::OnInitDialog();
    LayoutNameRow();
    CreateIconList();
    return TRUE;
}

void CIconPage::LayoutNameRow() {
    const std::wstring sLabel = LoadResString(IDS_NAME_LABEL);
    // A label shorter than 12 characters gets a 70-pixel label with the edit box at x 90. A longer
    // label, for example 15 characters, gets 125 pixels with the edit box at x 145. The
    // right-to-left layout always uses the wide places.
    if (g_bRTLEdition) {
        m_nameLabel.MoveWindow(40, 65, 110, 20);
        m_nameLabel.SetText(sLabel);
        m_nameEdit.MoveWindow(145, 63, 180, 20);
    } else if (sLabel.size() < 12) {
        m_nameLabel.SetText(sLabel);
        m_nameLabel.MoveWindow(20, 65, 70, 25);
        m_nameEdit.MoveWindow(90, 63, 180, 20);
    } else {
        m_nameLabel.SetText(sLabel);
        m_nameLabel.MoveWindow(20, 65, 125, 25);
        m_nameEdit.MoveWindow(145, 63, 180, 20);
    }
    // The name box starts empty each time the page is created, and the extra text stays hidden.
    m_nameEdit.SetWindowText(L"");
    m_extraText.ShowWindow(SW_HIDE);
}

void CIconPage::CreateIconList() {
    m_pIconList = std::make_unique<CPavraListCtrl>();
    const RECT rc = g_bRTLEdition ? RECT{40, 95, 470, 265} : RECT{20, 95, 460, 265};
    m_pIconList->Create(WS_VISIBLE | WS_BORDER | LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS, rc,
                        this, IDC_ICON_LIST);
    m_pIconList->SetExtendedStyle(m_pIconList->GetExtendedStyle() | ICON_LIST_EXTENDED);
    // Without an owner the list gets no pictures. m_nIconNum is reset to 0, so the first picture
    // is used unless Next reads a selection.
    m_pIconList->InitIcons(m_pOwner != nullptr ? m_pOwner->GetIconCount() : 0, 0);
    m_nIconNum = 0;
    m_pIconList->SetBkColor(0xFFFFFF);
}

void CIconPage::OnShowWindow(BOOL bShow, UINT nStatus) {
    PropertyPage::OnShowWindow(bShow, nStatus);
    ui::Window* pSheet = GetParent();
    if (!bShow || pSheet == nullptr)
        return;
    RECT rc;
    pSheet->GetWindowRect(&rc);
    // Example: with the 370-pixel sheet the page becomes 500 by 270.
    MoveWindow(0, 0, SHEET_WIDTH, rc.bottom - rc.top - 100);
}

BOOL CIconPage::OnSetActive() {
    if (ui::Window* pSheet = GetParent()) {
        // Only Next is offered on the first page. The message is posted, so it takes effect after
        // the base OnSetActive has run. The button texts are loaded from resources again on every
        // activation.
        pSheet->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
        // clang-format off
        const struct { int nId; UINT nText; } texts[] = {
            {ID_WIZNEXT, IDS_NEXT}, {ID_WIZBACK, IDS_BACK}, {IDCANCEL, IDS_CANCEL}, {IDHELP, IDS_HELP},
        };
        // clang-format on
        for (const auto& t : texts) {
            if (ui::Window* pButton = pSheet->GetDlgItem(t.nId))
                pButton->SetWindowText(LoadResString(t.nText));
        }
    }
    return PropertyPage::OnSetActive();
}

LRESULT CIconPage::OnWizardNext() {
    // Returning -1 keeps the wizard on this page. Returning 0 moves on to the battery page, the
    // next page added.
    if (CheckSchemeName() == 0)
        return -1;
    // The list always shows a choice; should it have none, the first picture stays.
    if (m_pIconList && m_pIconList->m_nSelected >= 0)
        m_nIconNum = m_pIconList->m_nSelected;
    return 0;
}

// Each failing check overwrites nMessage, so exactly one warning shows, for the last check that
// failed. Example: a name typed two characters over the limit with two trailing blanks fits once
// trimmed, but still fails on its typed length and warns that it is too long.
int CIconPage::CheckSchemeName() {
    int bOk = 1;
    UINT nMessage = 0;
    const std::wstring sTyped = m_nameEdit.GetWindowText();
    // A negative maximum is clamped to 0, which makes every non-empty name too long.
    const std::size_t nMaxLen = static_cast<std::size_t>(std::max(g_nMaxNameLen.load(), 0));
    if (sTyped.size() > nMaxLen) {
        nMessage = IDS_NAME_TOO_LONG;
        bOk = 0;
    }
    WriteDebugLog(L"CIconPage::CheckSchemeName, before Name=%s", sTyped.c_str());
    const std::wstring sName = TrimBlanks(sTyped);
    WriteDebugLog(L"CIconPage::CheckSchemeName, after Name=%s", sName.c_str());
    if (sName.empty()) {
        nMessage = IDS_NAME_EMPTY;
        bOk = 0;
    } else if (sName.size() > nMaxLen) {
        nMessage = IDS_NAME_TOO_LONG;
        bOk = 0;
    } else if (IsSchemeNameUsed(sName.c_str()) == 1) {
        nMessage = IDS_NAME_USED;
        bOk = 0;
    }
    if (bOk == 0)
        ShowWarning(nMessage, 300, 130, this);
    return bOk;
}

void CIconPage::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    DrawWizardHeaderBand(dc, IDB_ICON_HEADER, LoadResString(IDS_ICON_PAGE),
                         LoadResString(IDS_ICON_SUBTITLE));
    EndPaint(GetSafeHwnd(), &ps);
}

// --- CSchemeNewWizard --------------------------------------------------------------------------

CSchemeNewWizard::CSchemeNewWizard() : PropertySheet(L"sheet", nullptr, 0) {
    // The mains page's OnWizardFinish sends this message. CreateScheme's result is dropped,
    // because the handler always returns 0.
    OnMessage(WM_CREATESCHEME, [this](WPARAM, LPARAM) -> LRESULT {
        CreateScheme();
        return 0;
    });
    // The wizard offers no help of its own: its Help button does nothing.
    OnCommandId(IDHELP, [] {});
}

CSchemeNewWizard::~CSchemeNewWizard() = default;

void CSchemeNewWizard::AddPages(CFrameDlg* pParent) {
    m_pParent = pParent;
    // Both scheme pages use the default type -1, which DefaultKeys maps to the ClassDefault keys.
    // The wizard mode makes the pages load those defaults, not an existing scheme.
    m_pageAC.Construct(IDD_SCHEME_PAGE, IDS_MAINS, IDS_MAINS);
    m_pageDC.Construct(IDD_SCHEME_PAGE, IDS_BATTERY, IDS_BATTERY);
    m_pageAC.Setup(1, SCHEME_PAGE_WIZARD, 0, -1, pParent);
    m_pageDC.Setup(0, SCHEME_PAGE_WIZARD, 0, -1, pParent);
    m_pageIcon.Construct(IDD_ICON_PAGE, IDS_ICON_PAGE, IDS_ICON_PAGE);
    // m_pOwner must be set before the page's OnInitDialog runs, because the picture list takes its
    // count from the owner.
    m_pageIcon.m_pOwner = pParent;
    AddPage(&m_pageIcon);
    AddPage(&m_pageDC);
    // The page order is name, then battery, then mains, so Finish appears on the mains page.
    AddPage(&m_pageAC);
    SetWizardMode();
}

BOOL CSchemeNewWizard::OnInitDialog() {
    const BOOL bResult = PropertySheet::OnInitDialog();
    SetWindowText(LoadResString(IDS_WIZARD_TITLE));
    // SWP_NOMOVE keeps the sheet where the base placed it and changes only its size.
    SetWindowPos(nullptr, 0, 0, SHEET_WIDTH, SHEET_HEIGHT, SWP_NOMOVE | SWP_NOZORDER);
    // The sheet's buttons exist only after the base OnInitDialog, so they are placed afterwards.
    PlaceButtons();
    return bResult;
}

void CSchemeNewWizard::PlaceButtons() {
    const auto place = [this](int nId, int x) {
        if (ui::Window* pButton = GetDlgItem(nId))
            pButton->MoveWindow(x, BUTTON_Y, 80, 25);
    };
    if (!g_bRTLEdition) {
        // The buttons are 80 wide and 85 apart. Next and Finish take the same place.
        place(ID_WIZBACK, 145);
        place(ID_WIZNEXT, 230);
        place(ID_WIZFINISH, 230);
        place(IDCANCEL, 315);
        place(IDHELP, 400);
        return;
    }
    // The whole wizard reads from right to left; the mains page places Finish when it shows.
    ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    // clang-format off
    const struct { int nId; UINT nText; bool bRightToLeft; int x; } buttons[] = {
        {ID_WIZNEXT, IDS_NEXT,   false, 230},
        {ID_WIZBACK, IDS_BACK,   false, 145},
        {IDCANCEL,   IDS_CANCEL, true,  315},
        {IDHELP,     IDS_HELP,   true,  400},
    };
    // clang-format on
    for (const auto& b : buttons) {
        ui::Window* pButton = GetDlgItem(b.nId);
        if (pButton == nullptr)
            continue;
        pButton->SetWindowText(LoadResString(b.nText));
        if (b.bRightToLeft)
            pButton->ModifyStyleEx(0, WS_EX_RIGHT | WS_EX_RTLREADING);
        place(b.nId, b.x);
    }
}

// Painting only validates the sheet; the pages draw their own headers.
void CSchemeNewWizard::OnPaint() {
    PAINTSTRUCT ps;
    BeginPaint(GetSafeHwnd(), &ps);
    EndPaint(GetSafeHwnd(), &ps);
}

int CSchemeNewWizard::StoreItemValue(int nItem, int ac) {
    (ac == 1 ? m_pageAC : m_pageDC).StoreRowValue(nItem, m_rec);
    return 1;
}

int CSchemeNewWizard::CreateScheme() {
    // If initialisation does not set g_bMirelInit, nBase stays 0 and the record is read from
    // scheme 0.
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    CSchemeEx scheme;
    const std::wstring sName = m_pageIcon.m_nameEdit.GetWindowText();
    WriteDebugLog(L"schemeName = %s", sName.c_str());
    int nBase = 0;
    if (g_bMirelInit)
        Mirel_GetActivePwrScheme(&nBase);
    // The new scheme is a copy of the base: the values that the pages do not give are the
    // base's, not zeros.
    scheme.GetPwrVariableAll(m_rec, nBase);
    m_rec.name = sName;
    m_rec.desc = sName;
    // The id is set to the base's id here; AddPwrSchemeAll returns the new scheme's own id.
    m_rec.id = nBase;
    if (m_pParent != nullptr) {
        // Only items supported on a source are read from that page. The unsupported items keep the
        // base's values.
        for (int i = 0; i < m_pParent->m_nItemCount; ++i) {
            const std::size_t n = static_cast<std::size_t>(i);
            if (m_pParent->m_pSupportAC[n] > 0)
                StoreItemValue(i, 1);
            if (m_pParent->m_pSupportDC[n] > 0)
                StoreItemValue(i, 0);
        }
    }
    m_rec.IconNum = m_pageIcon.m_nIconNum;
    m_rec.IfDefault = 0;
    // The new scheme is not marked as a default and is marked to be shown in the scheme list.
    m_rec.IfShow = 1;
    const int nNewId = scheme.AddPwrSchemeAll(m_rec);
    // A negative id means the scheme was not added. The user gets the warning and the caller gets
    // -2.
    if (nNewId < 0) {
        ShowWarning(IDS_NOT_CREATED, 260, 130, this);
        WriteDebugLog(L"Create new power scheme Failed.%d\n", nNewId);
        return -2;
    }
    return 0;
}
