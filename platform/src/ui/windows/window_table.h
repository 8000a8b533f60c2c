// The process's windows: one record per HWND.
//
// Records are shared pointers, so that a thread that looked a window up keeps a valid record even
// while the user-interface thread destroys the window; `alive` tells whether the window still
// exists. The fields that other threads read (text, class, styles, parent, id) change only under
// the table's lock; everything else belongs to the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/types.h"

class QWidget;
class QEventLoop;

namespace platform::ui {
class Window;
}

namespace platform::ui::detail {

class HostBase;

enum class WindowKind { Plain, Dialog, Static, Button, Edit, ComboBox, ListView, Tab, Remote };

struct WindowRecord {
    HWND hwnd = nullptr;
    WindowKind kind = WindowKind::Plain;
    std::wstring className;

    // Under the table's lock.
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT id = 0;
    HWND parent = nullptr;  // the parent of a child, the owner of a top-level window
    bool alive = true;

    // A window of another process: its process and its handle there.
    int remotePid = 0;
    std::uint32_t remoteHandle = 0;

    // User-interface thread only.
    Window* object = nullptr;         // the window object whose procedure handles messages
    std::unique_ptr<Window> wrapper;  // handle-only object for FromHandle of a bare window
    QWidget* widget = nullptr;
    HostBase* host = nullptr;
    HFONT font = nullptr;
    HFONT ownedFont = nullptr;  // the template font of a dialog, deleted with it
    HICON icons[2] = {nullptr, nullptr};
    bool trackLeave = false;
    // Counts every show and hide, so that a running fade learns that it was overtaken.
    unsigned showCount = 0;
    // Read by the window station's threads too.
    std::atomic<bool> destroying{false};
    // Set once creation is over: the first placement sends no WM_SIZE or WM_MOVE.
    bool created = false;
    // Modal run of a dialog.
    QEventLoop* modalLoop = nullptr;
    bool modalEnded = false;
    INT_PTR modalResult = 0;
    // Dialog: the default push button's id.
    UINT defaultId = 1;

    // The style's WS_CHILD, which never changes after creation.
    bool IsChild() const { return child; }
    bool child = false;
};

using RecordPtr = std::shared_ptr<WindowRecord>;

class WindowTable {
  public:
    static WindowTable& Get();

    // Gives the record its HWND and adds it.
    HWND Insert(RecordPtr record);
    void Erase(HWND hwnd);

    // The record of a window that exists (also a remote one), or null.
    RecordPtr Find(HWND hwnd) const;
    // Only windows of this process.
    RecordPtr FindLocal(HWND hwnd) const;

    // Every record, oldest first.
    std::vector<RecordPtr> Snapshot() const;
    std::vector<RecordPtr> Children(HWND parent) const;

    // The local handle that stands for a window of another process.
    HWND ProxyFor(int pid, std::uint32_t remoteHandle);

    // Runs f with the table locked, for reading or changing the shared fields.
    template <class F>
    auto Locked(F&& f) const {
        std::lock_guard lock(m_mutex);
        return f();
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::uintptr_t, RecordPtr> m_records;
    std::uintptr_t m_next = 0x10010;
};

// Shorthand for the shared fields.
std::wstring TextOf(const RecordPtr& record);
void SetTextOf(const RecordPtr& record, std::wstring text);
DWORD StyleOf(const RecordPtr& record);
HWND ParentOf(const RecordPtr& record);

}  // namespace platform::ui::detail
