// The about box: a picture of its own, the product's icon and four labels.

#include <cwchar>

#include "MessageDlgs.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

constexpr UINT IDD_ABOUT = 100;
constexpr UINT IDB_ABOUT = 2243;
constexpr UINT IDI_PRODUCT = 2222;
constexpr int ABOUT_WIDTH = 350;
constexpr int ABOUT_HEIGHT = 230;

// Loads the label's text from string resource nTextId, then places the label at x, y with size cx
// by cy in the dialog's client coordinates.
void PlaceLabel(CPavraStatic& label, UINT nTextId, int x, int y, int cx, int cy) {
    label.SetText(LoadResString(nTextId));
    label.MoveWindow(x, y, cx, cy);
}

}  // namespace

CAboutDlg::CAboutDlg() : CFrameDlg(IDD_ABOUT) {}

void CAboutDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    // Binds the four labels to their members by control id, so that InitDialogControls can set
    // their texts, fonts and places.
    ui::DDX_Control(pDX, 2016, m_stcHeading);
    ui::DDX_Control(pDX, 2033, m_stcLine1);
    ui::DDX_Control(pDX, 2034, m_stcLine2);
    ui::DDX_Control(pDX, 2035, m_stcLine3);
}

BOOL CAboutDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    // The dialog is centred on the work area at a fixed 350 by 230. That is also the area of the
    // picture that OnPaint copies.
    const POINT pt = CenterOnWorkArea(ABOUT_WIDTH, ABOUT_HEIGHT);
    SetWindowPos(&wndTop, pt.x, pt.y, ABOUT_WIDTH, ABOUT_HEIGHT, 0);
    InitDialogControls();
    return TRUE;
}

void CAboutDlg::InitDialogControls() {
    SetWindowText(LoadResString(132));
    LOGFONTW lf;
    lf.lfHeight = 15;
    lf.lfWeight = FW_SEMIBOLD;
    std::wcsncpy(lf.lfFaceName, L"Verdana", LF_FACESIZE - 1);
    m_stcHeading.SetLogFont(&lf);
    m_stcHeading.SetTextColor(0);
    // All labels share the left edge x 92, to the right of the 48-wide icon that OnPaint draws at
    // x 28.
    PlaceLabel(m_stcHeading, 112, 92, 75, 280, 80);
    PlaceLabel(m_stcLine1, 133, 92, 93, 200, 20);
    PlaceLabel(m_stcLine2, 134, 92, 130, 285, 20);
    PlaceLabel(m_stcLine3, 135, 92, 145, 220, 20);
    // When there is no OK control, the button keeps the place and text from the dialog template.
    if (ui::Window* pOk = GetDlgItem(IDOK)) {
        pOk->MoveWindow(242, 160, 80, 25);
        pOk->SetWindowText(LoadResString(424));
    }
}

void CAboutDlg::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    // The picture is loaded on every paint and deleted after the copy, so no bitmap handle is kept
    // between paints. If loading fails, EndPaint is still called before returning.
    HBITMAP hBitmap = LoadResBitmap(IDB_ABOUT);
    if (hBitmap == nullptr) {
        WriteDebugLog(L"\n error load bmp %d \n", static_cast<int>(GetLastError()));
        EndPaint(GetSafeHwnd(), &ps);
        return;
    }
    HDC hMem = CreateCompatibleDC(dc);
    // The old object is selected back before DeleteDC, so the bitmap is out of the memory context
    // when DeleteObject frees it.
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    BitBlt(dc, 0, 0, ABOUT_WIDTH, ABOUT_HEIGHT, hMem, 0, 0, SRCCOPY);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    DeleteObject(hBitmap);
    // The right-to-left edition's picture leaves no room for the icon.
    if (!g_bRTLEdition) {
        // The 48 by 48 product icon is drawn at 28, 69 over the picture. A failed draw is only
        // logged, and the icon is destroyed after use whenever it was loaded.
        HICON hIcon =
            static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PRODUCT),
                                          IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
        if (!DrawIconEx(dc, 28, 69, hIcon, 48, 48, 0, nullptr, DI_NORMAL))
            WriteDebugLog(L"About dialog load icon failed");
        if (hIcon != nullptr)
            DestroyIcon(hIcon);
    }
    EndPaint(GetSafeHwnd(), &ps);
}
