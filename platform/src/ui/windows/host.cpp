/*
 * Turns a widget's toolkit events into window messages and runs the toolkit's own handling only
 * when the window's procedure asks for it. Each Handle method builds the message's parameters and
 * calls Deliver. Deliver records a Pending entry (message, default handling, call depth) before
 * calling the procedure. RunDefault, called from ClassProc, finds that entry and runs the default
 * at most once. Input first passes through DeliverInput, where the objects of the window and its
 * ancestors may take it in PreTranslateMessage. A font set before polishing waits in m_pendingFont
 * until Polishing, and the surface that GetDC draws on is painted under WM_PAINT.
 */
#include "host.h"

#include <QPainter>
#include <algorithm>

#include "drawing_internal.h"
#include "layout_rtl.h"
#include "platform/ui/system.h"
#include "procedure.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

// Alt has no MK_ flag and is left out. Example: the left button with Shift held gives MK_LBUTTON |
// MK_SHIFT.
WPARAM KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton) {
        keys |= MK_LBUTTON;
    }
    if (buttons & Qt::RightButton) {
        keys |= MK_RBUTTON;
    }
    if (buttons & Qt::MiddleButton) {
        keys |= MK_MBUTTON;
    }
    if (modifiers & Qt::ShiftModifier) {
        keys |= MK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        keys |= MK_CONTROL;
    }
    return keys;
}

// The row picks the button and the column the event: press, release, and anything else (the double
// click) as the third. Example: a right-button release gives WM_RBUTTONUP. Other buttons answer 0,
// and the caller then runs the toolkit's handling instead.
UINT MouseMessageOf(QEvent::Type type, Qt::MouseButton button) {
    if (type == QEvent::MouseMove) {
        return WM_MOUSEMOVE;
    }
    const int base = button == Qt::RightButton    ? 0
                     : button == Qt::MiddleButton ? 1
                     : button == Qt::LeftButton   ? 2
                                                  : -1;
    if (base < 0) {
        return 0;
    }
    static const UINT table[3][3] = {
        {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
        {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
    };
    const int which = type == QEvent::MouseButtonPress     ? 0
                      : type == QEvent::MouseButtonRelease ? 1
                                                           : 2;
    return table[base][which];
}

}  // namespace

// m_hwnd is cleared before WidgetGone runs, so Deliver refuses to send anything for this host from
// then on.
HostBase::~HostBase() {
    if (m_hwnd != nullptr) {
        const HWND hwnd = m_hwnd;
        m_hwnd = nullptr;
        WidgetGone(hwnd);
    }
}

// A null handle changes nothing; any other handle that is not a live font gives the default GUI
// font. A font that is already built is applied at once, even before polishing, and it discards
// any font that was waiting.
void HostBase::SetWindowFont(HFONT font) {
    GdiPtr object = font != nullptr ? FontObjectOf(font) : nullptr;
    if (!object) {
        return;
    }
    if (m_self->testAttribute(Qt::WA_WState_Polished) || object->fontMade) {
        m_pendingFont = nullptr;
        m_self->setFont(QFontOf(*object));
        return;
    }
    m_pendingFont = std::move(object);
}

// Moving the pointer out empties m_pendingFont, so each waiting font is given only once.
void HostBase::GivePendingFont() {
    if (GdiPtr object = std::move(m_pendingFont)) {
        m_self->setFont(QFontOf(*object));
    }
}

// A child inside an unpolished top-level window keeps its font waiting; the top-level window's own
// polish later gives it, along with every descendant host's.
void HostBase::Polishing() {
    const QWidget* window = m_self->window();
    if (window != m_self) {
        if (window->testAttribute(Qt::WA_WState_Polished)) {
            GivePendingFont();
        }
        return;
    }
    GivePendingFont();
    for (QWidget* child : m_self->findChildren<QWidget*>()) {
        if (auto* host = dynamic_cast<HostBase*>(child)) {
            host->GivePendingFont();
        }
    }
}

// Has no class handling of its own: the message counts as handled only when the toolkit's default
// for the event being delivered ran.
LRESULT HostBase::ClassProc(UINT message, WPARAM, LPARAM, bool* handled) {
    *handled = RunDefault(message);
    return 0;
}

void HostBase::ShowText(const std::wstring& text) {
    if (m_self->isWindow()) {
        m_self->setWindowTitle(QString::fromStdWString(text));
    }
}

void HostBase::ApplyStyle(DWORD, DWORD) {}

// Searches from the newest delivery back for one with this message at the current procedure depth,
// so a DefWindowProcW call in a nested procedure call cannot run an outer event's default. The
// first match decides: if its default already ran, or it has none, the answer is false.
bool HostBase::RunDefault(UINT message) {
    const std::size_t depth = CurrentDepth();
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        Pending* pending = *it;
        if (pending->message != message || pending->depth != depth) {
            continue;
        }
        if (pending->done || !pending->runDefault) {
            return false;
        }
        pending->done = true;
        pending->runDefault();
        return true;
    }
    return false;
}

