// CBatteryStatusDlg: the power source and charge of the notebook and the configured battery
// fields of one battery, refreshed every three seconds while the dialog is open. Which fields are
// shown, with which captions, factors and formats, is the section [BatteryInforList] of the main
// configuration file: BA fields first, then BEA fields. The dialog reads the fields' list once,
// when it is made; each refresh asks the service for the batteries anew and selects the first.
#pragma once

#include <memory>
#include <vector>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "mirel/records.h"
#include "platform/ui/controls.h"

class CBatteryStatusDlg : public CFrameDlg {
  public:
    CBatteryStatusDlg();
    ~CBatteryStatusDlg() override;

    // The client wrapper, the connection when there is none yet, the configuration's first-run
    // set-up and the start flag when the program has not started, then the battery count.
    void Init() override;
    // The battery fields: captions and show flags, counts below 0 taken as 0. For a Portuguese
    // (Portugal) or Greek user the chemistry field trades places with the last field.
    void LoadSchemeItems() override;
    // Size and bands, the caption, centred on the work area.
    void LayoutDialog() override;
    // Everything the dialog shows, then the three-second refresh.
    int InitDialogData() override;

    CPavraStatic m_stPowerSource;
    CPavraStatic m_stPercent;
    CPavraStatic m_stHidden1;
    CPavraStatic m_stHidden2;
    int m_nBatteryCount = 0;
    int m_nRowHeight = 18;
    std::vector<std::unique_ptr<CPavraStatic>> m_pFieldLabels;
    std::vector<std::unique_ptr<CPavraStatic>> m_pFieldValues;
    std::vector<int> m_pFieldShow;
    int m_nShownCount = 0;
    platform::ui::ComboBox m_cbBattery;

  protected:
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    void OnPaint() override;
    void OnTimer(platform::UINT_PTR nId) override;
    void OnDestroy() override;

  private:
    void PlaceStatusLines();
    void CreateFieldRows();
    void PlaceButtons();
    void ShowPowerLines();
    void FillBatteryList();
    void FillFields();
    void Refresh();

    // The number of BA fields, read with the list: the factor and format keys of a field follow
    // from its position in it.
    int m_nBaCount = 0;
    // The configured position of each shown field, in list order.
    std::vector<int> m_shownFields;
};

// Opens the help file "Tavrin_Pavrel_help.pdf" in the running program's folder with the shell,
// maximised: the shell's answer (above 32 when it opened), null when the program's own path is
// not known or has no folder.
platform::HINSTANCE OpenHelpFile();
