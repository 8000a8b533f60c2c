/*
 * Builds dialog windows from a DialogTemplate and runs them either modally or modelessly.
 * MakeWindow creates the frame hidden, then each control in template order, notes the default push
 * button, and sends WM_INITDIALOG. OnWndMsg routes that message to OnInitDialog, which leads
 * through UpdateData to DoDataExchange and the DDX helpers that move values between fields and
 * controls. RunModal disables the owner and runs a nested QEventLoop until EndDialog marks the
 * window record ended and exits the loop. It then restores the owner and destroys the window. The
 * public entry points wrap their work in OnUi with a fallback result.
 */
#include "platform/ui/dialog.h"

#include <QEventLoop>
#include <cwchar>

#include "message_queue.h"
#include "platform/ui/drawing.h"
#include "platform/ui/resources.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"
#include "procedure.h"
#include "window_internal.h"

namespace platform::ui {
namespace {

using detail::OnUi;
using detail::RecordPtr;
using detail::WindowTable;

// Only the height, weight and face name are set. The face name is cut to LF_FACESIZE - 1
// characters.
HFONT MakeTemplateFont(const DialogTemplate& dialog) {
    LOGFONTW font;
    font.lfHeight = dialog.fontHeight;
    font.lfWeight = dialog.fontWeight;
    std::wcsncpy(font.lfFaceName, dialog.fontFace.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

// A new dialog sits over its owner, or in the middle of the work area.
POINT PlaceFor(int width, int height, HWND owner) {
    // Centres on the owner's rectangle, or on the work area when there is no owner or its
    // rectangle cannot be read. For an owner spanning 100 to 500 and a width of 200, x = 300 - 100
    // = 200.
    RECT area{0, 0, 0, 0};
    if (owner == nullptr || !GetWindowRect(owner, &area)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    return POINT{(area.left + area.right) / 2 - width / 2,
                 (area.top + area.bottom) / 2 - height / 2};
}

// Returns the first child, in the order Children gives, that is a tab stop, visible and not
// disabled; otherwise null. MakeWindow passes it as WM_INITDIALOG's wParam.
HWND FirstTabStop(HWND dialog) {
    for (const RecordPtr& child : WindowTable::Get().Children(dialog)) {
        const DWORD style = detail::StyleOf(child);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
            return child->hwnd;
        }
    }
    return nullptr;
}

// A window that is not a child is owned by a top-level window: a dialog opened from a control or
// a page belongs to the window that holds it.
HWND OwnerFor(HWND parent) {
    // Climbs while the record is a child window. It stops at a top-level window, or at a handle
    // not in the local table, which is returned as it is. A null parent stays null.
    for (RecordPtr record = WindowTable::Get().FindLocal(parent); record && record->IsChild();
         record = WindowTable::Get().FindLocal(parent)) {
        parent = detail::ParentOf(record);
    }
    return parent;
}

}  // namespace

// Subclasses only once: a control that already has a window is skipped, so repeated UpdateData
// calls leave it alone.
void DDX_Control(DataExchange* dx, int id, Window& control) {
    if (dx == nullptr || dx->m_pDlgWnd == nullptr || control.GetSafeHwnd() != nullptr) {
        return;
    }
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

// When m_bSaveAndValidate is set, the control's text goes into value; otherwise value goes into
// the control.
void DDX_Text(DataExchange* dx, int id, std::wstring& value) {
    if (dx == nullptr || dx->m_pDlgWnd == nullptr) {
        return;
    }
    if (dx->m_bSaveAndValidate) {
        value = dx->m_pDlgWnd->GetDlgItemText(id);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

Dialog::Dialog(UINT templateId, Window* parent) : m_templateId(templateId), m_parent(parent) {}

Dialog::~Dialog() = default;

void Dialog::SetTemplate(DialogTemplate dialogTemplate) {
    m_template = std::move(dialogTemplate);
}

// A template set by SetTemplate or CreateIndirect takes precedence over the id. A nullopt result
// makes Create and RunModal fail.
std::optional<DialogTemplate> Dialog::TemplateToUse(UINT id) {
    if (m_template) {
        return m_template;
    }
    return LoadDialogTemplate(id);
}

HWND Dialog::MakeWindow(const DialogTemplate& dialog, Window* parent) {
    const bool child = (dialog.style & WS_CHILD) != 0;
    const HWND parentHwnd = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    // A child template lives inside its parent at 0,0. Any other dialog is owned by the top-level
    // window and placed by PlaceFor.
    const HWND owner = child ? parentHwnd : OwnerFor(parentHwnd);
    const detail::Insets insets = detail::FrameInsets(dialog.style, dialog.exStyle, child);
    // Adds the frame insets so the client area keeps the template's size. A width of 200 with
    // insets of 8 and 8 becomes 216.
    const int width = dialog.width + insets.left + insets.right;
    const int height = dialog.height + insets.top + insets.bottom;
    const POINT at = child ? POINT{0, 0} : PlaceFor(width, height, owner);

    const HFONT font = MakeTemplateFont(dialog);
    detail::CreateParams params;
    params.exStyle = dialog.exStyle;
    params.className = kDialogClass;
    params.text = dialog.title;
    // The frame is created hidden. RunModal shows it, or Create does when the template has
    // WS_VISIBLE, only after the controls exist and WM_INITDIALOG has run.
    params.style = dialog.style & ~WS_VISIBLE;
    params.rect = RECT{at.x, at.y, at.x + width, at.y + height};
    params.parent = owner;
    params.object = this;
    params.ownedByObject = true;
    params.font = font;
    const HWND hwnd = detail::CreateWindowInternal(params);
    if (hwnd == nullptr) {
        // The font is deleted only when the frame fails. After that the record owns it through
        // ownedFont, and every control shares it.
        DeleteObject(font);
        return nullptr;
    }
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    record->ownedFont = font;

    for (const DialogControl& control : dialog.controls) {
        detail::CreateParams item;
        item.exStyle = control.exStyle;
        item.className = control.className;
        item.text = control.text;
        item.style = control.style | WS_CHILD;
        item.rect = control.rect;
        item.parent = hwnd;
        item.id = control.id;
        item.font = font;
        // One control failing destroys the whole dialog and returns null.
        if (detail::CreateWindowInternal(item) == nullptr) {
            detail::DestroyWindowInternal(hwnd);
            return nullptr;
        }
        // If several controls are default push buttons, the last one in template order becomes
        // defaultId.
        if (control.className == kButtonClass &&
            (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            record->defaultId = control.id;
        }
    }

    const HWND first = FirstTabStop(hwnd);
    const LRESULT focus =
        detail::CallProcedure(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // The handler may have destroyed the window, so the record is looked up again. A nonzero
    // return from WM_INITDIALOG moves focus to the first tab stop.
    if (!WindowTable::Get().FindLocal(hwnd)) {
        return nullptr;
    }
    if (focus != 0 && first != nullptr) {
        ::platform::SetFocus(first);
    }
    return hwnd;
}

INT_PTR Dialog::DoModal() {
    return OnUi<INT_PTR>([&] { return RunModal(); }, -1);
}

// Fails with -1 if a window already exists or no template is found. The result is also -1 when the
// loop ends without EndDialog having been called.
INT_PTR Dialog::RunModal() {
    if (GetSafeHwnd() != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::optional<DialogTemplate> dialog = TemplateToUse(m_templateId);
    if (!dialog) {
        return -1;
    }
    detail::MessageQueue& queue = detail::MessageQueue::Get();
    // Only the owner is disabled: the dialog, which the owner's window holds, stays enabled.
    const HWND owner = OwnerFor(m_parent != nullptr ? m_parent->GetSafeHwnd() : nullptr);
    const bool disableOwner = owner != nullptr && ::platform::IsWindowEnabled(owner);
    if (disableOwner) {
        ::platform::EnableWindow(owner, FALSE);
    }
    // Set before MakeWindow, so an EndDialog from OnInitDialog only records the result instead of
    // hiding the window. modalEnded then skips the loop.
    m_runningModal = true;
    const HWND hwnd = MakeWindow(*dialog, m_parent);
    RecordPtr record = hwnd != nullptr ? WindowTable::Get().FindLocal(hwnd) : nullptr;
    INT_PTR result = -1;
    if (record) {
        if (!record->modalEnded) {
            detail::ShowWindowOf(record, SW_SHOW);
            QEventLoop loop;
            record->modalLoop = &loop;
            queue.AddModalLoop(&loop);
            {
                detail::FrameScope frame(detail::Frame::Modal);
                // The loop is not entered if the dialog has already ended or a quit is pending.
                if (!record->modalEnded && !queue.QuitPending()) {
                    loop.exec();
                }
            }
            queue.RemoveModalLoop(&loop);
            record->modalLoop = nullptr;
        }
        if (record->modalEnded) {
            result = record->modalResult;
        }
    }
    m_runningModal = false;
    // The owner comes back before the dialog goes, so that it takes the activation.
    if (disableOwner && ::platform::IsWindow(owner)) {
        ::platform::EnableWindow(owner, TRUE);
    }
    // The window may have gone during the loop, so it is looked up again before being destroyed.
    if (hwnd != nullptr && WindowTable::Get().FindLocal(hwnd)) {
        detail::DestroyWindowInternal(hwnd);
    }
    if (owner != nullptr && ::platform::IsWindowVisible(owner)) {
        ::platform::SetForegroundWindow(owner);
    }
    return result;
}

// Creates a modeless dialog: it stores the id and parent, and fails if a window already exists.
BOOL Dialog::Create(UINT templateId, Window* parent) {
    m_templateId = templateId;
    m_parent = parent;
    return OnUi<BOOL>(
        [&]() -> BOOL {
            if (GetSafeHwnd() != nullptr) {
                return FALSE;
            }
            std::optional<DialogTemplate> dialog = TemplateToUse(templateId);
            if (!dialog) {
                return FALSE;
            }
            const HWND hwnd = MakeWindow(*dialog, parent);
            if (hwnd != nullptr && (dialog->style & WS_VISIBLE)) {
                ::platform::ShowWindow(hwnd, SW_SHOW);
            }
            return hwnd != nullptr ? TRUE : FALSE;
        },
        FALSE);
}

// Storing the template makes TemplateToUse return it rather than loading one by id.
BOOL Dialog::CreateIndirect(const DialogTemplate& dialogTemplate, Window* parent) {
    m_template = dialogTemplate;
    return Create(dialogTemplate.id, parent);
}

// With no window record this does nothing. It stores the result for RunModal to read once the loop
// exits. Called from OnInitDialog during RunModal, it only sets the flags, because no loop exists
// yet.
void Dialog::EndDialog(INT_PTR result) {
    OnUi<int>(
        [&] {
            RecordPtr record = WindowTable::Get().FindLocal(GetSafeHwnd());
            if (!record) {
                return 0;
            }
            record->modalEnded = true;
            record->modalResult = result;
            if (record->modalLoop != nullptr) {
                record->modalLoop->exit();
            } else if (!m_runningModal) {
                // A modeless dialog only hides; it goes with DestroyWindow.
                detail::ShowWindowOf(record, SW_HIDE);
            }
            return 0;
        },
        0);
}

BOOL Dialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void Dialog::OnOK() {
    // The dialog stays open when saving the data fails.
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void Dialog::DoDataExchange(DataExchange*) {}

BOOL Dialog::UpdateData(BOOL saveAndValidate) {
    DataExchange dx;
    dx.m_bSaveAndValidate = saveAndValidate;
    dx.m_pDlgWnd = this;
    DoDataExchange(&dx);
    return TRUE;
}

// The base class gets the first chance. After that, only BN_CLICKED from IDOK or IDCANCEL is
// handled here.
BOOL Dialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (Window::OnCommand(wParam, lParam)) {
        return TRUE;
    }
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (code != BN_CLICKED) {
        return FALSE;
    }
    if (id == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (id == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL Dialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return Window::OnWndMsg(message, wParam, lParam, result);
}

BOOL Dialog::SetDlgItemText(int id, std::wstring_view text) {
    const HWND item = ::platform::GetDlgItem(GetSafeHwnd(), id);
    const std::wstring value(text);
    return item != nullptr ? SetWindowTextW(item, value.c_str()) : FALSE;
}

std::wstring Dialog::GetDlgItemText(int id) const {
    Window* item = GetDlgItem(id);
    return item != nullptr ? item->GetWindowText() : std::wstring();
}

UINT Dialog::IsDlgButtonChecked(int id) const {
    const HWND item = ::platform::GetDlgItem(GetSafeHwnd(), id);
    return item != nullptr ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

void Dialog::SetDefID(UINT id) {
    SendMessage(DM_SETDEFID, id, 0);
}

UINT Dialog::GetDefID() const {
    // Only the low word, the id itself, is kept from DM_GETDEFID's reply.
    return LOWORD(static_cast<DWORD>(SendMessage(DM_GETDEFID, 0, 0)));
}

}  // namespace platform::ui
