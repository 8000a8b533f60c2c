// The board: event, page-file mapping and semaphore under one name, shared by processes.

#include "InterProcessBoard.h"

#include <cstring>
#include <cwchar>

#include "BoardSecurity.h"
#include "platform/debug.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/sync.h"

namespace {

// How long a copy waits for the board.
const platform::DWORD BOARD_WAIT_MS = 1000;
// ReleaseSemaphore fails only when the count would pass this maximum. So the extra count that
// ProbeHeld gives on a free board (1 to 2) is accepted.
const platform::LONG BOARD_SEMAPHORE_MAX = 0x7FFFFFFF;
// Room for "Global\" and the index beyond the kind and the board name.
const int BOARD_NAME_EXTRA_CHARS = 10;

}  // namespace

// A default board holds no objects. Lock, Copy, IsDataAvailble and Flag hand the handle members
// straight to system calls, so Reset has to succeed first.
CInterProcessBoard::CInterProcessBoard()
    : m_hEvent(nullptr), m_hSemaphore(nullptr), m_hMapping(nullptr) {}

// A copy maps a view of its own when it first needs one: a view is never unmapped twice.
CInterProcessBoard::CInterProcessBoard(const CInterProcessBoard& other)
    : m_hEvent(other.m_hEvent),
      m_hSemaphore(other.m_hSemaphore),
      m_hMapping(other.m_hMapping),
      m_nSize(other.m_nSize) {}

// Only this object's own view is unmapped. The other's handle values and size are then taken over,
// and the view is left null, so the next Copy maps a fresh one.
CInterProcessBoard& CInterProcessBoard::operator=(const CInterProcessBoard& other) {
    if (this == &other)
        return *this;
    DropView();
    m_hEvent = other.m_hEvent;
    m_hSemaphore = other.m_hSemaphore;
    m_hMapping = other.m_hMapping;
    m_nSize = other.m_nSize;
    return *this;
}

CInterProcessBoard::~CInterProcessBoard() {
    CloseObjects();
}

void CInterProcessBoard::DropView() {
    if (m_pView != nullptr)
        platform::UnmapViewOfFile(m_pView);
    m_pView = nullptr;
}

// The handles are closed, but the members keep their old values. Reset nulls them itself after
// calling this. The result is always 0.
platform::LONG CInterProcessBoard::CloseObjects() {
    DropView();
    if (m_hEvent != nullptr)
        platform::CloseHandle(m_hEvent);
    if (m_hSemaphore != nullptr)
        platform::CloseHandle(m_hSemaphore);
    if (m_hMapping != nullptr)
        platform::CloseHandle(m_hMapping);
    return 0;
}

// Returns 1 when szOut holds "Global\" + kind + board + index, and 0 on a null argument or when
// the name would not fit. For example, with a capacity of 260 and a 5-character kind, a
// 244-character board passes (5+244+10 = 259, not below 259), and a 245-character one is refused.
int CInterProcessBoard::ConstructName(const wchar_t* szKind, const wchar_t* szBoard, wchar_t* szOut,
                                      int nCapacity, platform::DWORD dwIndex) {
    if (szKind == nullptr || szBoard == nullptr || szOut == nullptr)
        return 0;
    // The sum is done in long long, so a zero or negative nCapacity gives a negative limit and is
    // refused instead of wrapping.
    if (static_cast<long long>(nCapacity) - 1 <
        static_cast<long long>(wcslen(szKind) + wcslen(szBoard)) + BOARD_NAME_EXTRA_CHARS)
        return 0;
    // The margin above covers indexes of up to three digits; a longer one that does not fit is
    // refused rather than cut into another board's name.
    if (platform::FormatW(szOut, static_cast<std::size_t>(nCapacity), L"Global\\%s%s%d", szKind,
                          szBoard, dwIndex) < 0)
        return 0;
    return 1;
}

