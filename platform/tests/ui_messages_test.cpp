// Numbered messages: posting from any thread, sending with the sender waiting, the message loop
// and its end, timers by id, and the life of a window with its object.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "message_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"
#include "window_table.h"

// This suite is labelled both unit and threads.
PAVREL_SUITE_LABELS(UiMessagesTest, unit, threads);

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// WM_TEST_POST carries a (thread, sequence) pair and WM_TEST_SEND a value to answer. WM_TEST_MARK
// is the marker that Drain posts.
constexpr UINT WM_TEST_POST = WM_USER + 1;
constexpr UINT WM_TEST_SEND = WM_USER + 2;
constexpr UINT WM_TEST_MARK = WM_USER + 3;

// A hidden top-level window that records what reaches it.
class Recorder : public Window {
  public:
    // The recorder window is created hidden. Its handlers are registered after creation, and tests
    // add further handlers the same way.
    Recorder() {
        EXPECT_TRUE(
            CreateEx(0, L"TestRecorder", L"Recorder", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
        // Each post is stored as a pair of ints under the mutex, since Posts may be called while
        // posts arrive. m_onUiThread turns false for good once any post is handled off the
        // user-interface thread.
        OnMessage(WM_TEST_POST, [this](WPARAM w, LPARAM l) -> LRESULT {
            std::lock_guard lock(m_mutex);
            m_posts.emplace_back(static_cast<int>(w), static_cast<int>(l));
            m_onUiThread = m_onUiThread && IsUiThread();
            return 0;
        });
        OnMessage(WM_TEST_MARK, [this](WPARAM, LPARAM) -> LRESULT {
            ++m_marks;
            return 0;
        });
    }

    // The copy is taken under the lock, so the caller iterates a snapshot.
    std::vector<std::pair<int, int>> Posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    bool AllOnUiThread() const { return m_onUiThread; }
    int Marks() const { return m_marks; }

    // Posts a mark and pumps until it came back: everything posted before it was handled.
    void Drain() {
        // The queue handles messages in posting order. Once the count passes before, everything
        // posted ahead of the mark has been handled. A failed ASSERT returns only from Drain.
        const int before = m_marks;
        ASSERT_TRUE(PostMessage(WM_TEST_MARK));
        ASSERT_TRUE(PumpMessagesUntil([&] { return m_marks > before; }, 10s));
    }

  private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_posts;
    bool m_onUiThread = true;
    int m_marks = 0;
};

// Four threads post 250 messages each, 1000 in all. Their posts interleave, but each thread's
// sequence must arrive as 0, 1, 2 and so on.
TEST(UiMessagesTest, PostsFromManyThreadsArriveOnTheUserInterfaceThreadInTheirOrder) {
    Recorder window;
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(PostMessageW(window.GetSafeHwnd(), WM_TEST_POST, t, i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return window.Posts().size() == static_cast<std::size_t>(kThreads * kEach); }, 20s));
    // A thread's first lookup creates its entry at 0, the sequence its first post must carry.
    std::map<int, int> next;
    for (const auto& [thread, sequence] : window.Posts()) {
        EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
        next[thread] = sequence + 1;
    }
    EXPECT_TRUE(window.AllOnUiThread());
}

TEST(UiMessagesTest, SendFromAnotherThreadWaitsForTheHandlerAndGetsItsResult) {
    Recorder window;
    std::atomic<bool> handled{false};
    std::atomic<bool> handledOnUi{false};
    // The handler answers twice wParam, so 21 gives 42.
    window.OnMessage(WM_TEST_SEND, [&](WPARAM w, LPARAM) -> LRESULT {
        handledOnUi = IsUiThread();
        handled = true;
        return static_cast<LRESULT>(w * 2);
    });
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    bool sawHandled = false;
    std::thread sender([&] {
        // The sender blocks here while this thread pumps, which is what lets the handler run.
        answer = SendMessageW(window.GetSafeHwnd(), WM_TEST_SEND, 21, 0);
        // The send returns only once the handler has run.
        sawHandled = handled.load();
        done = true;
    });
    ASSERT_TRUE(PumpMessagesUntil([&] { return done.load(); }, 10s));
    sender.join();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(sawHandled);
    EXPECT_TRUE(handledOnUi.load());
}

// The user-interface thread joins a worker that waits for it: the refusal answers the worker's
// send without running it, and its later sends fail at once, until the refusal is lifted.
TEST(UiMessagesTest, ARefusedThreadsWaitingSendIsAnsweredAndItsLaterOnesFail) {
    Recorder window;
    std::atomic<int> handled{0};
    window.OnMessage(WM_TEST_SEND, [&](WPARAM, LPARAM) -> LRESULT {
        ++handled;
        return 7;
    });
    std::atomic<bool> sending{false};
    LRESULT first = -1;
    LRESULT second = -1;
    DWORD secondError = 0;
    std::thread worker([&] {
        sending = true;
        first = SendMessageW(window.GetSafeHwnd(), WM_TEST_SEND, 0, 0);
        second = SendMessageW(window.GetSafeHwnd(), WM_TEST_SEND, 0, 0);
        secondError = GetLastError();
    });
    // The spin ends once the worker is about to make its first send.
    while (!sending.load()) {
        std::this_thread::yield();
    }
    // Without pumping: the send waits until it is refused (or, if it has not queued yet, is
    // refused at once).
    std::this_thread::sleep_for(20ms);
    const std::thread::id workerId = worker.get_id();
    // The refusal answers the waiting send with 0, and the second send fails at once with an error
    // set. The join waits for both sends, and only then is the refusal lifted.
    RefuseRequestsFrom(workerId);
    worker.join();
    AcceptRequestsFrom(workerId);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_NE(secondError, 0u);
    // Pumping afterwards shows that the refused send was not left in the queue: the handler count
    // stays 0.
    PumpPendingMessages();
    EXPECT_EQ(handled.load(), 0);

    // The refusal was lifted once the thread was joined: a new thread (it may get the same id) is
    // served.
    LRESULT accepted = 0;
    std::atomic<bool> done{false};
    std::thread again([&] {
        accepted = SendMessageW(window.GetSafeHwnd(), WM_TEST_SEND, 0, 0);
        done = true;
    });
    ASSERT_TRUE(PumpMessagesUntil([&] { return done.load(); }, 10s));
    again.join();
    EXPECT_EQ(accepted, 7);
}

// A worker reads the cursor while the user-interface thread does not handle events at all.
TEST(UiMessagesTest, AnyThreadReadsTheCursorPositionWithoutWaiting) {
    ASSERT_TRUE(SetCursorPos(31, 42));
    POINT seen;
    BOOL ok = FALSE;
    // The reader is joined without pumping. GetCursorPos must answer without the user-interface
    // thread, or the join would never return.
    std::thread reader([&] { ok = GetCursorPos(&seen); });
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen.x, 31);
    EXPECT_EQ(seen.y, 42);
    PumpPendingMessages();
}

