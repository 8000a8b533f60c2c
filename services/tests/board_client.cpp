/*
 * Builds request bytes in the board layout and drives one request and answer over the two boards.
 * RequestBytes lays out the header and the UTF-16 payload, and Send writes them, signals the
 * service and copies back the answer header.
 */
#include "board_client.h"

#include <array>
#include <cstring>

#include "platform/text.h"

namespace schemesvc::testing {

std::vector<std::byte> RequestBytes(std::uint32_t command, std::uint32_t value,
                                    const std::wstring& payload) {
    std::u16string text = platform::ToUtf16(payload);
    // The count is in bytes of UTF-16 units, terminator included: L"C:\\cfg" is 6 units, so
    // payloadBytes is 2 * 7 = 14.
    const BoardHeader header{command, value, static_cast<std::uint32_t>(2 * (text.size() + 1))};
    std::vector<std::byte> bytes(sizeof(header) + header.payloadBytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), text.c_str(), header.payloadBytes);
    return bytes;
}

BoardClient::BoardClient()
    : m_answers(Board::Open(kAnswerBoard, &m_error)),
      m_requests(m_answers ? Board::Open(kRequestBoard, &m_error) : std::nullopt) {}

std::optional<BoardHeader> BoardClient::Send(std::span<const std::byte> request,
                                             platform::DWORD timeoutMs) {
    if (!Opened() || !m_requests->Write(0, request))
        return std::nullopt;
    // Clearing the answer event before signalling the request keeps a signal left from an earlier
    // answer from ending the wait early.
    m_answers->ResetSignal();
    m_requests->Signal();
    if (!m_answers->WaitForData(timeoutMs))
        return std::nullopt;
    std::array<std::byte, kBoardSize> board{};
    if (!m_answers->ReadAll(board))
        return std::nullopt;
    BoardHeader answer;
    std::memcpy(&answer, board.data(), sizeof(answer));
    return answer;
}

std::optional<BoardHeader> BoardClient::SendCommand(std::uint32_t command, std::uint32_t value,
                                                    const std::wstring& payload) {
    return Send(RequestBytes(command, value, payload));
}

}  // namespace schemesvc::testing
