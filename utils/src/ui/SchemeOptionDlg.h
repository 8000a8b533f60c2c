// CSchemeOptionDlg: the tray application's two general settings, the automatic start at logon
// (kept by the plugin, read back through AutoRunFlag) and whether the device dialog comes before
// a switch that turns devices off (DevShowFlag). The boxes show the stored settings when the
// dialog opens; OK writes both, changed or not; Cancel and the close box write nothing.
#pragma once

#include "FrameDlg.h"
#include "PavraControls.h"
#include "platform/ui/controls.h"

class CSchemeOptionDlg : public CFrameDlg {
  public:
    CSchemeOptionDlg();

    CPavraStatic m_extraText;
    CPavraStatic m_autoRunText;
    CPavraStatic m_devShowText;
    platform::ui::Button m_devShowCheck;
    platform::ui::Button m_autoRunCheck;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;

  private:
    void LayoutControls();
    void OnOkClicked();
};
