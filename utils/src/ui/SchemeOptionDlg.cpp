// The option dialog: its fixed layout and what OK writes.

#include "SchemeOptionDlg.h"

#include "PavraScheme.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "TrayDialogs.h"
#include "platform/modules.h"

using namespace platform;

namespace {

constexpr UINT IDD_SCHEME_OPTION = 135;
constexpr int IDC_EXTRA_TEXT = 2020;
constexpr int IDC_DEV_SHOW_CHECK = 2047;
constexpr int IDC_AUTO_RUN_CHECK = 2048;
constexpr int IDC_GROUP = 2049;
constexpr int IDC_AUTO_RUN_TEXT = 2059;
constexpr int IDC_DEV_SHOW_TEXT = 2060;
constexpr UINT IDS_OPTION_TITLE = 116;
constexpr UINT IDS_GROUP = 142;
constexpr UINT IDS_AUTO_RUN = 417;
constexpr UINT IDS_DEV_SHOW = 141;
constexpr UINT IDS_OK = 424;
constexpr UINT IDS_CANCEL = 404;
constexpr int DIALOG_WIDTH = 380;
constexpr int DIALOG_HEIGHT = 163;

// Each control goes to the top of the z-order at its place.
void Place(ui::Window& control, int x, int y, int cx, int cy) {
    control.SetWindowPos(&ui::Window::wndTop, x, y, cx, cy, 0);
}

void PlaceBox(ui::Button& box, int x, int y, int bChecked) {
    Place(box, x, y, 10, 25);
    box.SetWindowText(L"");
    box.SetCheck(bChecked == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void PlaceItem(ui::Dialog& dialog, int nId, int x, int y, int cx, int cy, UINT nTextId) {
    if (ui::Window* pControl = dialog.GetDlgItem(nId)) {
        Place(*pControl, x, y, cx, cy);
        pControl->SetWindowText(LoadResString(nTextId));
    }
}

}  // namespace

CSchemeOptionDlg::CSchemeOptionDlg() : CFrameDlg(IDD_SCHEME_OPTION) {
    OnCommandId(IDOK, [this] { OnOkClicked(); });
}

void CSchemeOptionDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_EXTRA_TEXT, m_extraText);
    ui::DDX_Control(pDX, IDC_DEV_SHOW_CHECK, m_devShowCheck);
    ui::DDX_Control(pDX, IDC_AUTO_RUN_CHECK, m_autoRunCheck);
    ui::DDX_Control(pDX, IDC_AUTO_RUN_TEXT, m_autoRunText);
    ui::DDX_Control(pDX, IDC_DEV_SHOW_TEXT, m_devShowText);
}

BOOL CSchemeOptionDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    LayoutControls();
    return TRUE;
}

void CSchemeOptionDlg::LayoutControls() {
    const RECT rcWork = GetWorkAreaOrZero();
    SetWindowPos(&wndTopMost, (rcWork.left + rcWork.right) / 2 - DIALOG_WIDTH / 2,
                 (rcWork.top + rcWork.bottom) / 2 - 81, DIALOG_WIDTH, DIALOG_HEIGHT, 0);
    SetWindowText(LoadResString(IDS_OPTION_TITLE));

    PlaceItem(*this, IDC_GROUP, 15, 10, 350, 78, IDS_GROUP);
    PlaceBox(m_autoRunCheck, 20, 25, GetAutoRunFlag());
    Place(m_autoRunText, 33, 30, 325, 30);
    m_autoRunText.SetText(LoadResString(IDS_AUTO_RUN));
    PlaceBox(m_devShowCheck, 20, 51, GetDevShowFlag());
    Place(m_devShowText, 33, 56, 325, 30);
    m_devShowText.SetText(LoadResString(IDS_DEV_SHOW));
    PlaceItem(*this, IDCANCEL, 265, 98, 80, 25, IDS_CANCEL);
    PlaceItem(*this, IDOK, 180, 98, 80, 25, IDS_OK);
}

void CSchemeOptionDlg::OnOkClicked() {
    // The automatic start names the program that is running: the right-to-left edition's
    // program has a name of its own. A path that fills the buffer was cut and names no program.
    const int bAutoRun = m_autoRunCheck.GetCheck() == BST_CHECKED ? 1 : 0;
    wchar_t szPath[MAX_PATH] = {};
    const DWORD cchPath = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    if (cchPath == 0 || cchPath >= MAX_PATH) {
        WriteDebugLog(L"CSchemeOptionDlg: the program's own path was not found, error %d",
                      static_cast<int>(GetLastError()));
    } else {
        CSchemeEx scheme;
        const int bDone = scheme.SetAutoRunFlag(szPath, bAutoRun);
        WriteDebugLog(L"CSchemeOptionDlg: automatic start %d for %s %s", bAutoRun, szPath,
                      bDone ? L"set" : L"not set");
    }
    SetDevShowFlag(m_devShowCheck.GetCheck() == BST_CHECKED ? 1 : 0);
    CFrameDlg::OnOK();
}

INT_PTR RunSchemeOptionDialog(HWND /*hParent*/) {
    // On its own it has no owner; the main dialog's Options button opens it over the main dialog.
    CSchemeOptionDlg dialog;
    return dialog.DoModal();
}
