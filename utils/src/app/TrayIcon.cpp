// The notification-area icon and its cursor watcher.

#include "PavraTray.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

namespace {
// The size Windows gives this record; the shell reads nothing from it but the fields.
constexpr platform::DWORD kNotifyIconDataSize = 952;
}  // namespace

CTray::CTray() {
    m_nid = platform::NOTIFYICONDATAW{};
    m_nid.cbSize = kNotifyIconDataSize;
    m_nid.uID = TRAY_ICON_ID;
}

CTray::~CTray() {
    SetIcon(nullptr);
}

platform::BOOL CTray::SetIcon(platform::HICON hIcon) {
    m_nid.uFlags = 0;
    platform::DWORD dwMessage = platform::NIM_ADD;
    if (hIcon != nullptr) {
        dwMessage = m_nid.hIcon != nullptr ? platform::NIM_MODIFY : platform::NIM_ADD;
        m_nid.hIcon = hIcon;
        m_nid.uFlags = platform::NIF_ICON;
    } else {
        if (m_nid.hIcon == nullptr)
            return platform::TRUE;
        dwMessage = platform::NIM_DELETE;
    }
    if (m_nid.uCallbackMessage != 0 && m_nid.hWnd != nullptr)
        m_nid.uFlags |= platform::NIF_MESSAGE;
    platform::BOOL bResult = platform::Shell_NotifyIconW(dwMessage, &m_nid);
    if (dwMessage == platform::NIM_DELETE || !bResult)
        m_nid.hIcon = nullptr;
    return bResult;
}

CTrayPos::CTrayPos() {
    m_bTracking = 0;
    m_hStopEvent = platform::CreateEventW(nullptr, platform::FALSE, platform::FALSE, nullptr);
    m_thread = std::thread([this] { TrackThread(this); });
}

CTrayPos::~CTrayPos() {
    StopTracking();
}

void CTrayPos::StopTracking() {
    // The thread is joined, never killed: a killed thread could hold the lock or be in the middle
    // of a post.
    if (m_thread.joinable()) {
        platform::SetEvent(m_hStopEvent);
        m_thread.join();
    }
    if (m_hStopEvent != nullptr) {
        platform::CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
    }
}

void CTrayPos::OnMouseMove() {
    std::lock_guard lock(m_cs);
    platform::GetCursorPos(&m_pt);
    if (m_bTracking == 0) {
        OnHover();
        m_bTracking = 1;
    }
}

unsigned CTrayPos::TrackThread(void* pParam) {
    auto* pThis = static_cast<CTrayPos*>(pParam);
    while (platform::WaitForSingleObject(pThis->m_hStopEvent, 800) == platform::WAIT_TIMEOUT) {
        // The cursor is only looked at while it is tracked: off the user-interface thread a look
        // wakes that thread to ask the X server, which idle would cost three wake-ups a second.
        {
            std::lock_guard lock(pThis->m_cs);
            if (pThis->m_bTracking == 0)
                continue;
        }
        // Looked at outside the lock, which OnMouseMove takes on the thread that answers it.
        platform::POINT pt;
        platform::GetCursorPos(&pt);
        std::lock_guard lock(pThis->m_cs);
        if (pThis->m_bTracking == 1 && (pt.x != pThis->m_pt.x || pt.y != pThis->m_pt.y)) {
            pThis->m_bTracking = 0;
            pThis->OnLeave();
        }
    }
    return 0;
}

CMsgTrayPos::~CMsgTrayPos() {
    StopTracking();
}

void CMsgTrayPos::OnHover() {
    Post(platform::WM_MOUSEHOVER);
}

void CMsgTrayPos::OnLeave() {
    Post(platform::WM_MOUSELEAVE);
}

void CMsgTrayPos::Post(platform::LPARAM lMouse) {
    platform::HWND hWnd = m_hWnd.load();
    if (hWnd != nullptr && platform::IsWindow(hWnd))
        platform::PostMessageW(hWnd, m_uMsg.load(), m_uID.load(), lMouse);
}