// Any old objects are dropped, and one name per object is built from the same board name and
// index. Then all three objects are either created with the shared access list or opened as they
// exist. Each step runs only when the one before it succeeded. If any handle is missing, all are
// closed and E_FAIL is returned, so the board ends up either whole or empty, with m_nSize 0.
platform::LONG CInterProcessBoard::Reset(const wchar_t* szBoard, platform::LONG nSize, int bCreate,
                                         platform::DWORD dwIndex) {
    if (m_hEvent != nullptr)
        CloseObjects();
    DropView();
    // These resets are needed because CloseObjects leaves the members holding closed handle
    // values.
    m_hEvent = nullptr;
    m_hSemaphore = nullptr;
    m_hMapping = nullptr;
    m_nSize = 0;

    wchar_t szEventName[platform::MAX_PATH];
    wchar_t szMapName[platform::MAX_PATH];
    wchar_t szSemaphoreName[platform::MAX_PATH];
    if (!ConstructName(IPB_EVENT_KIND, szBoard, szEventName, platform::MAX_PATH, dwIndex) ||
        !ConstructName(IPB_MAP_KIND, szBoard, szMapName, platform::MAX_PATH, dwIndex) ||
        !ConstructName(IPB_SEMAPHORE_KIND, szBoard, szSemaphoreName, platform::MAX_PATH, dwIndex))
        return platform::E_FAIL;

    platform::DWORD dwError = 0;
    // The event is manual-reset and starts unsignalled. The mapping is nSize bytes backed by the
    // page file. The semaphore starts at 1, so the first Lock passes at once.
    if (bCreate) {
        CBoardSecurity security;
        if (security.Build() != 0)
            return platform::E_FAIL;
        m_hEvent = platform::CreateEventW(security.Attributes(), platform::TRUE, platform::FALSE,
                                          szEventName);
        if (m_hEvent == nullptr)
            dwError = platform::GetLastError();
        if (dwError == 0) {
            m_hMapping = platform::CreateFileMappingW(
                platform::INVALID_HANDLE_VALUE, security.Attributes(), platform::PAGE_READWRITE, 0,
                static_cast<platform::DWORD>(nSize), szMapName);
            if (m_hMapping == nullptr)
                dwError = platform::GetLastError();
        }
        if (dwError == 0) {
            m_hSemaphore = platform::CreateSemaphoreW(security.Attributes(), 1, BOARD_SEMAPHORE_MAX,
                                                      szSemaphoreName);
            if (m_hSemaphore == nullptr)
                dwError = platform::GetLastError();
        }
    } else {
        // Opening asks for full access, so it succeeds only for a board created under the same
        // name and index whose access list admits this account.
        m_hEvent = platform::OpenEventW(platform::EVENT_ALL_ACCESS, platform::FALSE, szEventName);
        if (m_hEvent == nullptr)
            dwError = platform::GetLastError();
        if (dwError == 0) {
            m_hMapping = platform::OpenFileMappingW(platform::FILE_MAP_ALL_ACCESS, platform::FALSE,
                                                    szMapName);
            if (m_hMapping == nullptr)
                dwError = platform::GetLastError();
        }
        if (dwError == 0) {
            m_hSemaphore = platform::OpenSemaphoreW(platform::SEMAPHORE_ALL_ACCESS, platform::FALSE,
                                                    szSemaphoreName);
            if (m_hSemaphore == nullptr)
                dwError = platform::GetLastError();
        }
    }

    if (m_hEvent == nullptr || m_hMapping == nullptr || m_hSemaphore == nullptr) {
        CBoardSecurity::DebugLine(L"Cannot Reset for 0x%x", dwError);
        CloseObjects();
        m_hEvent = nullptr;
        m_hSemaphore = nullptr;
        m_hMapping = nullptr;
        return platform::E_FAIL;
    }
    // The size stored is the caller's nSize even when opening, and Copy checks every range against
    // it.
    m_nSize = nSize;
    return platform::S_OK;
}

// One count is given and then taken back, to read the count that was there. For example, a free
// board has count 1, the release reports 1, and the result is false. A held board has count 0, the
// release reports 0, and the result is true. A failed release is reported as held.
bool CInterProcessBoard::ProbeHeld() {
    platform::LONG nPrevious = 0;
    if (!platform::ReleaseSemaphore(m_hSemaphore, 1, &nPrevious))
        return true;
    // Only the count that was just given is taken back.
    platform::WaitForSingleObject(m_hSemaphore, BOARD_WAIT_MS);
    return nPrevious < 1;
}

// Any wait result other than WAIT_OBJECT_0, such as a timeout or failure, yields E_FAIL, and the
// lock is not held.
platform::LONG CInterProcessBoard::Lock(platform::LONG nTimeoutMs) {
    if (platform::WaitForSingleObject(m_hSemaphore, static_cast<platform::DWORD>(nTimeoutMs)) !=
        platform::WAIT_OBJECT_0) {
        platform::OutputDebugStringW(L"Fatal,CInterProcessBoard::Lock failed.\r\n");
        return platform::E_FAIL;
    }
    return platform::S_OK;
}

