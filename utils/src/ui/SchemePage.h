// CSchemePage: the settings of one power scheme for one power source, as a page of the scheme
// edit dialog (edit mode: the scheme's current values, and on the battery page its icon with the
// button of the icon picker) or of the new-scheme wizard (wizard mode: the built-in defaults, a
// header band, and Finish on the mains page). One row per shown scheme item on the left (a list
// of the item's options, or a check box for a device that can be switched off), the metric bars
// on the right, recomputed whenever the user changes a row. The page takes its scheme model from
// its host, a CFrameDlg that outlives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameDlg.h"
#include "PavraControls.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"

// Sent (not posted) by the wizard's mains page to its sheet on Finish, wParam 0 and lParam 0:
// the sheet creates the new scheme while it handles it.
constexpr platform::UINT WM_CREATESCHEME = platform::WM_USER + 0x67;

// The page's modes.
constexpr int SCHEME_PAGE_EDIT = 0;
constexpr int SCHEME_PAGE_WIZARD = 1;

// The wizard's buttons stand this far above the bottom edge of its sheet, below its pages.
constexpr int WIZARD_BUTTONS_FROM_BOTTOM = 70;

// The kinds of rows.
constexpr int SCHEME_ROW_OPTION = 0;
constexpr int SCHEME_ROW_DEVICE = 1;

// One row of a page, one per shown item, in the host's item order.
struct SchemeItemRow {
    // SCHEME_ROW_OPTION (a drop-down list), SCHEME_ROW_DEVICE (a check box); any other value is
    // a row without a control.
    int nKind = SCHEME_ROW_OPTION;
    std::wstring sItemName;
    std::unique_ptr<platform::ui::ComboBox> pCombo;
    std::unique_ptr<platform::ui::Button> pCheck;
    // Whether a device row's check box shows a state (the scheme's, the defaults' or the user's):
    // one whose state could not be read gives no value, so that saving keeps the scheme's.
    int bStateKnown = 0;
};

// Whether the host's device check boxes take a line each: two to a line leave a box too narrow
// for its text at the rows' font.
[[nodiscard]] bool DeviceBoxesTakeWholeLines(const CFrameDlg& host);

class CSchemePage : public platform::ui::PropertyPage {
  public:
    CSchemePage();
    ~CSchemePage() override;

    // Before the sheet is shown: the power source (1 mains, 0 battery), the mode, the icon
    // number, the built-in type that chooses the default keys (-1 none, 0 Class, 1 Max,
    // 2 EReader) and the host; builds the rows.
    void Setup(int bAC, int nMode, int nIconNum, int nDefaultType, CFrameDlg* pParent);

    // Fills the rows with the defaults of the built-in type (every option offered) and, on the
    // battery page, takes the type's icon; a type outside -1 to 2 does nothing. Only while the
    // page's window exists; before, a host sets m_bDefaultsPending instead.
    void LoadDefaults();
    void UpdateMetricBars();
    // Draws the scheme's icon onto the page (the battery page of the edit dialog shows it).
    void DrawSchemeIcon();
    // The lowest edge of the rows and bars that the page lays out, from the rows Setup made; a
    // host sizes the page so that every row shows.
    [[nodiscard]] int ContentBottom() const;

    // The scheme value that row nRow shows: 1 with the value in *pValue, or 0 when the row
    // shows none (a list whose text is none of the item's options, a device whose state is not
    // known, a row without a control), so that its host keeps the scheme's value.
    [[nodiscard]] int GetRowValue(int nRow, int* pValue);
    // Stores row nRow's value into the record through the host (SetItemValue) for this page's
    // power source: 1 when stored, 0 when the row gives none. GLIMR is one value for both
    // sources, which the service keeps in the mains slot: it goes there as well.
    int StoreRowValue(int nRow, PWRSCHEMEREC& rec);

    int m_bAC = 0;
    int m_bACCreated = 0;
    int m_bDCCreated = 0;
    int m_nMode = SCHEME_PAGE_EDIT;
    int m_bDefaultsPending = 0;
    int m_nIconNum = 0;
    int m_nTop = 0;
    int m_nItemCount = 0;
    int m_nDefaultType = -1;
    // Set by Setup: each device check box on a line of its own (DeviceBoxesTakeWholeLines).
    int m_bDeviceLines = 0;
    CPavraStatic m_metricTitle;
    CPavraStatic m_extraText;
    CFrameDlg* m_pParent = nullptr;
    std::vector<std::unique_ptr<CPavraStatic>> m_pEffectLabels;
    std::vector<std::unique_ptr<CMyProgress>> m_pEffectBars;
    std::vector<std::unique_ptr<CPavraStatic>> m_pItemLabels;
    std::vector<SchemeItemRow> m_pRows;
    platform::HFONT m_pFont = nullptr;

  protected:
    platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void DoDataExchange(platform::ui::DataExchange* pDX) override;
    platform::BOOL OnInitDialog() override;
    platform::BOOL OnSetActive() override;
    platform::BOOL OnWizardFinish() override;
    void OnPaint() override;
    void OnShowWindow(platform::BOOL bShow, platform::UINT nStatus) override;
    void OnChangeIcon();

  private:
    void CreateMetricBars();
    void CreateItemRows();
    void CreateOptionRow(int i, const std::vector<int>& flags);
    void CreateDeviceRow(int i, int k, const std::vector<int>& flags);
    void SetupIconButton();
    void LoadFromScheme();
    void DrawSchemeIconOn(platform::HDC dc);
    void DrawWizardHeader(platform::HDC dc);
    // The power source's support flags of the host.
    const std::vector<int>& Flags() const;
    int RowLevel(const SchemeItemRow& row) const;
    bool IsRowControl(platform::UINT nId) const;
};