// First use makes a transparent image at least 1 by 1; any later size change is caught up by
// HandleResize, which keeps what was drawn.
QImage& HostBase::Surface() {
    const QSize size = m_self->size().expandedTo(QSize(1, 1));
    if (m_surface.isNull()) {
        m_surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_surface.fill(Qt::transparent);
    } else if (m_surface.size() != size) {
        HandleResize();
    }
    return m_surface;
}

// The window must still be in the local table. The Pending entry lives in this stack frame and is
// visible to RunDefault only while the procedure runs. Its depth is one above the current one,
// matching the call about to be made.
bool HostBase::Deliver(UINT message, WPARAM wParam, LPARAM lParam,
                       const std::function<void()>& runDefault, LRESULT* result) {
    if (m_hwnd == nullptr || !WindowTable::Get().FindLocal(m_hwnd)) {
        return false;
    }
    Pending pending{message, runDefault, CurrentDepth() + 1};
    m_pending.push_back(&pending);
    // The widget outlives a window destroyed inside the procedure: it is deleted later, from the
    // event loop, so `this` stays valid here.
    const LRESULT answer = CallProcedure(m_hwnd, message, wParam, lParam);
    // The entry is removed by its address rather than from the back, so the one removed is this
    // call's own.
    m_pending.erase(std::find(m_pending.begin(), m_pending.end(), &pending));
    if (result != nullptr) {
        *result = answer;
    }
    return true;
}

bool HostBase::DeliverInput(UINT message, WPARAM wParam, LPARAM lParam,
                            const std::function<void()>& runDefault) {
    if (m_hwnd == nullptr) {
        return false;
    }
    MSG msg;
    msg.hwnd = m_hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = MessageTime();
    GetCursorPos(&msg.pt);
    // The window and its ancestors up to the top-level window may take the message first.
    for (HWND hwnd = m_hwnd; hwnd != nullptr;) {
        RecordPtr record = WindowTable::Get().FindLocal(hwnd);
        if (!record) {
            break;
        }
        if (record->object != nullptr) {
            FrameScope frame(Frame::Procedure);
            // A true answer ends the message here: neither the procedure nor the toolkit's
            // handling runs, and the event counts as taken.
            if (record->object->PreTranslateMessage(&msg)) {
                return true;
            }
        }
        // Only child windows pass input up; the walk stops at the top-level window or at a window
        // missing from the table.
        if (!record->IsChild()) {
            break;
        }
        hwnd = ParentOf(record);
    }
    return Deliver(message, wParam, lParam, runDefault);
}

// Without a window, the widget paints as a plain toolkit widget. m_inPaint and m_paintRect hold
// for the whole event, so BeginPaint inside the procedure paints this event's area.
void HostBase::HandlePaint(QPaintEvent* event, const std::function<void()>& base) {
    if (m_hwnd == nullptr) {
        base();
        return;
    }
    m_inPaint = true;
    m_paintRect = event->rect();
    if (ErasesBackground()) {
        HDC dc = MakeWidgetDc(m_self);
        // WM_ERASEBKGND has no toolkit default, and its DC is freed before WM_PAINT. If the
        // message could not be delivered, the window is gone and the toolkit paints alone.
        const bool delivered = Deliver(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, {});
        FreeDc(dc);
        if (!delivered) {
            m_inPaint = false;
            base();
            return;
        }
    }
    // The GetDC surface goes down first, so whatever the procedure draws for WM_PAINT lands on top
    // of it.
    if (HasSurface()) {
        QPainter painter(m_self);
        painter.drawImage(0, 0, m_surface);
    }
    // base is the default for WM_PAINT, so a procedure that passes the message to DefWindowProcW
    // gets the widget's own painting.
    if (!Deliver(WM_PAINT, 0, 0, base)) {
        base();
    }
    m_inPaint = false;
}

