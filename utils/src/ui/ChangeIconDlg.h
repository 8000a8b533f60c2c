// CChangeIconDlg: the icon picker of a scheme page. It shows the configured scheme pictures with
// the page's icon chosen; OK hands the chosen icon back to the page (and, in the edit dialog, to
// the dialog), Cancel changes nothing.
#pragma once

#include <memory>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "platform/ui/controls.h"

class CSchemePage;

class CChangeIconDlg : public CFrameDlg {
  public:
    CChangeIconDlg();
    ~CChangeIconDlg() override;

    platform::ui::Static m_prompt;
    std::unique_ptr<CPavraListCtrl> m_pIconList;
    // The icon to show chosen; set by the opener.
    int m_nIconNum = 0;
    // The page that opened the picker and gets the choice.
    CSchemePage* m_pPage = nullptr;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnOkClicked();

  private:
    void LayoutControls();
    void CreateIconList();
};