// The window is destroyed at the end of the block, but its handle is kept.
TEST(UiMessagesTest, SendToAWindowThatIsGoneFailsAtOnce) {
    HWND gone = nullptr;
    {
        Recorder window;
        gone = window.GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(gone));
    LRESULT answer = 1;
    DWORD error = 0;
    // The send is made from another thread and joined without pumping, so it must fail at once,
    // with 0 and ERROR_INVALID_WINDOW_HANDLE.
    std::thread sender([&] {
        answer = SendMessageW(gone, WM_TEST_SEND, 1, 0);
        error = GetLastError();
    });
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    // The error is cleared so the value read next comes from PostMessageW.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(gone, WM_TEST_POST, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(UiMessagesTest, TheMessageLoopEndsWithTheQuitCodeAfterTheMessagesBeforeIt) {
    Recorder window;
    for (int i = 0; i < 3; ++i) {
        window.PostMessage(WM_TEST_POST, 0, i);
    }
    // The quit is posted after the three posts. GetMessageW returns above 0 for each of them, then
    // 0 for WM_QUIT, whose wParam carries 7.
    PostQuitMessage(7);
    MSG msg;
    BOOL got = FALSE;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(got, 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(window.Posts().size(), 3u);
}

// On any thread but the user-interface thread, GetMessageW returns -1.
TEST(UiMessagesTest, GetMessageOffTheUserInterfaceThreadFails) {
    BOOL got = 0;
    std::thread other([&] {
        MSG msg;
        got = GetMessageW(&msg, nullptr, 0, 0);
    });
    other.join();
    EXPECT_EQ(got, -1);
}

// The template describes a small captioned 200 x 100 popup dialog with id 1, shared by both dialog
// tests below.
DialogTemplate SmallDialog() {
    DialogTemplate dialog;
    dialog.id = 1;
    dialog.title = L"Test";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    dialog.width = 200;
    dialog.height = 100;
    dialog.fontFace = L"Tahoma";
    dialog.fontHeight = 13;
    return dialog;
}

// A modal dialog keeps the thread's messages flowing: posted ones from any thread and sent ones.
class PumpingDialog : public Dialog {
  public:
    // The peer is another window of the user-interface thread, not the dialog.
    explicit PumpingDialog(HWND peer) : m_peer(peer) { SetTemplate(SmallDialog()); }
    BOOL OnInitDialog() override {
        Dialog::OnInitDialog();
        // The worker starts from OnInitDialog, so the modal loop is already running when it sends.
        // The order matters: the peer's post is queued before the OK click that ends DoModal.
        m_worker = std::thread([this] {
            // Sent to another window of the thread while the dialog runs its loop.
            m_sent = SendMessageW(m_peer, WM_TEST_SEND, 5, 0);
            PostMessageW(m_peer, WM_TEST_POST, 9, 9);
            PostMessageW(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        return TRUE;
    }
    // DoModal may return while the worker is still finishing its last post, so the worker is
    // joined here.
    ~PumpingDialog() override {
        if (m_worker.joinable()) {
            m_worker.join();
        }
    }
    LRESULT m_sent = 0;

  private:
    HWND m_peer;
    std::thread m_worker;
};

TEST(UiMessagesTest, AModalLoopHandlesSentAndPostedMessages) {
    Recorder peer;
    peer.OnMessage(WM_TEST_SEND,
                   [](WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w + 1); });
    PumpingDialog dialog(peer.GetSafeHwnd());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The send passed 5, and the peer answers w + 1, which gives 6.
    EXPECT_EQ(dialog.m_sent, 6);
    // The post to the peer may still be queued when DoModal returns, so Drain handles it before
    // the check.
    peer.Drain();
    ASSERT_EQ(peer.Posts().size(), 1u);
    EXPECT_EQ(peer.Posts()[0], std::make_pair(9, 9));
}

class QuittingDialog : public Dialog {
  public:
    QuittingDialog() { SetTemplate(SmallDialog()); }
    BOOL OnInitDialog() override {
        // A quit posted while the dialog starts ends DoModal with -1. The quit stays queued, so
        // the next GetMessageW returns 0 with code 3.
        PostQuitMessage(3);
        return TRUE;
    }
};

TEST(UiMessagesTest, QuittingEndsAModalDialogAndThenTheLoop) {
    QuittingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
}

class TimerWindow : public Recorder {
  public:
    // Ticks are counted per timer id.
    void OnTimer(UINT_PTR id) override { ++m_ticks[id]; }
    std::map<UINT_PTR, int> m_ticks;
};

TEST(UiMessagesTest, TimersTickByIdUntilKilled) {
    TimerWindow window;
    // Two 10 ms timers must each tick at least three times. Killing timer 5 must then stop its
    // ticks while timer 6 goes on.
    ASSERT_NE(window.SetTimer(5, 10), 0u);
    ASSERT_NE(window.SetTimer(6, 10), 0u);
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return window.m_ticks[5] >= 3 && window.m_ticks[6] >= 3; }, 10s));
    EXPECT_TRUE(window.KillTimer(5));
    // A tick that was waiting already is taken back with the timer.
    window.Drain();
    const int after = window.m_ticks[5];
    const int otherBefore = window.m_ticks[6];
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.m_ticks[6] >= otherBefore + 3; }, 10s));
    EXPECT_EQ(window.m_ticks[5], after);
    // A timer that was killed already cannot be killed again.
    EXPECT_FALSE(window.KillTimer(5));
    EXPECT_TRUE(window.KillTimer(6));
}

