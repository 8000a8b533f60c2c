// Stands in for the scheme main dialog until that dialog is built: a plain dialog, titled as the
// real one, that says what it is, known while open as the open scheme main dialog.

#include "MessageDlgs.h"
#include "PavraUi.h"
#include "SchemeMainMessages.h"
#include "TrayDialogs.h"

namespace {

class CSchemeMainPlaceholderDlg : public CWarningDlg {
  public:
    CSchemeMainPlaceholderDlg() {
        OnMessage(WM_SHOWMAINDLG, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            SetForegroundWindow();
            return 0;
        });
    }

  protected:
    platform::BOOL OnInitDialog() override {
        platform::BOOL bResult = CWarningDlg::OnInitDialog();
        g_hSchemeMainDlg = GetSafeHwnd();
        return bResult;
    }
    void OnDestroy() override {
        g_hSchemeMainDlg = nullptr;
        CWarningDlg::OnDestroy();
    }
};

}  // namespace

platform::INT_PTR RunSchemeMainDialog(platform::HWND) {
    CSchemeMainPlaceholderDlg dlg;
    dlg.SetContent(LoadResString(112), L"Placeholder: the power scheme window is not built yet.",
                   320, 130);
    return dlg.DoModal();
}
