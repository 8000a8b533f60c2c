/*
 * Icon picker dialog. On start it puts itself topmost in the middle of the work area with its
 * caption, prompt and buttons, then builds an icon list from the configured icon count with
 * m_nIconNum preselected. OK writes the list's selection into the opening page, and in edit mode
 * also into the page's parent, then redraws the page's icon and closes. Nothing is handed back
 * unless m_pPage was set before the dialog ran.
 */
#include "ChangeIconDlg.h"

#include "PavraUi.h"
#include "PavraUtils.h"
#include "SchemePage.h"

using namespace platform;

namespace {

constexpr UINT IDD_CHANGE_ICON = 136;
constexpr int IDC_PROMPT = 2029;
constexpr UINT IDC_ICON_LIST = 2030;
constexpr UINT IDS_TITLE = 128;
constexpr UINT IDS_PROMPT = 129;
constexpr UINT IDS_CANCEL = 404;
constexpr UINT IDS_OK = 424;
constexpr int DIALOG_WIDTH = 400;
constexpr int DIALOG_HEIGHT = 320;
// The list's extended styles: pictures in sub-items and selection that follows the pointer.
constexpr DWORD ICON_LIST_EXTENDED = LVS_EX_SUBITEMIMAGES | LVS_EX_TRACKSELECT;

}  // namespace

CChangeIconDlg::CChangeIconDlg() : CFrameDlg(IDD_CHANGE_ICON) {
    // OK goes through OnOkClicked so that the choice reaches the page before CFrameDlg::OnOK
    // closes the dialog.
    OnCommandId(IDOK, [this] { OnOkClicked(); });
}

CChangeIconDlg::~CChangeIconDlg() = default;

void CChangeIconDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_PROMPT, m_prompt);
}

BOOL CChangeIconDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    LayoutControls();
    CreateIconList();
    return TRUE;
}

void CChangeIconDlg::LayoutControls() {
    const RECT rcWork = GetWorkAreaOrZero();
    // Centres the fixed 400x320 window. For example, a work area from 0 to 1920 wide gives x = 960
    // - 200 = 760.
    SetWindowPos(&wndTopMost, (rcWork.left + rcWork.right) / 2 - DIALOG_WIDTH / 2,
                 (rcWork.top + rcWork.bottom) / 2 - DIALOG_HEIGHT / 2, DIALOG_WIDTH, DIALOG_HEIGHT,
                 0);
    SetWindowText(LoadResString(IDS_TITLE));
    m_prompt.SetWindowText(LoadResString(IDS_PROMPT));
    m_prompt.MoveWindow(20, 8, 400, 25);
    PlaceButton(*this, IDCANCEL, 290, 250, 80, IDS_CANCEL);
    PlaceButton(*this, IDOK, 190, 250, 80, IDS_OK);
}

void CChangeIconDlg::CreateIconList() {
    m_pIconList = std::make_unique<CPavraListCtrl>();
    m_pIconList->Create(WS_VISIBLE | WS_BORDER | LVS_ICON | LVS_SINGLESEL, RECT{20, 35, 378, 240},
                        this, IDC_ICON_LIST);
    m_pIconList->SetExtendedStyle(m_pIconList->GetExtendedStyle() | ICON_LIST_EXTENDED);
    m_pIconList->InitIcons(GetIconCount(), m_nIconNum);
    m_pIconList->SetBkColor(0xFFFFFF);
}

void CChangeIconDlg::OnOkClicked() {
    // -1 when the list was never created, so that case counts as no choice.
    const int nChosen = m_pIconList ? m_pIconList->m_nSelected : -1;
    // Nothing chosen (the scheme's icon was none of the offered ones): the icon stays.
    if (m_pPage != nullptr && nChosen >= 0) {
        m_pPage->m_nIconNum = nChosen;
        if (m_pPage->m_nMode == SCHEME_PAGE_EDIT && m_pPage->m_pParent != nullptr)
            m_pPage->m_pParent->SetHostIconNum(nChosen);
        m_pPage->DrawSchemeIcon();
    }
    CFrameDlg::OnOK();
}
