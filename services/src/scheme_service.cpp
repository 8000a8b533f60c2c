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
    // A request left on boards taken over from an earlier server was answered as a failure when
    // its time ran out; carrying it out now would be news to nobody.
    requests->ResetSignal();
    return SchemeService(std::move(*answers), std::move(*requests));
}

bool SchemeService::ServeOne(platform::DWORD timeoutMs, std::string* report,
                             platform::HANDLE stop) {
    if (!m_requests.WaitForData(timeoutMs, stop))
        return false;
    m_requests.ResetSignal();

    Answer answer;
    std::uint32_t tag = 0;
    std::array<std::byte, kBoardSize> board{};
    if (!m_requests.ReadAll(board)) {
        *report = "cannot read the request board";
    } else {
        std::string why;
        if (auto request = ParseRequest(board, &why)) {
            tag = request->tag;
            answer = Execute(*request, report);
        } else {
            *report = "malformed request: " + why;
            answer.value = static_cast<std::uint32_t>(platform::E_INVALIDARG);
        }
    }
    const BoardHeader header{answer.code, answer.value, tag};
    if (!m_answers.Write(0, std::as_bytes(std::span(&header, 1)))) {
        *report += "; cannot write the answer";
        return true;
    }
    m_answers.Signal();
    return true;
}

}  // namespace schemesvc