TEST(UiMessagesTest, AtMostOneTickOfATimerWaitsInTheQueue) {
    TimerWindow window;
    // Ticks that come while the thread is busy do not pile up: the queue holds one per timer.
    for (int i = 0; i < 3; ++i) {
        // Three ticks for id 4 are queued directly, without pumping. After Drain the window has
        // counted exactly one.
        detail::MessageQueue::Get().PostTimer(window.GetSafeHwnd(), 4, nullptr);
    }
    window.Drain();
    EXPECT_EQ(window.m_ticks[4], 1);
}

// CountTick is a plain function with no context, so its ticks and last id go to globals. The test
// resets the count before it starts.
std::atomic<int> g_procTicks{0};
UINT_PTR g_procId = 0;
void CountTick(HWND, UINT message, UINT_PTR id, DWORD) {
    // Only WM_TIMER calls are counted.
    if (message == WM_TIMER) {
        g_procId = id;
        ++g_procTicks;
    }
}

TEST(UiMessagesTest, ATimerProcedureIsCalledInPlaceOfTheWindow) {
    TimerWindow window;
    g_procTicks = 0;
    ASSERT_NE(window.SetTimer(9, 10, &CountTick), 0u);
    ASSERT_TRUE(PumpMessagesUntil([] { return g_procTicks.load() >= 2; }, 10s));
    window.KillTimer(9);
    EXPECT_EQ(g_procId, 9u);
    // The ticks went to CountTick rather than OnTimer. count is used instead of operator[], which
    // would create the entry.
    EXPECT_EQ(window.m_ticks.count(9), 0u);
}

