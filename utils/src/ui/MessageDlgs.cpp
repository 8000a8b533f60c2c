// The message box and the question: a text beside the system's exclamation icon, and their
// buttons, placed when they open.

#include "MessageDlgs.h"

#include <cwchar>

#include "PavraUi.h"
#include "platform/ui/resources.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

// Shows two modal boxes: a warning of caller-chosen size, and a question with OK and Cancel at a
// fixed 330 by 130. Both are placed topmost and centred on the work area. Callers store the title
// and text with SetContent before DoModal. OnInitDialog then puts the title on the window and the
// text on the label bound in DoDataExchange, and moves the buttons. Both paint only the
// exclamation icon themselves. ShowWarning builds, fills and runs a warning from a resource string
// id.
constexpr UINT IDD_WARNING = 2128;
constexpr UINT IDD_CONFIRM = 2129;
constexpr int IDC_MESSAGE_TEXT = 2048;
constexpr UINT IDS_OK = 424;
constexpr UINT IDS_CANCEL = 404;

// Both dialogs show the exclamation icon at (20, 20) in its own size.
void PaintExclamation(ui::Window& dialog) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog.GetSafeHwnd(), &ps);
    DrawIcon(dc, 20, 20, LoadIconW(nullptr, IDI_EXCLAMATION));
    EndPaint(dialog.GetSafeHwnd(), &ps);
}

void PlaceButton(ui::Dialog& dialog, int nId, int x, int y, UINT nTextId) {
    // A dialog without that control is left unchanged; a found button gets a fixed 90 by 25 size
    // and a resource caption.
    if (ui::Window* pButton = dialog.GetDlgItem(nId)) {
        pButton->MoveWindow(x, y, 90, 25);
        pButton->SetWindowText(LoadResString(nTextId));
    }
}

}  // namespace

CWarningDlg::CWarningDlg() : Dialog(IDD_WARNING) {}

void CWarningDlg::SetContent(const std::wstring& sTitle, const std::wstring& sText, int nWidth,
                             int nHeight) {
    m_sTitle = sTitle;
    m_sText = sText;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

void CWarningDlg::DoDataExchange(ui::DataExchange* pDX) {
    Dialog::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_MESSAGE_TEXT, m_stcText);
}

BOOL CWarningDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // Size comes from SetContent, which must run before DoModal; e.g. 400 by 200 on a 1920 by 1040
    // work area at the origin gives (760, 420).
    const POINT pt = CenterOnWorkArea(m_nWidth, m_nHeight);
    SetWindowPos(&wndTopMost, pt.x, pt.y, m_nWidth, m_nHeight, 0);
    SetWindowText(m_sTitle);

    LOGFONTW lf;
    lf.lfHeight = 13;
    lf.lfWeight = FW_NORMAL;
    const bool bKorean = IsKoreanUser();
    // Korean users get Batang at its natural width, others Tahoma narrowed to 5 units.
    lf.lfWidth = bKorean ? 0 : 5;
    std::wcsncpy(lf.lfFaceName, bKorean ? L"Batang" : L"Tahoma", LF_FACESIZE - 1);
    m_stcText.SetLogFont(&lf);
    m_stcText.SetText(m_sText);
    m_stcText.MoveWindow(60, 20, m_nWidth - 70, 70);
    // Subtracting 45, half the fixed button width, centres OK; e.g. width 400 puts it at x 155,
    // and it sits 68 above the bottom edge.
    PlaceButton(*this, IDOK, m_nWidth / 2 - 45, m_nHeight - 68, IDS_OK);
    return TRUE;
}

void CWarningDlg::OnPaint() {
    PaintExclamation(*this);
}

CConfirmDlg::CConfirmDlg() : Dialog(IDD_CONFIRM) {}

void CConfirmDlg::SetContent(const std::wstring& sTitle, const std::wstring& sText) {
    m_sTitle = sTitle;
    m_sText = sText;
}

bool CConfirmDlg::Ask() {
    // Only IDOK counts as yes; Cancel, closing the box or any other DoModal result give false.
    return DoModal() == IDOK;
}

void CConfirmDlg::DoDataExchange(ui::DataExchange* pDX) {
    Dialog::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_MESSAGE_TEXT, m_stcText);
}

BOOL CConfirmDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    const POINT pt = CenterOnWorkArea(330, 130);
    SetWindowPos(&wndTopMost, pt.x, pt.y, 330, 130, 0);
    SetWindowText(m_sTitle);
    m_stcText.SetText(m_sText);
    m_stcText.MoveWindow(60, 25, 230, 50);
    PlaceButton(*this, IDOK, 75, 63, IDS_OK);
    PlaceButton(*this, IDCANCEL, 175, 63, IDS_CANCEL);
    return TRUE;
}

void CConfirmDlg::OnPaint() {
    PaintExclamation(*this);
}

void ShowWarning(platform::UINT nTextId, int nWidth, int nHeight, ui::Window* pOwner) {
    CWarningDlg dlg;
    dlg.SetOwner(pOwner);
    // Every warning takes its title from resource string 112, whatever the text id.
    dlg.SetContent(LoadResString(112), LoadResString(nTextId), nWidth, nHeight);
    dlg.DoModal();
}
