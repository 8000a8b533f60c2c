// CDeviceShowDlg: before a scheme is applied, the devices that it switches off, each with a box
// to keep it on, and a box not to show the dialog again. OK records the choice in the section
// EnforceSetting of the tray's own copy of the scheme store file and in the DevShowFlag; Cancel
// and closing the window record nothing.
#pragma once

#include <vector>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "platform/ui/controls.h"

class CDeviceShowDlg : public CFrameDlg {
  public:
    CDeviceShowDlg();

    // Reads the devices' states in the scheme for the power source (bAC 1 mains, 0 battery) and,
    // when it switches any off, runs the dialog modally. Callable on the user-interface thread
    // and on any other, which then waits until the dialog is closed.
    void ShowDeviceDialog(int nScheme, int bAC);

    int m_nScheme = 0;
    int m_nAC = 0;
    int m_nCount = 0;
    platform::ui::ListCtrl m_list;
    CPavraStatic m_stcText;
    CPavraStatic m_stcCheck;
    platform::ui::Button m_chkNoShow;

    void LayoutDialog() override;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    void InitDialogControls();

    // Row j's device: its place in g_DeviceList when the row was made. The rows are the
    // dialog's own, whatever another thread does to the devices' states meanwhile.
    std::vector<std::size_t> m_rowDevices;
};
