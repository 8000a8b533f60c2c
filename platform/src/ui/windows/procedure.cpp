/*
 * Runs window procedures on the user-interface thread and supplies the class's default handling.
 * CallProcedure finds the window's local record, marks the thread as inside a procedure and pushes
 * the message onto a thread-local stack for the length of the call. It then hands the message to
 * the attached window object's WindowProc or, with no object attached, to ClassDefault.
 * ClassDefault lets the host's ClassProc claim the message first and otherwise falls back to
 * CommonDefault, which keeps text, font and icons in the record and mirrors them onto the host and
 * widget. DispatchQueued is the entry for messages taken from the queue: it calls a timer's
 * TIMERPROC directly and sends anything else to the procedure.
 */
#include "procedure.h"

#include <QWidget>
#include <algorithm>
#include <cwchar>
#include <vector>

#include "drawing_internal.h"
#include "host.h"
#include "message_queue.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

// The messages the thread's window procedures are handling, innermost last: Default() hands the
// innermost one to the class.
thread_local std::vector<MSG> t_current;

// The handling every class shares when the host's ClassProc leaves a message unhandled; any
// message not listed here answers 0.
LRESULT CommonDefault(const RecordPtr& record, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT: {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
            // A null text sets an empty string. The record stores the value before the host shows
            // it, so a later WM_GETTEXT sees the same value.
            std::wstring value = text != nullptr ? std::wstring(text) : std::wstring();
            SetTextOf(record, value);
            if (record->host != nullptr) {
                record->host->ShowText(value);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            wchar_t* buffer = reinterpret_cast<wchar_t*>(lParam);
            // wParam is the capacity in characters, terminator included.
            const std::size_t capacity = wParam;
            if (buffer == nullptr || capacity == 0) {
                return 0;
            }
            std::wstring text = TextOf(record);
            if (record->host != nullptr) {
                // The host's current text, derived from the stored one, takes the place of the
                // record's copy, so the answer matches what is shown.
                text = record->host->CurrentText(text);
            }
            // One slot is kept for the terminator: a 5-character text in a capacity-4 buffer
            // copies 3 characters and returns 3.
            const std::size_t count = std::min(text.size(), capacity - 1);
            std::wmemcpy(buffer, text.data(), count);
            buffer[count] = L'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH: {
            std::wstring text = TextOf(record);
            if (record->host != nullptr) {
                text = record->host->CurrentText(text);
            }
            // Uses the same text source as WM_GETTEXT, so the length and the contents agree.
            return static_cast<LRESULT>(text.size());
        }
        case WM_SETFONT: {
            // The record keeps the handle even when it is null, so WM_GETFONT returns whatever was
            // last set; the host only hears about non-null fonts.
            record->font = reinterpret_cast<HFONT>(wParam);
            if (record->host != nullptr && record->font != nullptr) {
                record->host->SetWindowFont(record->font);
                // The low word of lParam is the redraw flag; the widget is repainted only when it
                // is set.
                if (LOWORD(static_cast<DWORD>(lParam)) != 0) {
                    record->widget->update();
                }
            }
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(record->font);
        case WM_SETICON: {
            // Index 1 holds the big icon and index 0 every other kind.
            const int which = wParam == ICON_BIG ? 1 : 0;
            HICON previous = record->icons[which];
            record->icons[which] = reinterpret_cast<HICON>(lParam);
            if (record->widget != nullptr && record->widget->isWindow()) {
                // A top-level widget shows the big icon when there is one, otherwise the small
                // one.
                HICON shown = record->icons[1] != nullptr ? record->icons[1] : record->icons[0];
                record->widget->setWindowIcon(QIconOf(shown));
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_CLOSE:
            // The default close destroys the window at once.
            DestroyWindowInternal(record->hwnd);
            return 0;
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            if (dc == nullptr || record->widget == nullptr) {
                return 0;
            }
            // Fills the whole client area with the button-face colour, and returning 1 reports the
            // background as erased. With no DC or no widget it reports 0.
            const RECT client{0, 0, record->widget->width(), record->widget->height()};
            FillSolidRect(dc, client, GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

// The innermost message being handled, or null outside any procedure. The pointer stays valid only
// until t_current next changes.
const MSG* CurrentMessage() {
    return t_current.empty() ? nullptr : &t_current.back();
}

std::size_t CurrentDepth() {
    return t_current.size();
}

// The host's ClassProc gets the message first and sets handled to claim it; otherwise
// CommonDefault answers.
LRESULT ClassDefault(const RecordPtr& record, UINT message, WPARAM wParam, LPARAM lParam) {
    if (record->host != nullptr) {
        bool handled = false;
        const LRESULT result = record->host->ClassProc(message, wParam, lParam, &handled);
        if (handled) {
            return result;
        }
    }
    return CommonDefault(record, message, wParam, lParam);
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A handle with no local record yields 0 and calls nothing.
    RecordPtr record = WindowTable::Get().FindLocal(hwnd);
    if (!record) {
        return 0;
    }
    // The Procedure frame tells the queue that a window procedure is running; it pops when the
    // call returns or throws.
    FrameScope frame(Frame::Procedure);
    MSG current;
    current.hwnd = hwnd;
    current.message = message;
    current.wParam = wParam;
    current.lParam = lParam;
    // The time stamp is the moment the procedure is entered, not when a posted message was queued.
    current.time = MessageTime();
    t_current.push_back(current);
    // Pop restores t_current on every exit, including an exception from WindowProc, so
    // CurrentMessage never sees a stale entry.
    struct Pop {
        ~Pop() { t_current.pop_back(); }
    } pop;
    // An attached object takes the message whole; ClassDefault sees it only if the object passes
    // it on.
    if (Window* object = record->object) {
        return object->WindowProc(message, wParam, lParam);
    }
    return ClassDefault(record, message, wParam, lParam);
}

LRESULT DispatchQueued(const MSG& msg) {
    // A WM_TIMER whose lParam holds a TIMERPROC is delivered by calling it, with the message time
    // as its last argument, and bypasses the window procedure.
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg.lParam);
        // A thread timer (null hwnd) always fires, while a window timer fires only while its
        // window still has a local record.
        if (msg.hwnd == nullptr || WindowTable::Get().FindLocal(msg.hwnd)) {
            proc(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
        }
        return 0;
    }
    // Posted messages with no window have no procedure and end here.
    if (msg.hwnd == nullptr) {
        return 0;
    }
    // Messages for a window that went away meanwhile are dropped, as Windows drops them.
    return CallProcedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

}  // namespace platform::ui::detail
