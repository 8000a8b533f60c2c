// A raw client of the service's boards for tests: it writes any bytes, well-formed or not, and
// reads the answer back, taking each board's semaphore for every copy as real clients do.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board.h"
#include "platform/base.h"

namespace schemesvc::testing {

class BoardClient {
  public:
    // Opens both boards; Opened() tells whether that worked and LastError() why not.
    BoardClient();
    bool Opened() const { return m_requests && m_answers; }
    platform::DWORD LastError() const { return m_error; }

    // Puts the bytes on the request board at offset 0, clears the answer board's event, sets the
    // request board's event and waits up to timeoutMs for the answer header.
    std::optional<BoardHeader> Send(std::span<const std::byte> request,
                                    platform::DWORD timeoutMs = 5000);
    // A well-formed request: the header and the payload in UTF-16 with its terminator.
    std::optional<BoardHeader> SendCommand(std::uint32_t command, std::uint32_t value,
                                           const std::wstring& payload);

  private:
    platform::DWORD m_error = 0;
    std::optional<Board> m_answers;
    std::optional<Board> m_requests;
};

// The bytes of a request: the header followed by the UTF-16 payload and its terminator.
std::vector<std::byte> RequestBytes(std::uint32_t command, std::uint32_t value,
                                    const std::wstring& payload);

}  // namespace schemesvc::testing