TEST(UiMessagesTest, TimersOfADestroyedWindowStop) {
    auto window = std::make_unique<TimerWindow>();
    const HWND hwnd = window->GetSafeHwnd();
    ASSERT_NE(window->SetTimer(2, 10), 0u);
    // Destroying the object destroys its window. Its handle then refuses KillTimer, and SetTimer
    // returns 0 with ERROR_INVALID_WINDOW_HANDLE.
    window.reset();
    EXPECT_FALSE(KillTimer(hwnd, 2));
    EXPECT_EQ(SetTimer(hwnd, 3, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The life of a window and its object.
class Lifecycle : public Window {
  public:
    std::vector<UINT> seen;
    bool destroyedAfterDetach = false;

  protected:
    // The three life messages are recorded in the order they arrive, then passed on so that
    // default handling still runs.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_CREATE || message == WM_DESTROY || message == WM_NCDESTROY) {
            seen.push_back(message);
        }
        return Window::WindowProc(message, w, l);
    }
    // PostNcDestroy records whether the object had already been detached from its handle when it
    // ran.
    void PostNcDestroy() override { destroyedAfterDetach = GetSafeHwnd() == nullptr; }
};

TEST(UiMessagesTest, AWindowTellsItsObjectOfItsCreationAndDestruction) {
    Lifecycle window;
    ASSERT_TRUE(
        window.CreateEx(0, L"TestLifecycle", L"Life", WS_POPUP, RECT{0, 0, 20, 20}, nullptr, 0));
    const HWND hwnd = window.GetSafeHwnd();
    // This post is still queued when the window goes. Draining another window's queue runs past it
    // without it reaching the destroyed window.
    window.PostMessage(WM_TEST_POST, 1, 1);
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.seen, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(window.destroyedAfterDetach);
    EXPECT_FALSE(IsWindow(hwnd));
    // What was posted to the window before it went is dropped.
    Recorder other;
    other.Drain();
}

class Refusing : public Window {
  protected:
    // Returning -1 from OnCreate makes CreateEx fail and leaves the object without a handle.
    int OnCreate(CREATESTRUCTW*) override { return -1; }
};

TEST(UiMessagesTest, AWindowThatRefusesItsCreationIsNotMade) {
    Refusing window;
    EXPECT_FALSE(
        window.CreateEx(0, L"TestRefusing", L"No", WS_POPUP, RECT{0, 0, 5, 5}, nullptr, 0));
    EXPECT_EQ(window.GetSafeHwnd(), nullptr);
}

// A window object in front of a control: what it passes on reaches the control's own handling.
class TextKeeper : public Window {
  public:
    bool keep = false;

  protected:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        // While keep is set, WM_SETTEXT is answered TRUE without reaching the control, so the text
        // stays as it was.
        if (message == WM_SETTEXT && keep) {
            return TRUE;
        }
        return Window::WindowProc(message, w, l);
    }
};

