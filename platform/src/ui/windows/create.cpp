// Creating and destroying windows, their geometry, visibility and window flags.

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWidget>

#include "drawing_internal.h"
#include "host.h"
#include "layout_rtl.h"
#include "platform/text.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"
#include "procedure.h"
#include "shell_hooks.h"
#include "timers.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

// The error reported when a WS_CHILD window is created without a parent.
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
// The wParam of every WM_SIZE sent here; a maximized or minimized state is never reported.
constexpr WPARAM SIZE_RESTORED = 0;

// Translates Win32 styles into Qt top-level flags. WS_EX_TOOLWINDOW replaces the Dialog or Window
// base. Caption buttons come only with both caption bits set; without them the window is
// frameless. For example, WS_CAPTION with WS_SYSMENU gives a title and a close button but no
// minimize button.
Qt::WindowFlags FlagsFor(const RecordPtr& record) {
    Qt::WindowFlags flags = record->kind == WindowKind::Dialog ? Qt::Dialog : Qt::Window;
    if (record->exStyle & WS_EX_TOOLWINDOW) {
        flags = Qt::Tool;
    }
    if ((record->style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (record->style & WS_SYSMENU) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (record->style & WS_MINIMIZEBOX) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (record->exStyle & WS_EX_TOPMOST) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (record->exStyle & WS_EX_NOACTIVATE) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    return flags;
}

bool IsShown(const RecordPtr& record) {
    return record->widget != nullptr && !record->widget->isHidden();
}

// Sets or clears WS_VISIBLE inside the table's lock.
void SetVisibleStyle(const RecordPtr& record, bool visible) {
    WindowTable::Get().Locked([&] {
        record->style = visible ? (record->style | WS_VISIBLE) : (record->style & ~WS_VISIBLE);
        return 0;
    });
}

}  // namespace

// Class names are compared without regard to case. The style argument does not affect the result,
// and unknown names give Plain.
WindowKind KindOfClass(std::wstring_view className, DWORD) {
    if (EqualsNoCase(className, kDialogClass)) {
        return WindowKind::Dialog;
    }
    if (EqualsNoCase(className, kStaticClass)) {
        return WindowKind::Static;
    }
    if (EqualsNoCase(className, kButtonClass)) {
        return WindowKind::Button;
    }
    if (EqualsNoCase(className, kEditClass)) {
        return WindowKind::Edit;
    }
    if (EqualsNoCase(className, kComboBoxClass)) {
        return WindowKind::ComboBox;
    }
    if (EqualsNoCase(className, kListViewClass)) {
        return WindowKind::ListView;
    }
    if (EqualsNoCase(className, kTabControlClass)) {
        return WindowKind::Tab;
    }
    return WindowKind::Plain;
}

// Gives how far the outer frame reaches beyond the client widget. Children have no frame. A full
// caption adds the caption height to the fixed frame width, a dialog or sizing frame gives the
// frame width on every side, and WS_BORDER alone gives one pixel per side.
Insets FrameInsets(DWORD style, DWORD exStyle, bool child) {
    if (child) {
        return {};
    }
    const int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    if ((style & WS_CAPTION) == WS_CAPTION) {
        return {frame, frame + GetSystemMetrics(SM_CYCAPTION), frame, frame};
    }
    if ((style & (WS_DLGFRAME | WS_THICKFRAME)) || (exStyle & WS_EX_DLGMODALFRAME)) {
        return {frame, frame, frame, frame};
    }
    if (style & WS_BORDER) {
        return {1, 1, 1, 1};
    }
    return {};
}

RECT WindowRectOf(const RecordPtr& record) {
    if (record->widget == nullptr) {
        return RECT{};
    }
    // The widget geometry is the client area; the insets widen it outward into the window
    // rectangle.
    const QRect client = record->widget->geometry();
    const Insets insets = FrameInsets(record->style, record->exStyle, record->IsChild());
    RECT rect{client.left() - insets.left, client.top() - insets.top,
              client.left() + client.width() + insets.right,
              client.top() + client.height() + insets.bottom};
    // In a mirrored parent the program's x runs from the parent's right edge.
    if (const int width = MirroredParentWidth(record); width >= 0) {
        // For example, a parent width of 200 with left 10 and right 60 becomes left 140 and right
        // 190.
        rect = RECT{width - rect.right, rect.top, width - rect.left, rect.bottom};
    }
    return rect;
}

void SetWindowRectOf(const RecordPtr& record, const RECT& rect) {
    QWidget* widget = record->widget;
    if (widget == nullptr) {
        return;
    }
    const Insets insets = FrameInsets(record->style, record->exStyle, record->IsChild());
    // The size is clamped at zero when the rectangle is smaller than its own frame.
    const int width = std::max<int>(0, rect.right - rect.left - insets.left - insets.right);
    int height = std::max<int>(0, rect.bottom - rect.top - insets.top - insets.bottom);
    // A combo box is as high as its selection field; the height asked for is that of its list.
    if (record->kind == WindowKind::ComboBox) {
        height = widget->sizeHint().height();
    }
    const QRect before = widget->geometry();
    int left = rect.left;
    if (const int parentWidth = MirroredParentWidth(record); parentWidth >= 0) {
        // This is the reverse of WindowRectOf: with a parent width of 200 and a right edge of 190,
        // the widget's left is 10.
        left = parentWidth - rect.right;
    }
    const QRect after(left + insets.left, rect.top + insets.top, width, height);
    // A top-level window without a sizing frame gets a fixed size, so the user cannot resize it.
    if (!record->IsChild() && !(record->style & WS_THICKFRAME)) {
        widget->setFixedSize(after.size());
    }
    // The children of a mirrored window keep their places from its right edge.
    if (IsMirrored(record) && before.width() != after.width()) {
        KeepChildPlaces(record, [&] { widget->setGeometry(after); });
    } else {
        widget->setGeometry(after);
    }
    // Geometry is also applied while a window is created or destroyed, but WM_SIZE and WM_MOVE go
    // only to a fully created window that still has its object.
    if (!record->created || record->destroying || record->object == nullptr) {
        return;
    }
    if (before.size() != after.size()) {
        CallProcedure(record->hwnd, WM_SIZE, SIZE_RESTORED,
                      MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }
    if (before.topLeft() != after.topLeft()) {
        // The coordinates pass through short, so negative positions keep their sign in each 16-bit
        // half of lParam.
        CallProcedure(record->hwnd, WM_MOVE, 0,
                      MAKELPARAM(static_cast<WORD>(static_cast<short>(after.left())),
                                 static_cast<WORD>(static_cast<short>(after.top()))));
    }
}

void ApplyWindowFlags(const RecordPtr& record) {
    QWidget* widget = record->widget;
    if (widget == nullptr || record->IsChild()) {
        return;
    }
    const bool shown = widget->isVisible();
    const QRect geometry = widget->geometry();
    // The geometry saved above is put back after the flags change.
    widget->setWindowFlags(FlagsFor(record));
    widget->setGeometry(geometry);
    // Changing the flags hides a window; it comes back as it was.
    if (shown) {
        widget->show();
    }
}

// Returns whether the window was shown before the call, and counts every call in showCount.
// WM_SHOWWINDOW is sent only when visibility actually changes. The window procedure may clear the
// widget during that message, so the widget is read again afterwards.
BOOL ShowWindowOf(const RecordPtr& record, int command) {
    QWidget* widget = record->widget;
    if (widget == nullptr) {
        return FALSE;
    }
    const bool wasShown = IsShown(record);
    ++record->showCount;
    if (command == SW_HIDE) {
        if (!wasShown) {
            return FALSE;
        }
        CallProcedure(record->hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (record->widget != nullptr) {
            record->widget->hide();
        }
        SetVisibleStyle(record, false);
        return TRUE;
    }
    if (!wasShown) {
        CallProcedure(record->hwnd, WM_SHOWWINDOW, TRUE, 0);
    }
    widget = record->widget;
    if (widget == nullptr) {
        return wasShown;
    }
    // A window shows without activation when the command asks for it or when it has
    // WS_EX_NOACTIVATE.
    const bool quiet = command == SW_SHOWNOACTIVATE || command == SW_SHOWNA ||
                       command == SW_SHOWMINNOACTIVE || (record->exStyle & WS_EX_NOACTIVATE);
    widget->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    SetVisibleStyle(record, true);
    // Maximize, minimize and restore apply only to top-level windows; a child is simply shown.
    if (!record->IsChild()) {
        switch (command) {
            case SW_SHOWMAXIMIZED:
                widget->showMaximized();
                return wasShown;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                widget->showMinimized();
                return wasShown;
            case SW_RESTORE:
                widget->showNormal();
                return wasShown;
            default:
                break;
        }
    }
    widget->show();
    if (!record->IsChild() && !quiet) {
        RaiseWidget(widget);
    }
    return wasShown;
}

void RaiseWidget(QWidget* widget) {
    // Raising is skipped on the offscreen platform.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        widget->raise();
    }
}

// Re-enables the direct child widgets that are top-level windows, unless they were disabled on
// their own. Disabling the owner, which Qt passes down to its children, therefore leaves its owned
// windows usable.
void KeepOwnedWindowsEnabled(QWidget* owner) {
    for (QWidget* owned : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (owned->isWindow() && !owned->testAttribute(Qt::WA_ForceDisabled)) {
            owned->setEnabled(true);
        }
    }
}

// Builds a window in order: check the parent, insert the record to get a handle, build the host
// widget, attach the object and font, apply geometry, then send WM_CREATE. WS_VISIBLE is held back
// from the style, so a window is shown only after creation succeeds. The handle is looked up again
// after WM_CREATE and after showing, because the window procedure may have destroyed it; in that
// case nullptr is returned.
HWND CreateWindowInternal(const CreateParams& params) {
    WindowTable& table = WindowTable::Get();
    RecordPtr parent;
    if (params.parent != nullptr) {
        parent = table.FindLocal(params.parent);
        if (!parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    const bool child = (params.style & WS_CHILD) != 0;
    if (child && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto record = std::make_shared<WindowRecord>();
    record->kind = KindOfClass(params.className, params.style);
    record->className = params.className;
    record->text = params.text;
    record->style = params.style & ~WS_VISIBLE;
    record->exStyle = params.exStyle;
    // A child of a mirrored window is mirrored too, unless it asks not to be.
    if (child && IsMirrored(parent) && !(params.exStyle & WS_EX_NOINHERITLAYOUT)) {
        record->exStyle |= WS_EX_LAYOUTRTL;
    }
    // Only children keep a control id, which WM_CREATE also receives as hMenu.
    record->id = child ? params.id : 0;
    record->child = child;
    record->parent = params.parent;
    // Inserted before the widget exists, so the handle can be found during the steps below,
    // WM_CREATE included.
    const HWND hwnd = table.Insert(record);

    QWidget* qtParent = parent ? parent->widget : nullptr;
    QWidget* widget = MakeHost(record, qtParent);
    if (!child) {
        widget->setWindowFlags(FlagsFor(record));
        // Closing a top-level window does not end the Qt application; the message loop ends only
        // through WM_QUIT.
        widget->setAttribute(Qt::WA_QuitOnClose, false);
    }
    if (params.object != nullptr) {
        record->object = params.object;
        WindowAccess::Attach(*params.object, hwnd, params.ownedByObject);
    }
    if (params.font != nullptr) {
        record->font = params.font;
        record->host->SetWindowFont(params.font);
    }
    SetWindowRectOf(record, params.rect);
    if (params.style & WS_DISABLED) {
        widget->setEnabled(false);
    } else if (!child && qtParent != nullptr) {
        // A window owned by a disabled window (a modal dialog over its owner) is enabled.
        widget->setEnabled(true);
    }
    record->host->ShowText(params.text);
    if (!params.text.empty() && !child) {
        widget->setWindowTitle(QString::fromStdWString(params.text));
    }
    // Hidden until creation finishes; WS_VISIBLE shows it at the end.
    widget->setVisible(false);

    if (params.sendCreate) {
        CREATESTRUCTW create;
        create.lpCreateParams = params.param;
        create.hwndParent = params.parent;
        create.hMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(params.id));
        create.x = params.rect.left;
        create.y = params.rect.top;
        create.cx = params.rect.right - params.rect.left;
        create.cy = params.rect.bottom - params.rect.top;
        create.style = static_cast<LONG>(params.style);
        create.lpszName = params.text.c_str();
        create.lpszClass = params.className.c_str();
        create.dwExStyle = params.exStyle;
        // A WM_CREATE result of -1 aborts creation and destroys the half-built window.
        if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
            DestroyWindowInternal(hwnd);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    record->created = true;
    if ((params.style & WS_VISIBLE) && table.FindLocal(hwnd)) {
        ShowWindowOf(record, SW_SHOW);
    }
    return table.FindLocal(hwnd) ? hwnd : nullptr;
}

bool DestroyWindowInternal(HWND hwnd) {
    WindowTable& table = WindowTable::Get();
    RecordPtr record = table.FindLocal(hwnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // A repeated call while the window is being destroyed, such as one from WM_DESTROY, returns at
    // once as success.
    if (record->destroying) {
        return true;
    }
    record->destroying = true;
    if (record->widget != nullptr && !record->IsChild()) {
        record->widget->hide();
    }
    // An open modal loop ends with result -1, so it does not keep waiting on a window that is
    // going away.
    if (record->modalLoop != nullptr) {
        record->modalEnded = true;
        record->modalResult = -1;
        record->modalLoop->exit();
    }
    CallProcedure(hwnd, WM_DESTROY, 0, 0);
    // Children and owned windows go with the window.
    for (const RecordPtr& other : table.Snapshot()) {
        if (ParentOf(other) == hwnd && other->kind != WindowKind::Remote) {
            DestroyWindowInternal(other->hwnd);
        }
    }
    KillWindowTimers(hwnd);
    if (Shell().windowGone != nullptr) {
        Shell().windowGone(hwnd);
    }
    CallProcedure(hwnd, WM_NCDESTROY, 0, 0);

    // The object is detached here, but PostNcDestroy runs only at the end, after the record has
    // left the table and its owned font is deleted.
    Window* object = record->object;
    record->object = nullptr;
    if (object != nullptr) {
        WindowAccess::Detach(*object);
    }
    if (record->host != nullptr) {
        record->host->Disconnect();
    }
    QWidget* widget = record->widget;
    record->widget = nullptr;
    record->host = nullptr;
    RecordPtr parent = record->parent != nullptr ? table.FindLocal(record->parent) : nullptr;
    // A widget whose parent widget goes too is deleted with it; deleting it later keeps it valid
    // for the event that may still be running in it.
    if (widget != nullptr && !(parent && parent->destroying)) {
        widget->hide();
        widget->deleteLater();
    }
    const HFONT ownedFont = record->ownedFont;
    table.Erase(hwnd);
    if (ownedFont != nullptr) {
        DeleteObject(ownedFont);
    }
    if (object != nullptr) {
        object->PostNcDestroy();
    }
    return true;
}

// Called once the widget itself is gone. Clearing both pointers first stops destruction from
// hiding or deleting that widget again.
void WidgetGone(HWND hwnd) {
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    if (!record) {
        return;
    }
    record->widget = nullptr;
    record->host = nullptr;
    DestroyWindowInternal(hwnd);
}

}  // namespace platform::ui::detail
