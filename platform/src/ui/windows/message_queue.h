// The user-interface thread's message queue.
//
// Posted messages wait in a queue; sent messages and tasks from other threads wait in a second
// queue and are handled first, whatever loop the user-interface thread is in. The toolkit's event
// loop is woken by an event to a dispatcher object that lives on the user-interface thread.
//
// Who dispatches a posted message: GetMessageW returns it to the program's own loop, which
// dispatches it. Inside any other loop (a modal dialog, a popup menu, a test pumping events) the
// dispatcher does it, so that posted messages keep flowing as they do in Windows' modal loops. The
// thread keeps a stack of what it is doing (in GetMessageW, in a modal loop, in a window
// procedure) to tell the two apart.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/types.h"

class QObject;
class QEventLoop;

namespace platform::ui::detail {

enum class Frame { GetMessage, Modal, Procedure };

class MessageQueue {
  public:
    static MessageQueue& Get();

    // Binds the queue to the calling thread, which must own the QApplication.
    void Start();
    // Answers every waiting sender and refuses new work.
    void Stop();
    bool Running() const { return m_running.load(); }
    bool IsUiThread() const;

    // Posting, from any thread. False with ERROR_NOT_ENOUGH_QUOTA when the queue is full, or
    // ERROR_INVALID_THREAD_ID when there is no user-interface thread.
    bool Post(const MSG& msg);
    // A timer's WM_TIMER, unless one for that timer already waits.
    void PostTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc);
    void RemoveTimer(HWND hwnd, UINT_PTR id);

    // Runs work on the user-interface thread and waits until it ran; on that thread it runs at
    // once. False (work not run) when the user-interface thread is gone or going.
    bool RunOnUi(const std::function<void()>& work);
    // Queues work for the user-interface thread without waiting for it; false when there is no
    // user-interface thread (or the calling thread is refused).
    bool PostTask(const std::function<void()>& work);
    // Answers the requests that thread waits for without running them, and refuses its later
    // ones, until AcceptRequestsFrom.
    void RefuseRequestsFrom(std::thread::id thread);
    void AcceptRequestsFrom(std::thread::id thread);

    // User-interface thread.
    void ProcessSent();
    bool GetMessage(MSG* msg, HWND filter, UINT min, UINT max);
    // Dispatches what waits, oldest first; WM_TIMER too unless timers is false.
    void DispatchPosted(bool timers = true);
    void Quit(int code);
    bool QuitPending() const;
    void PushFrame(Frame frame);
    void PopFrame();
    void AddModalLoop(QEventLoop* loop);
    void RemoveModalLoop(QEventLoop* loop);
    // Called by the dispatcher when the wake event arrives.
    void OnWake();
    // Windows hands a thread its sent and posted messages before its input: a click that follows
    // a request a window posted to itself (a wizard's new buttons, say) meets the windows as the
    // request left them. The toolkit delivers input that already waits before the events posted
    // meanwhile, so input first runs what waits here. Called for each input event.
    void BeforeInput();

    // Becomes readable when work for the user-interface thread arrives; a thread that waits on a
    // socket can wait on it as well.
    int WakeFd() const { return m_wakeFd; }
    void DrainWakeFd();

  private:
    struct Sent {
        std::function<void()> work;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ran = false;
        std::thread::id from;
    };
    struct Posted {
        MSG msg;
        bool timer = false;
    };

    MessageQueue();
    void Wake();
    // Queues work from this thread for the user-interface thread; null when refused.
    std::shared_ptr<Sent> Enqueue(const std::function<void()>& work);
    // Takes the first posted message that passes the filter, or the quit message once none waits.
    bool TakeMatching(MSG* msg, HWND filter, UINT min, UINT max);

    mutable std::mutex m_mutex;
    std::deque<Posted> m_posted;
    std::deque<std::shared_ptr<Sent>> m_sent;
    std::vector<std::pair<HWND, UINT_PTR>> m_timersPending;
    std::vector<std::thread::id> m_refused;
    bool m_quit = false;
    int m_quitCode = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_wakePending{false};
    std::thread::id m_uiThread;
    QObject* m_dispatcher = nullptr;
    int m_wakeFd = -1;

    // User-interface thread only.
    std::vector<Frame> m_frames;
    std::vector<QEventLoop*> m_modalLoops;
};

// Pushes a frame for the life of the object.
class FrameScope {
  public:
    explicit FrameScope(Frame frame) { MessageQueue::Get().PushFrame(frame); }
    ~FrameScope() { MessageQueue::Get().PopFrame(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

// Milliseconds since the process started, the time stamp of messages.
DWORD MessageTime();

}  // namespace platform::ui::detail
