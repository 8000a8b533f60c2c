// CSchemeMainDlg: the power-scheme window that the tray opens. A combo box of the user's shown
// schemes; for the chosen one, its value per item on battery and on mains power and one metric bar
// per effect and power source; New (the wizard), Edit, Delete and Apply; Options, Help and About
// as picture buttons with tool tips. OK applies the chosen scheme first when it is not the active
// one; Cancel applies nothing. The dialog is also the host whose scheme model the wizard's pages
// show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "PavraScheme.h"
#include "platform/ui/controls.h"
#include "platform/ui/tool_tip.h"

// Puts a tool tip's text into the request's buffer of 80 characters; a longer text is cut to its
// first 79, so that the buffer always ends with its NUL.
void CopyToolTipText(const std::wstring& sText, platform::ui::NMTTDISPINFOW& info);

class CSchemeMainDlg : public CFrameDlg {
  public:
    CSchemeMainDlg();
    ~CSchemeMainDlg() override;

    // Lists the shown schemes of the user and selects idToSelect when it is one of them.
    void FillSchemeCombo(int idToSelect);
    // Reads the scheme and shows its values and bars: 1, or 0 for a negative id.
    int ShowSchemeValues(int id);
    // Item j's value text for the power source (ac 1 mains, 0 battery), its level added to that
    // source's bars.
    void ShowItemValue(int ac, int j);
    // Edit, Delete and Apply for the selected scheme: the active one can be none of them, a
    // built-in one cannot be deleted.
    void UpdateButtons();

    void LayoutDialog() override;
    int InitDialogData() override;

    platform::ui::ComboBox m_cbScheme;
    CPavraStatic m_stSchemeLabel;
    CPavraStatic m_stEffectTitle;
    CPavraStatic m_stACTitle;
    CPavraStatic m_stDCTitle;
    CPavraStatic m_stItemTitle;
    std::vector<std::unique_ptr<CPavraStatic>> m_pEffectLabels;
    std::vector<std::unique_ptr<CMyProgress>> m_pEffectBarsAC;
    std::vector<std::unique_ptr<CMyProgress>> m_pEffectBarsDC;
    std::vector<std::unique_ptr<CPavraStatic>> m_pItemLabels;
    std::vector<std::unique_ptr<CPavraStatic>> m_pValuesAC;
    std::vector<std::unique_ptr<CPavraStatic>> m_pValuesDC;
    CIconButton m_btnHelp;
    CIconButton m_btnOptions;
    CIconButton m_btnAbout;
    platform::ui::ToolTipCtrl m_toolTip;
    int m_bActiveSelected = 0;
    PWRSCHEMEREC m_rec;

  protected:
    platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL PreTranslateMessage(platform::MSG* pMsg) override;
    platform::BOOL OnInitDialog() override;
    platform::BOOL OnNotify(platform::WPARAM wParam, platform::LPARAM lParam,
                            platform::LRESULT* pResult) override;
    void OnPaint() override;
    void OnDestroy() override;

    void OnSchemeSelChange();
    void OnNewScheme();
    void OnEditScheme();
    void OnDeleteScheme();
    void OnApplyScheme();
    void OnOkClicked();
    void OnShowMainDlg();
    // TRUE when the request was for one of the picture buttons and got its text.
    platform::BOOL OnToolTipText(platform::NMHDR* pHeader);

  private:
    void LayoutSchemeRow();
    void CreateEffectRows();
    void CreateItemRows();
    void LayoutButtonRow();
    void CreateToolTips();
    // The id that the service names as active, 0 while not connected.
    int ActiveScheme();
    // The user's schemes into list: false (and the log line) while not connected or unreadable.
    bool EnumSchemes(std::vector<PWRDESP>& list);
    // Centred on the work area at the dialog's size, at that place in the z-order.
    void CentreOnWorkArea(const platform::ui::Window* pInsertAfter);

    platform::HICON m_hIcon = nullptr;
};