TEST(UiMessagesTest, ASubclassedControlPassesMessagesOnToItsClass) {
    Recorder parent;
    // The static control is created as child id 77 of the parent, which GetDlgItem and
    // GetDlgCtrlID both confirm.
    const HWND label = CreateWindowExW(0, kStaticClass, L"first", WS_CHILD | WS_VISIBLE, 0, 0, 50,
                                       20, parent.GetSafeHwnd(), 77, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(GetDlgItem(parent.GetSafeHwnd(), 77), label);
    EXPECT_EQ(GetDlgCtrlID(label), 77);
    TextKeeper keeper;
    ASSERT_TRUE(keeper.SubclassWindow(label));
    keeper.SetWindowText(L"second");
    EXPECT_EQ(keeper.GetWindowText(), L"second");
    keeper.keep = true;
    keeper.SetWindowText(L"third");
    EXPECT_EQ(keeper.GetWindowText(), L"second");
    // UnsubclassWindow returns the control's handle. After that, text set through the handle
    // reaches the control directly, and FromHandle still gives a Window object to read it through.
    EXPECT_EQ(keeper.UnsubclassWindow(), label);
    SetWindowTextW(label, L"fourth");
    EXPECT_EQ(Window::FromHandle(label)->GetWindowText(), L"fourth");
}

// Both class and title are compared without regard to case. A null class or title matches any. The
// title is read at search time, so after the rename only the new title finds the window.
TEST(UiMessagesTest, FindWindowFindsTopLevelWindowsByClassAndTitleWithoutRegardToCase) {
    Window window;
    ASSERT_TRUE(window.CreateEx(0, L"SystemTray_Main", L"Power Meter", WS_POPUP, RECT{0, 0, 1, 1},
                                nullptr, 0));
    EXPECT_EQ(FindWindowW(L"systemtray_main", L"POWER METER"), window.GetSafeHwnd());
    EXPECT_EQ(FindWindowW(nullptr, L"Power Meter"), window.GetSafeHwnd());
    EXPECT_EQ(FindWindowW(L"SystemTray_Main", nullptr), window.GetSafeHwnd());
    EXPECT_EQ(FindWindowW(L"Other", L"Power Meter"), nullptr);
    window.SetWindowText(L"Renamed");
    EXPECT_EQ(FindWindowW(nullptr, L"Power Meter"), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, L"Renamed"), window.GetSafeHwnd());
}

