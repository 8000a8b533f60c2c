/*
 * Runs the process's single Windows-style message queue on the toolkit's event loop. Other threads
 * post messages and timers or hand in work (Sent) under m_mutex, and Wake posts one wake event to
 * a Dispatcher so that the user-interface thread picks the queued items up in OnWake. GetMessage
 * takes posted messages itself, and while it is the innermost frame, OnWake and BeforeInput leave
 * posted messages for it. Start must run on the user-interface thread before anything can be
 * posted or sent, and Stop answers every waiting sender and drops what is queued.
 */
#include "message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "platform/ui/messages.h"
#include "procedure.h"

namespace platform::ui::detail {
namespace {

// Windows' limit of posted messages per queue; it keeps a runaway sender from eating memory.
constexpr std::size_t kQueueLimit = 10000;

// A toolkit event type of its own, registered once when the program starts, used only for the wake
// event.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
    }
}

class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == kWakeEvent) {
            MessageQueue::Get().OnWake();
            return true;
        }
        return QObject::event(e);
    }

    // Input reaches a top-level window before the toolkit picks the control under the pointer
    // or with the focus, so what waits in the queue has changed the windows by the time it does.
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Returning false lets the input go on to the toolkit after the queue has had its turn.
        if (watched->isWindowType() && IsInput(e->type())) {
            MessageQueue::Get().BeforeInput();
        }
        return false;
    }
};

// Message times are milliseconds since this static was set up; cast to DWORD they wrap after 2^32
// ms, about 49.7 days.
const auto kProcessStart = std::chrono::steady_clock::now();

}  // namespace

DWORD MessageTime() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - kProcessStart)
                                  .count());
}

MessageQueue& MessageQueue::Get() {
    static MessageQueue queue;
    return queue;
}

MessageQueue::MessageQueue() {
    // Non-blocking, so DrainWakeFd stops once the counter is empty; if creation fails the
    // descriptor stays negative and every use of it is skipped.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Records the calling thread as the user-interface thread. The Dispatcher is made again after a
// Stop, and its event filter is installed only if the application object already exists.
void MessageQueue::Start() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        return;
    }
    m_uiThread = std::this_thread::get_id();
    if (m_dispatcher == nullptr) {
        m_dispatcher = new Dispatcher;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(m_dispatcher);
        }
    }
    m_quit = false;
    m_running = true;
}

void MessageQueue::Stop() {
    std::deque<std::shared_ptr<Sent>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        // Senders are answered after m_mutex is released; each is marked finished but not ran, so
        // a thread blocked in RunOnUi wakes with false.
        waiting.swap(m_sent);
        m_posted.clear();
        m_timersPending.clear();
    }
    for (auto& sent : waiting) {
        std::lock_guard lock(sent->mutex);
        sent->finished = true;
        sent->done.notify_all();
    }
    delete m_dispatcher;
    m_dispatcher = nullptr;
    m_wakePending = false;
}

bool MessageQueue::IsUiThread() const {
    // False after Stop even on the user-interface thread itself.
    return m_running && std::this_thread::get_id() == m_uiThread;
}

void MessageQueue::Wake() {
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_wakeFd, &one, sizeof(one));
    }
    // At most one wake event is outstanding: the first Wake sets the flag and posts, and later
    // ones only add to the counter until OnWake clears the flag; without a dispatcher or
    // application the flag is cleared so a later Wake can try again.
    if (!m_wakePending.exchange(true)) {
        QObject* dispatcher = m_dispatcher;
        if (dispatcher != nullptr && QCoreApplication::instance() != nullptr) {
            QCoreApplication::postEvent(dispatcher, new QEvent(kWakeEvent));
        } else {
            m_wakePending = false;
        }
    }
}

void MessageQueue::DrainWakeFd() {
    std::uint64_t count = 0;
    // Reads until the non-blocking descriptor has nothing left, resetting its counter to zero.
    while (m_wakeFd >= 0 && read(m_wakeFd, &count, sizeof(count)) > 0) {
    }
}

