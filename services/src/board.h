// The service's side of an inter-process board: it creates the board's event, page-file mapping
// and semaphore and copies in and out of the board under the semaphore, as its clients do.
//
// A board "X" with index 0 is the objects "Global\IPB_EventX0", "Global\IPB_MapX0" and
// "Global\IPB_SemaphoreX0", and the mutex "Global\IPB_ServerX0" that the serving process owns
// for as long as it serves. The semaphore's count is 1 while the board is free; whoever copies
// takes it for the copy. The event is manual-reset and says that data is on the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "object_handle.h"
#include "platform/base.h"

namespace schemesvc {

inline constexpr std::size_t kBoardSize = 1024;
inline constexpr wchar_t kRequestBoard[] = L"PAVLIB_IPB_PARA";
inline constexpr wchar_t kAnswerBoard[] = L"PAVLIB_IPB_RSLT";

// The 12-byte header at the start of both boards, little-endian as the host is.
struct BoardHeader {
    std::uint32_t code = 0;
    std::uint32_t value = 0;
    std::uint32_t payloadBytes = 0;
};
static_assert(sizeof(BoardHeader) == 12);
inline constexpr std::size_t kPayloadOffset = sizeof(BoardHeader);

class Board {
  public:
    // Creates board `name` (index 0, kBoardSize bytes) so that the service account and this
    // process's account may open it. Fails, with a reason, when another live process serves the
    // board. Objects that outlived an earlier server (clients keep their boards open) are taken
    // over as they are, so a restarted service serves the clients that still hold them.
    static std::optional<Board> Create(const std::wstring& name, std::string* error);
    // Opens an existing board with full access, as a client does; none, with the system error,
    // when one of its objects is missing or the process may not open it.
    static std::optional<Board> Open(const std::wstring& name, platform::DWORD* error);

    // Whether the event is signalled within timeoutMs; with stop, also false as soon as that
    // event is signalled.
    bool WaitForData(platform::DWORD timeoutMs, platform::HANDLE stop = nullptr) const;
    bool ResetSignal() const;
    bool Signal() const;

    // Copies the whole board out, or bytes in at offset, under the board's semaphore; false when
    // the board stays taken for a second, or the range lies outside the board.
    bool ReadAll(std::span<std::byte, kBoardSize> out) const;
    bool Write(std::size_t offset, std::span<const std::byte> bytes) const;

    const std::wstring& Name() const { return m_name; }

  private:
    Board() = default;
    // Copies into the board from `in`, or, when it is null, out of the board into `out`.
    bool Copy(std::size_t offset, std::size_t bytes, const std::byte* in, std::byte* out) const;

    // Owns the server mutex from Create on, and releases it when the board goes.
    class ServerLock {
      public:
        ServerLock() = default;
        explicit ServerLock(ObjectHandle mutex) : m_mutex(std::move(mutex)) {}
        ServerLock(ServerLock&&) noexcept = default;
        ServerLock& operator=(ServerLock&& other) noexcept {
            Release();
            m_mutex = std::move(other.m_mutex);
            return *this;
        }
        ~ServerLock() { Release(); }

      private:
        void Release();
        ObjectHandle m_mutex;
    };

    std::wstring m_name;
    ServerLock m_server;
    ObjectHandle m_event;
    ObjectHandle m_mapping;
    ObjectHandle m_semaphore;
};

// The Windows name of one of a board's objects: kind "IPB_Event", "IPB_Map" or "IPB_Semaphore".
std::wstring BoardObjectName(const wchar_t* kind, const std::wstring& board);

}  // namespace schemesvc
