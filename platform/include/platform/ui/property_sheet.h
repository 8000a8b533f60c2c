// Property sheets: pages of controls shown one at a time, either under tabs (a sheet of its own or
// a child of another dialog) or as the steps of a wizard with Back, Next, Finish, Cancel and Help.
//
// A page is a dialog made from a template of its own. The program constructs its pages, adds them
// to a sheet and runs the sheet (DoModal) or creates it inside a dialog (Create). The sheet makes
// each page's window the first time the page is shown, where it gets WM_INITDIALOG as any dialog;
// a page that is never shown never gets a window. The sheet's layout is fixed and its controls
// have Windows' ids (the tab control ID_SHEET_TAB, the buttons ID_WIZBACK, ID_WIZNEXT,
// ID_WIZFINISH, IDCANCEL, IDHELP, IDOK), so that a program may move and relabel them in its own
// OnInitDialog after the sheet's.
//
// Changing pages: the old page is asked (OnKillActive; FALSE keeps it), the new one is made if it
// has no window yet, told (OnSetActive) and shown, the old one hidden. In a wizard, Next asks the
// page first (OnWizardNext: 0 the next page, -1 stay, or the template id of the page to go to),
// Back likewise (OnWizardBack), and Finish closes the sheet with ID_WIZFINISH when OnWizardFinish
// agrees. Which wizard buttons are enabled is a queued request (PSM_SETWIZBUTTONS, posted), as
// pages make it from OnSetActive while the sheet is still changing pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace platform::ui {

class PropertySheet;

class PropertyPage : public Dialog {
  public:
    // captionId: the resource string of the tab's text (0: the template's title).
    explicit PropertyPage(UINT templateId = 0, UINT captionId = 0);

    // The template and texts by resource id (0: none), before the page is added to a sheet.
    void Construct(UINT templateId, UINT captionId, UINT headerTitleId = 0,
                   UINT headerSubTitleId = 0);

    std::wstring m_strCaption;
    std::wstring m_strHeaderTitle;
    std::wstring m_strHeaderSubTitle;

    // The sheet the page was added to; null before.
    PropertySheet* GetSheet() const { return m_pSheet; }

    // The page becomes the shown one: TRUE (the sheet does not look at a FALSE).
    virtual BOOL OnSetActive();
    // Another page is to be shown, or the sheet closes with OK: FALSE keeps this page.
    virtual BOOL OnKillActive();
    // 0: the neighbouring page; -1: stay; otherwise the template id of the page to go to.
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    // FALSE keeps the wizard open.
    virtual BOOL OnWizardFinish();
    // FALSE keeps the sheet open when the user cancels.
    virtual BOOL OnQueryCancel();
    // The sheet closes with OK, or is cancelled: each page that has a window is told. They do
    // not end anything themselves (a page is no dialog of its own).
    void OnOK() override;
    void OnCancel() override;

  protected:
    // OK and Cancel of a page (Enter, Escape) belong to its sheet.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    friend class PropertySheet;
    std::optional<DialogTemplate> PageTemplate();
    BOOL CreatePage(PropertySheet* sheet);

    PropertySheet* m_pSheet = nullptr;
};

class PropertySheet : public Dialog {
  public:
    explicit PropertySheet(std::wstring caption = std::wstring(), Window* parent = nullptr,
                           UINT selectPage = 0);
    ~PropertySheet() override;

    // Before the sheet's window exists. The sheet does not own its pages.
    void AddPage(PropertyPage* page);
    void SetWizardMode() { m_bWizard = true; }

    // A sheet of its own, modal: IDOK or IDCANCEL under tabs, ID_WIZFINISH or IDCANCEL as a
    // wizard; -1 when it could not be made.
    INT_PTR DoModal() override;
    // Under tabs, as a child of parent (without buttons of its own: OK and Cancel go to the
    // parent). FALSE when it could not be made.
    BOOL Create(Window* parent, DWORD style = WS_CHILD | WS_VISIBLE, DWORD exStyle = 0);

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage* GetPage(int index) const;
    int GetPageIndex(const PropertyPage* page) const;
    PropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    int GetActiveIndex() const { return m_nActive; }
    // As if the user chose that page; FALSE when it cannot be shown or the shown page refused.
    BOOL SetActivePage(int index);
    // The tab control; null in a wizard and while there is no window.
    TabCtrl* GetTabControl();
    // Queued: the buttons change when the sheet handles the request.
    void SetWizardButtons(DWORD flags);
    void SetTitle(std::wstring_view title);
    // As if the user pressed the button (PSBTN_BACK, ...); FALSE for a button that is not there
    // or not enabled.
    BOOL PressButton(int button);

    BOOL OnInitDialog() override;

  protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  private:
    DialogTemplate BuildTemplate(bool child, DWORD style, DWORD exStyle);
    // Shows page index; bAskOld: the shown page is asked first (the tab control asked it
    // already when the user chose a tab).
    BOOL Activate(int index, bool bAskOld);
    RECT PageRect() const;
    void ApplyWizardButtons(DWORD flags);
    // Whether the sheet's button with that id is there, shown and enabled.
    bool ButtonUsable(int id) const;
    void WizardStep(int direction);
    void Close(INT_PTR result, bool ok);

    std::wstring m_strTitle;
    std::vector<PropertyPage*> m_pages;
    UINT m_nStartPage = 0;
    int m_nActive = -1;
    bool m_bWizard = false;
    bool m_bChild = false;
    SIZE m_pageSize;
    TabCtrl m_tab;
};

}  // namespace platform::ui