// Nothing here checks that the caller holds the lock. Each UnLock without a matching Lock raises
// the count, and later Locks then pass together.
platform::LONG CInterProcessBoard::UnLock() {
    if (!platform::ReleaseSemaphore(m_hSemaphore, 1, nullptr)) {
        platform::OutputDebugStringW(
            L"Fatal,calling ReleaseSemaphore in CInterProcessBoard::UnLock failed.\r\n");
        return platform::E_FAIL;
    }
    return platform::S_OK;
}

int CInterProcessBoard::IsLocked() {
    return ProbeHeld() ? 1 : 0;
}

// Reads or writes a range inside one locked section. Every path after a successful Lock calls
// UnLock exactly once.
platform::LONG CInterProcessBoard::Copy(platform::LONG nOffset, void* pData, platform::LONG nLength,
                                        bool bToBoard) {
    // A negative range would be copied as a huge one.
    if (nOffset < 0 || nLength < 0 || (!bToBoard && pData == nullptr && nLength > 0))
        return platform::E_FAIL;
    // A board that another party holds for its own copy is waited for: copies are short, and
    // failing at once would refuse a request for no reason but timing.
    if (Lock(static_cast<platform::LONG>(BOARD_WAIT_MS)) != platform::S_OK)
        return platform::E_FAIL;
    // One view of the whole board serves every copy until the board is closed; a range past the
    // board is refused as a view of that size would be.
    if (m_pView == nullptr && m_nSize > 0) {
        // The view covers the whole board from offset 0. A board of size 0 never gets a view, so
        // every copy on it fails.
        m_pView = platform::MapViewOfFile(m_hMapping, platform::FILE_MAP_ALL_ACCESS, 0, 0,
                                          static_cast<std::size_t>(m_nSize));
    }
    // The sum is done in long long, so an offset near the LONG maximum plus a length cannot wrap
    // negative and pass. For example, on a 4096-byte board, offset 4000 with length 96 fits, and
    // length 97 is refused.
    bool bInRange = static_cast<long long>(nOffset) + nLength <= m_nSize;
    if (m_pView == nullptr || !bInRange) {
        // A failed mapping reports the system error, and an out-of-range request reports
        // ERROR_ACCESS_DENIED.
        platform::DWORD dwError =
            m_pView == nullptr ? platform::GetLastError() : platform::ERROR_ACCESS_DENIED;
        if (bToBoard) {
            CBoardSecurity::DebugLine(
                L"Failed in calling MapViewOfFile in CInterProcessBoard::Paste() with last Error "
                L"%x.\n",
                dwError);
        } else {
            platform::OutputDebugStringW(
                L"Failed in calling MapViewOfFile in CInterProcessBoard::Read().\r\n");
        }
        UnLock();
        return platform::E_FAIL;
    }
    platform::BYTE* pAt = static_cast<platform::BYTE*>(m_pView) + nOffset;
    // A read copies out to pData. A write with data copies in, and a write with null pData zeroes
    // the range, which is how Clear works.
    if (!bToBoard)
        std::memcpy(pData, pAt, static_cast<std::size_t>(nLength));
    else if (pData != nullptr)
        std::memcpy(pAt, pData, static_cast<std::size_t>(nLength));
    else
        std::memset(pAt, 0, static_cast<std::size_t>(nLength));
    UnLock();
    return platform::S_OK;
}

platform::LONG CInterProcessBoard::Paste(platform::LONG nOffset, void* pData,
                                         platform::LONG nLength) {
    return Copy(nOffset, pData, nLength, true);
}

platform::LONG CInterProcessBoard::Read(platform::LONG nOffset, void* pData,
                                        platform::LONG nLength) {
    return Copy(nOffset, pData, nLength, false);
}

platform::LONG CInterProcessBoard::Clear(platform::LONG nOffset, platform::LONG nLength) {
    return Paste(nOffset, nullptr, nLength);
}

// The event is manual-reset, so once Flag(0) sets it, every waiter sees 1 until Flag(1) resets it.
int CInterProcessBoard::IsDataAvailble(platform::DWORD dwTimeoutMs) {
    return platform::WaitForSingleObject(m_hEvent, dwTimeoutMs) == platform::WAIT_OBJECT_0 ? 1 : 0;
}

int CInterProcessBoard::Flag(int bReset) {
    // A nonzero bReset resets the event and zero sets it. The system call's nonzero-on-success
    // result is returned as is.
    return bReset ? platform::ResetEvent(m_hEvent) : platform::SetEvent(m_hEvent);
}