// A plain window that reports the mouse.
class MouseWatcher : public Window {
  public:
    int cursorAsks = 0;
    std::vector<POINT> moves;
    int leaves = 0;

  protected:
    // Only WM_SETCURSOR for this window with hit test 1 (HTCLIENT) and a WM_MOUSEMOVE is counted.
    // Returning TRUE marks the cursor as set.
    BOOL OnSetCursor(Window* window, UINT hitTest, UINT message) override {
        cursorAsks += (window == this && hitTest == 1 && message == WM_MOUSEMOVE) ? 1 : 0;
        return TRUE;
    }
    void OnMouseMove(UINT, POINT point) override { moves.push_back(point); }
    void OnMouseLeave() override { ++leaves; }
};

TEST(UiMessagesTest, TheMouseOverAWindowBecomesItsMessages) {
    MouseWatcher window;
    ASSERT_TRUE(window.CreateEx(0, L"TestMouse", L"Mouse", WS_POPUP | WS_VISIBLE,
                                RECT{0, 0, 80, 60}, nullptr, 0));
    QWidget* widget = detail::WindowTable::Get().FindLocal(window.GetSafeHwnd())->widget;
    // The move is given in the widget's coordinates, and the window's WM_MOUSEMOVE carries the
    // same point, (30, 20).
    QTest::mouseMove(widget, QPoint(30, 20));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !window.moves.empty(); }, 10s));
    EXPECT_EQ(window.moves.back().x, 30);
    EXPECT_EQ(window.moves.back().y, 20);
    EXPECT_GE(window.cursorAsks, 1);
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window.GetSafeHwnd();
    // Leave tracking is requested before the Leave event is sent, so that event becomes exactly
    // one WM_MOUSELEAVE.
    ASSERT_TRUE(TrackMouseEvent(&track));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.leaves == 1; }, 10s));
}

TEST(UiMessagesTest, AnimatingAWindowShowsAndHidesItWhenDone) {
    Recorder window;
    // AW_BLEND shows the hidden window. Animating it in again while it is visible fails, and
    // AW_HIDE hides it.
    EXPECT_TRUE(AnimateWindow(window.GetSafeHwnd(), 20, AW_BLEND));
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_FALSE(AnimateWindow(window.GetSafeHwnd(), 20, AW_BLEND));
    EXPECT_TRUE(AnimateWindow(window.GetSafeHwnd(), 20, AW_BLEND | AW_HIDE));
    EXPECT_FALSE(window.IsWindowVisible());
}

TEST(UiMessagesTest, AShowOrHideFromAnotherThreadEndsAFadeAndDecidesTheState) {
    Recorder window;
    const HWND hwnd = window.GetSafeHwnd();
    std::thread other([hwnd] {
        // The fade shows the window first; the hide reaches it while it fades.
        while (!IsWindowVisible(hwnd))
            std::this_thread::yield();
        ShowWindow(hwnd, SW_HIDE);
    });
    // A fade far longer than the test: the hide ends it.
    EXPECT_FALSE(AnimateWindow(hwnd, 60 * 1000, AW_BLEND));
    other.join();
    EXPECT_FALSE(window.IsWindowVisible());
}

TEST(UiMessagesTest, CallsFromAnotherThreadAreCarriedOutOnTheUserInterfaceThread) {
    Recorder window;
    std::atomic<bool> done{false};
    RECT rect{};
    std::thread other([&] {
        // Each call is made from the other thread and carried out on the user-interface thread,
        // which is pumping. GetWindowRect, read on the other thread, already sees the move.
        window.MoveWindow(100, 120, 300, 200);
        window.SetWindowText(L"Moved");
        GetWindowRect(window.GetSafeHwnd(), &rect);
        done = true;
    });
    ASSERT_TRUE(PumpMessagesUntil([&] { return done.load(); }, 10s));
    other.join();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 200);
    EXPECT_EQ(window.GetWindowText(), L"Moved");
}

}  // namespace
}  // namespace platform::ui