void HostBase::HandleMouse(QMouseEvent* event, QEvent::Type type,
                           const std::function<void()>& base) {
    const UINT message = MouseMessageOf(type, event->button());
    if (message == 0) {
        base();
        return;
    }
    NoteCursorPosition(event->globalPosition().toPoint());
    QPoint at = event->position().toPoint();
    // A mirrored window counts x from its right edge.
    if (m_hwnd != nullptr && IsMirrored(WindowTable::Get().FindLocal(m_hwnd))) {
        // Example: in a widget 200 pixels wide, x = 10 becomes 189.
        at.setX(m_self->width() - 1 - at.x());
    }
    const WPARAM keys = KeyStateOf(event->buttons(), event->modifiers());
    // Each coordinate passes through short, so a negative one keeps its sign in 16 bits: -5
    // becomes 0xFFFB.
    const LPARAM where = MAKELPARAM(static_cast<WORD>(static_cast<short>(at.x())),
                                    static_cast<WORD>(static_cast<short>(at.y())));
    const bool forwards = ForwardsMouse();
    if (message == WM_MOUSEMOVE && m_hwnd != nullptr) {
        // Windows asks the window under the pointer for its cursor on every move.
        constexpr WORD kClientArea = 1;  // HTCLIENT
        // WPARAM is the window itself, and LPARAM holds the hit-test code in its low word and the
        // mouse message in its high word. No default runs for it.
        Deliver(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd),
                MAKELPARAM(kClientArea, static_cast<WORD>(WM_MOUSEMOVE)), {});
    }
    // Sent after WM_SETCURSOR. base runs here only when the window is gone; otherwise it runs only
    // if the procedure passes the message on.
    if (!DeliverInput(message, keys, where, base)) {
        base();
    }
    // Windows gives a mouse message to the window under the cursor only; the toolkit would hand
    // an event that a widget ignored on to its parent. Only windows that Windows makes
    // transparent to the mouse (plain statics, group boxes) let it through.
    if (!forwards) {
        event->accept();
    }
}

void HostBase::HandleKey(QKeyEvent* event, UINT message, const std::function<void()>& base) {
    const WPARAM key = VirtualKeyOf(event->key());
    // Keys with no virtual-key code stay with the toolkit.
    if (key == 0) {
        base();
        return;
    }
    // The LPARAM follows the Windows layout: repeat count 1 in the low word, bit 30 when the key
    // was already down, and bits 30 and 31 on release. Example: a key release gives 0xC0000001.
    LPARAM flags = 1;
    if (event->isAutoRepeat()) {
        flags |= 1 << 30;
    }
    if (message == WM_KEYUP) {
        flags |= static_cast<LPARAM>(3u << 30);
    }
    if (!DeliverInput(message, key, flags, base)) {
        base();
    }
}

void HostBase::HandleLeave(const std::function<void()>& base) {
    if (m_hwnd != nullptr) {
        RecordPtr record = WindowTable::Get().FindLocal(m_hwnd);
        // Only a window with trackLeave set gets WM_MOUSELEAVE, and only once: the flag is
        // cleared, so later leaves post nothing until it is set again.
        if (record && record->trackLeave) {
            record->trackLeave = false;
            MSG msg;
            msg.hwnd = m_hwnd;
            msg.message = WM_MOUSELEAVE;
            // The message is posted to the queue rather than delivered here, so the procedure sees
            // it later, while the toolkit's leave handling below runs now.
            MessageQueue::Get().Post(msg);
        }
    }
    base();
}

// Ignoring the event keeps the toolkit from closing the widget; WM_CLOSE is delivered with no
// default.
void HostBase::HandleClose(QCloseEvent* event) {
    // The window decides what closing means (WM_CLOSE); the toolkit never closes it by itself.
    event->ignore();
    if (m_hwnd != nullptr) {
        Deliver(WM_CLOSE, 0, 0, {});
    }
}

// Only a surface that exists and no longer fits is rebuilt. The old drawing is copied to the
// top-left of a transparent image of the new size, so growing keeps it and shrinking crops it.
void HostBase::HandleResize() {
    if (m_surface.isNull() || m_surface.size() == m_self->size()) {
        return;
    }
    QImage grown(m_self->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    QPainter painter(&grown);
    painter.drawImage(0, 0, m_surface);
    painter.end();
    m_surface = grown;
}

// Qt's codes for 0-9 and A-Z are their ASCII values, which equal the virtual-key codes. F1 to F24
// map to 0x70 to 0x87.
WPARAM VirtualKeyOf(int key) {
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<WPARAM>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<WPARAM>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        // Backtab is Tab with Shift held, so it reports the Tab key.
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Return:
        // The keypad Enter and the main Return key both give the Return code.
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Shift:
            return 0x10;
        case Qt::Key_Control:
            return 0x11;
        case Qt::Key_Alt:
            return 0x12;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

}  // namespace platform::ui::detail