bool MessageQueue::Post(const MSG& msg) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return false;
        }
        // Beyond the limit the message is refused with ERROR_NOT_ENOUGH_QUOTA, not dropped
        // silently; a stopped queue refuses with ERROR_INVALID_THREAD_ID.
        if (m_posted.size() >= kQueueLimit) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        Posted posted{msg, false};
        posted.msg.time = MessageTime();
        m_posted.push_back(posted);
    }
    Wake();
    return true;
}

void MessageQueue::PostTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) {
            return;
        }
        const auto key = std::make_pair(hwnd, id);
        // At most one WM_TIMER per window and timer id waits in the queue; a tick while one is
        // waiting is dropped, and a stopped queue drops it too.
        if (std::find(m_timersPending.begin(), m_timersPending.end(), key) !=
            m_timersPending.end()) {
            return;
        }
        m_timersPending.push_back(key);
        MSG msg;
        msg.hwnd = hwnd;
        msg.message = WM_TIMER;
        msg.wParam = id;
        // The timer procedure travels in lParam of the WM_TIMER message.
        msg.lParam = reinterpret_cast<LPARAM>(proc);
        msg.time = MessageTime();
        m_posted.push_back(Posted{msg, true});
    }
    Wake();
}

void MessageQueue::RemoveTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(m_mutex);
    // Drops any waiting tick of the timer and its pending mark, so a later PostTimer can queue one
    // again.
    std::erase_if(m_posted, [&](const Posted& p) {
        return p.timer && p.msg.hwnd == hwnd && p.msg.wParam == id;
    });
    std::erase(m_timersPending, std::make_pair(hwnd, id));
}

std::shared_ptr<MessageQueue::Sent> MessageQueue::Enqueue(const std::function<void()>& work) {
    auto sent = std::make_shared<Sent>();
    sent->work = work;
    sent->from = std::this_thread::get_id();
    {
        std::lock_guard lock(m_mutex);
        // A stopped queue or a refused thread gives nullptr, and then nothing is queued.
        if (!m_running ||
            std::find(m_refused.begin(), m_refused.end(), sent->from) != m_refused.end()) {
            return nullptr;
        }
        m_sent.push_back(sent);
    }
    Wake();
    return sent;
}

bool MessageQueue::RunOnUi(const std::function<void()>& work) {
    // On the user-interface thread the work runs at once, ahead of anything already queued.
    if (IsUiThread()) {
        work();
        return true;
    }
    std::shared_ptr<Sent> sent = Enqueue(work);
    if (!sent) {
        return false;
    }
    std::unique_lock lock(sent->mutex);
    sent->done.wait(lock, [&] { return sent->finished; });
    // False when the request was answered without running, by Stop or RefuseRequestsFrom.
    return sent->ran;
}

bool MessageQueue::PostTask(const std::function<void()>& work) {
    // Does not wait: true says only that the work was queued, not that it ran.
    return Enqueue(work) != nullptr;
}

void MessageQueue::RefuseRequestsFrom(std::thread::id thread) {
    std::vector<std::shared_ptr<Sent>> answered;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_refused.begin(), m_refused.end(), thread) == m_refused.end()) {
            m_refused.push_back(thread);
        }
        // Requests already waiting from that thread are answered as not run, so a thread blocked
        // on them wakes; new ones are refused until AcceptRequestsFrom.
        for (auto it = m_sent.begin(); it != m_sent.end();) {
            if ((*it)->from == thread) {
                answered.push_back(*it);
                it = m_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& sent : answered) {
        std::lock_guard lock(sent->mutex);
        sent->finished = true;
        sent->done.notify_all();
    }
}

void MessageQueue::AcceptRequestsFrom(std::thread::id thread) {
    std::lock_guard lock(m_mutex);
    std::erase(m_refused, thread);
}

void MessageQueue::ProcessSent() {
    for (;;) {
        std::shared_ptr<Sent> sent;
        {
            std::lock_guard lock(m_mutex);
            if (m_sent.empty()) {
                return;
            }
            sent = m_sent.front();
            // Each request is taken out under m_mutex and run after releasing it, so the work may
            // itself post or send; requests added meanwhile are run in the same call.
            m_sent.pop_front();
        }
        sent->work();
        std::lock_guard lock(sent->mutex);
        sent->ran = true;
        sent->finished = true;
        sent->done.notify_all();
    }
}

