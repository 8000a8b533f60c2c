// SetTimer and KillTimer: a toolkit timer per window and id that posts WM_TIMER.

#include "timers.h"

#include <QTimer>
#include <map>
#include <memory>

#include "message_queue.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_functions.h"
#include "window_internal.h"

namespace platform {
namespace {

// Windows' shortest period; shorter periods are raised to it.
constexpr UINT kMinimumElapse = 10;

struct TimerKey {
    HWND hwnd;
    UINT_PTR id;
    bool operator<(const TimerKey& other) const {
        return hwnd != other.hwnd ? hwnd < other.hwnd : id < other.id;
    }
};

// User-interface thread only.
std::map<TimerKey, std::unique_ptr<QTimer>>& Timers() {
    static std::map<TimerKey, std::unique_ptr<QTimer>> timers;
    return timers;
}

UINT_PTR g_nextThreadTimer = 0x7FF0;

// A machine that scales the system's waits (tests) scales the periods too; a shortened period may
// go below Windows' shortest, so that a test runs the program's timers in a fraction of their time.
UINT PeriodOf(UINT elapse) {
    const UINT scaled = ScaleSystemWait(elapse);
    if (scaled < elapse) {
        return std::max(scaled, 1u);
    }
    return std::max(scaled, kMinimumElapse);
}

}  // namespace

namespace ui::detail {

void KillWindowTimers(HWND hwnd) {
    auto& timers = Timers();
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->first.hwnd == hwnd) {
            MessageQueue::Get().RemoveTimer(hwnd, it->first.id);
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
}

void KillAllTimers() {
    Timers().clear();
}

}  // namespace ui::detail

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    return ui::detail::OnUi<UINT_PTR>(
        [&]() -> UINT_PTR {
            if (window != nullptr && !ui::detail::WindowTable::Get().FindLocal(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // A timer without a window gets an id of its own, as Windows gives it.
            const UINT_PTR timerId = window == nullptr ? g_nextThreadTimer-- : id;
            auto& slot = Timers()[TimerKey{window, timerId}];
            if (!slot) {
                slot = std::make_unique<QTimer>();
            }
            QTimer* timer = slot.get();
            timer->disconnect();
            QObject::connect(timer, &QTimer::timeout, [window, timerId, timerProc] {
                ui::detail::MessageQueue::Get().PostTimer(window, timerId, timerProc);
            });
            timer->start(static_cast<int>(PeriodOf(elapse)));
            return window == nullptr ? timerId : (id == 0 ? 1 : id);
        },
        0);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    return ui::detail::OnUi<BOOL>(
        [&]() -> BOOL {
            auto& timers = Timers();
            auto it = timers.find(TimerKey{window, id});
            if (it == timers.end()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            timers.erase(it);
            // A WM_TIMER that was posted already is taken back, as Windows does.
            ui::detail::MessageQueue::Get().RemoveTimer(window, id);
            return TRUE;
        },
        FALSE);
}

}  // namespace platform
