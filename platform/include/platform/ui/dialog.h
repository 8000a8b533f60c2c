// Dialogs made from templates, modal and modeless.
//
// A Dialog is made from a template of the current resource library (by id) or from a template
// given directly. Its life: the window and its controls are created from the template, then
// WM_INITDIALOG reaches OnInitDialog (whose default runs DoDataExchange, which attaches control
// objects to the template's controls with DDX_Control); then the dialog shows. The dialog lays
// itself out in OnInitDialog as it likes (MoveWindow, SetWindowPos on itself and its controls).
//
// DoModal runs the dialog until EndDialog and answers EndDialog's result (-1 when the dialog could
// not be made, or when the program's loop was asked to end meanwhile). The dialog's owner (the
// parent, or the top-level window that holds it) is disabled while it runs and activated again
// when it ends; the dialog itself and other windows keep working. DoModal may be called on any
// thread: the dialog then runs on the user-interface thread while the calling thread waits for its
// result.
//
// IDOK and IDCANCEL commands go to OnOK and OnCancel unless a handler for them is registered;
// Escape and the close box give IDCANCEL, Enter the default button's command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/dialog_template.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Dialog;

// What DoDataExchange works with: save false fills the controls, true reads them back.
struct DataExchange {
    BOOL m_bSaveAndValidate = FALSE;
    Dialog* m_pDlgWnd = nullptr;
};

// Attaches a control object to the dialog's control with that id (once).
void DDX_Control(DataExchange* dx, int id, Window& control);
void DDX_Text(DataExchange* dx, int id, std::wstring& value);

class Dialog : public Window {
  public:
    explicit Dialog(UINT templateId = 0, Window* parent = nullptr);
    ~Dialog() override;

    // The template to use in place of the resource library's.
    void SetTemplate(DialogTemplate dialogTemplate);
    UINT TemplateId() const { return m_templateId; }

    // The window the dialog belongs to, for a dialog built without one; set before DoModal.
    void SetOwner(Window* owner) { m_parent = owner; }

    virtual INT_PTR DoModal();
    // Modeless: the dialog shows when its template says visible, or when shown.
    BOOL Create(UINT templateId, Window* parent = nullptr);
    BOOL CreateIndirect(const DialogTemplate& dialogTemplate, Window* parent = nullptr);
    void EndDialog(INT_PTR result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(DataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL SetDlgItemText(int id, std::wstring_view text);
    std::wstring GetDlgItemText(int id) const;
    UINT IsDlgButtonChecked(int id) const;
    void SetDefID(UINT id);
    UINT GetDefID() const;

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void SetTemplateId(UINT id) { m_templateId = id; }
    // The template given with SetTemplate, else the resource library's template id.
    std::optional<DialogTemplate> TemplateToUse(UINT id);

  private:
    INT_PTR RunModal();
    HWND MakeWindow(const DialogTemplate& dialogTemplate, Window* parent);

    UINT m_templateId;
    Window* m_parent;
    std::optional<DialogTemplate> m_template;
    bool m_runningModal = false;
};

}  // namespace platform::ui
