#include "scheme_service.h"

#include <array>
#include <cstddef>
#include <span>

#include "commands.h"
#include "request.h"

namespace schemesvc {

std::optional<SchemeService> SchemeService::Open(std::string* error) {
    auto answers = Board::Create(kAnswerBoard, error);
    if (!answers)
        return std::nullopt;
    auto requests = Board::Create(kRequestBoard, error);
    if (!requests)
        return std::nullopt;
    return SchemeService(std::move(*answers), std::move(*requests));
}

bool SchemeService::ServeOne(platform::DWORD timeoutMs, std::string* report,
                             platform::HANDLE stop) {
    if (!m_requests.WaitForData(timeoutMs, stop))
        return false;
    m_requests.ResetSignal();

    Answer answer;
    std::array<std::byte, kBoardSize> board{};
    if (!m_requests.ReadAll(board)) {
        *report = "cannot read the request board";
    } else {
        std::string why;
        if (auto request = ParseRequest(board, &why)) {
            answer = Execute(*request, report);
        } else {
            *report = "malformed request: " + why;
            answer.value = static_cast<std::uint32_t>(platform::E_INVALIDARG);
        }
    }
    const BoardHeader header{answer.code, answer.value, 0};
    if (!m_answers.Write(0, std::as_bytes(std::span(&header, 1)))) {
        *report += "; cannot write the answer";
        return true;
    }
    m_answers.Signal();
    return true;
}

}  // namespace schemesvc