bool MessageQueue::TakeMatching(MSG* msg, HWND filter, UINT min, UINT max) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        const MSG& m = it->msg;
        // A null filter matches every window, and a range of 0 to 0 matches every message; the
        // first match in posting order is taken.
        if (filter != nullptr && m.hwnd != filter) {
            continue;
        }
        if ((min != 0 || max != 0) && (m.message < min || m.message > max)) {
            continue;
        }
        *msg = m;
        if (it->timer) {
            std::erase(m_timersPending, std::make_pair(m.hwnd, m.wParam));
        }
        m_posted.erase(it);
        return true;
    }
    // The quit comes only when no matching posted message is left, and is given out once.
    if (m_quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(m_quitCode);
        msg->time = MessageTime();
        m_quit = false;
        return true;
    }
    return false;
}

bool MessageQueue::GetMessage(MSG* msg, HWND filter, UINT min, UINT max) {
    FrameScope frame(Frame::GetMessage);
    for (;;) {
        ProcessSent();
        if (TakeMatching(msg, filter, min, max)) {
            // False only for WM_QUIT, whether queued by Quit or made up because the queue has
            // stopped.
            return msg->message != WM_QUIT;
        }
        if (!m_running) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            return false;
        }
        // Blocks in the toolkit until events arrive; a Wake's event ends the wait, and its OnWake
        // leaves posted messages for this loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void MessageQueue::DispatchPosted(bool timers) {
    for (;;) {
        MSG msg;
        {
            std::lock_guard lock(m_mutex);
            // With timers false, WM_TIMER messages are skipped and stay queued; otherwise messages
            // go strictly in posting order.
            const auto next =
                timers ? m_posted.begin()
                       : std::find_if(m_posted.begin(), m_posted.end(),
                                      [](const Posted& posted) { return !posted.timer; });
            if (next == m_posted.end()) {
                return;
            }
            msg = next->msg;
            if (next->timer) {
                std::erase(m_timersPending, std::make_pair(msg.hwnd, msg.wParam));
            }
            m_posted.erase(next);
        }
        // Dispatched after m_mutex is released, so the handler may post or remove messages.
        DispatchQueued(msg);
    }
}

void MessageQueue::BeforeInput() {
    // A thread's own loop takes its posted messages from GetMessage, through its filter and its
    // translation; they wait for it.
    if (!m_frames.empty() && m_frames.back() == Frame::GetMessage) {
        return;
    }
    ProcessSent();
    // Timers are the one thing Windows hands out after input.
    DispatchPosted(false);
}

void MessageQueue::Quit(int code) {
    // As in Windows the quit goes to the calling thread's own loop; only the user-interface thread
    // has one.
    if (!IsUiThread()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_quitCode = code;
    }
    for (QEventLoop* loop : m_modalLoops) {
        // Each modal loop is ended with -1 so that the quit can reach the outer loop.
        loop->exit(-1);
    }
    Wake();
}

bool MessageQueue::QuitPending() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

void MessageQueue::PushFrame(Frame frame) {
    // Frames are pushed and popped only on the user-interface thread without the lock; BeforeInput
    // and OnWake look only at the innermost one.
    m_frames.push_back(frame);
}

void MessageQueue::PopFrame() {
    if (!m_frames.empty()) {
        m_frames.pop_back();
    }
}

void MessageQueue::AddModalLoop(QEventLoop* loop) {
    m_modalLoops.push_back(loop);
}

void MessageQueue::RemoveModalLoop(QEventLoop* loop) {
    std::erase(m_modalLoops, loop);
}

void MessageQueue::OnWake() {
    // Cleared first, so a Wake arriving during processing posts a fresh wake event rather than
    // being lost.
    m_wakePending = false;
    ProcessSent();
    if (m_frames.empty() || m_frames.back() != Frame::GetMessage) {
        DispatchPosted();
    }
}

}  // namespace platform::ui::detail
