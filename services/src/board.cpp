/*
 * Creates or opens a named board: a shared memory block of kBoardSize bytes together with a
 * manual-reset event and a semaphore, all global kernel objects with names from BoardObjectName.
 * Create is for the one serving process: it builds the objects with BoardSecurity's attributes and
 * claims the server mutex first. Open attaches a client to the event, mapping and semaphore only.
 * Write and ReadAll go through Copy, which holds the single semaphore count while it maps a view
 * and copies. A writer calls Signal, and WaitForData wakes readers until ResetSignal clears the
 * event.
 */
#include "board.h"

#include <cstring>

#include "board_security.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace schemesvc {

namespace {

// How long one copy waits for a board that a client holds.
constexpr platform::DWORD kCopyWaitMs = 1000;
// The semaphore starts at a count of 1, so it acts as a lock around each copy.
constexpr platform::LONG kSemaphoreMaximum = 0x7FFFFFFF;

// Reads GetLastError first, before building strings, e.g. "cannot create the event
// Global\IPB_EventScheme0 (error 5)".
std::string CreateError(const char* what, const std::wstring& name) {
    platform::DWORD error = platform::GetLastError();
    return std::string("cannot create the ") + what + " " + platform::ToUtf8(name) + " (error " +
           std::to_string(error) + ")";
}

}  // namespace

// Kind, board name and a trailing 0 are joined under Global\: kind L"IPB_Map" and board L"Scheme"
// give L"Global\IPB_MapScheme0".
std::wstring BoardObjectName(const wchar_t* kind, const std::wstring& board) {
    return std::wstring(L"Global\\") + kind + board + L"0";
}

// Releases the ownership of the mutex that Create took with its zero-timeout wait.
void Board::ServerLock::Release() {
    if (m_mutex)
        platform::ReleaseMutex(m_mutex.Get());
}

std::optional<Board> Board::Create(const std::wstring& name, std::string* error) {
    BoardSecurity security;
    if (!security.Build(error))
        return std::nullopt;
    Board board;
    board.m_name = name;

    // A server mutex that is free, or abandoned by a server that died, says that no live process
    // serves the board.
    const std::wstring serverName = BoardObjectName(L"IPB_Server", name);
    // Created unowned; if the mutex exists already, the existing one is opened.
    ObjectHandle server(
        platform::CreateMutexW(security.Attributes(), platform::FALSE, serverName.c_str()));
    if (!server) {
        *error = CreateError("server lock", serverName);
        return std::nullopt;
    }
    // A zero-timeout wait takes ownership when the mutex is free or abandoned. A timeout means a
    // live process holds it, and Create gives up before creating anything else.
    const platform::DWORD wait = platform::WaitForSingleObject(server.Get(), 0);
    if (wait != platform::WAIT_OBJECT_0 && wait != platform::WAIT_ABANDONED) {
        *error = platform::ToUtf8(name) + " exists already: another process serves the boards";
        return std::nullopt;
    }
    board.m_server = ServerLock(std::move(server));

    const std::wstring eventName = BoardObjectName(L"IPB_Event", name);
    // Manual reset and initially clear: once set, the event wakes every waiter and stays set until
    // ResetSignal.
    board.m_event = ObjectHandle(platform::CreateEventW(security.Attributes(), platform::TRUE,
                                                        platform::FALSE, eventName.c_str()));
    if (!board.m_event) {
        *error = CreateError("event", eventName);
        return std::nullopt;
    }
    const std::wstring mapName = BoardObjectName(L"IPB_Map", name);
    // Backed by the paging file, with a fixed size of kBoardSize bytes.
    board.m_mapping = ObjectHandle(
        platform::CreateFileMappingW(platform::INVALID_HANDLE_VALUE, security.Attributes(),
                                     platform::PAGE_READWRITE, 0, kBoardSize, mapName.c_str()));
    if (!board.m_mapping) {
        *error = CreateError("mapping", mapName);
        return std::nullopt;
    }
    const std::wstring semaphoreName = BoardObjectName(L"IPB_Semaphore", name);
    board.m_semaphore = ObjectHandle(platform::CreateSemaphoreW(
        security.Attributes(), 1, kSemaphoreMaximum, semaphoreName.c_str()));
    if (!board.m_semaphore) {
        *error = CreateError("semaphore", semaphoreName);
        return std::nullopt;
    }
    return board;
}

// Each object is opened only if the previous one opened, so the one check on the semaphore covers
// all three, and error holds the code of the first open that failed. The server mutex is not
// opened.
std::optional<Board> Board::Open(const std::wstring& name, platform::DWORD* error) {
    Board board;
    board.m_name = name;
    board.m_event = ObjectHandle(platform::OpenEventW(platform::EVENT_ALL_ACCESS, platform::FALSE,
                                                      BoardObjectName(L"IPB_Event", name).c_str()));
    if (board.m_event) {
        board.m_mapping =
            ObjectHandle(platform::OpenFileMappingW(platform::FILE_MAP_ALL_ACCESS, platform::FALSE,
                                                    BoardObjectName(L"IPB_Map", name).c_str()));
    }
    if (board.m_mapping) {
        board.m_semaphore =
            ObjectHandle(platform::OpenSemaphoreW(platform::SEMAPHORE_ALL_ACCESS, platform::FALSE,
                                                  BoardObjectName(L"IPB_Semaphore", name).c_str()));
    }
    if (!board.m_semaphore) {
        *error = platform::GetLastError();
        return std::nullopt;
    }
    return board;
}

// Returns true only when the board's event is set. A set stop event or a timeout gives false; when
// both events are set, the event comes first in the array and wins.
bool Board::WaitForData(platform::DWORD timeoutMs, platform::HANDLE stop) const {
    if (!stop)
        return platform::WaitForSingleObject(m_event.Get(), timeoutMs) == platform::WAIT_OBJECT_0;
    const platform::HANDLE events[2] = {m_event.Get(), stop};
    return platform::WaitForMultipleObjects(2, events, platform::FALSE, timeoutMs) ==
           platform::WAIT_OBJECT_0;
}

bool Board::ResetSignal() const {
    return platform::ResetEvent(m_event.Get()) != 0;
}

bool Board::Signal() const {
    return platform::SetEvent(m_event.Get()) != 0;
}

// The bounds test avoids overflow by comparing bytes with the room left: offset = kBoardSize - 4
// with bytes = 8 is rejected. A non-null in writes to the board; otherwise the board is read into
// out.
bool Board::Copy(std::size_t offset, std::size_t bytes, const std::byte* in, std::byte* out) const {
    if (offset > kBoardSize || bytes > kBoardSize - offset)
        return false;
    // Waits up to one second for the count and returns false without copying if it does not get
    // it.
    if (platform::WaitForSingleObject(m_semaphore.Get(), kCopyWaitMs) != platform::WAIT_OBJECT_0)
        return false;
    void* view =
        platform::MapViewOfFile(m_mapping.Get(), platform::FILE_MAP_ALL_ACCESS, 0, 0, kBoardSize);
    if (view) {
        auto* at = static_cast<std::byte*>(view) + offset;
        if (in)
            std::memcpy(at, in, bytes);
        else
            std::memcpy(out, at, bytes);
        platform::UnmapViewOfFile(view);
    }
    // Released whether or not the view could be mapped, so a failed map does not keep others
    // waiting.
    platform::ReleaseSemaphore(m_semaphore.Get(), 1, nullptr);
    return view != nullptr;
}

bool Board::ReadAll(std::span<std::byte, kBoardSize> out) const {
    return Copy(0, out.size(), nullptr, out.data());
}

// Writing does not set the event; the writer calls Signal afterwards.
bool Board::Write(std::size_t offset, std::span<const std::byte> bytes) const {
    return Copy(offset, bytes.size(), bytes.data(), nullptr);
}

}  // namespace schemesvc
