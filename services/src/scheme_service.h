// The scheme service: it owns both boards and answers each request that a client puts on the
// request board.
//
// A client writes the header and payload on the request board, resets the answer board's event
// and sets the request board's event; the service resets that event, reads the request, writes
// its answer header on the answer board and sets the answer board's event. The answer's third word
// carries back the tag that the client put after the request's payload.
#pragma once

#include <optional>
#include <string>

#include "board.h"
#include "platform/base.h"

namespace schemesvc {

class SchemeService {
  public:
    // Creates the answer board and then the request board, so that a client that finds the
    // request board finds both. None, with the reason, when a board cannot be created.
    static std::optional<SchemeService> Open(std::string* error);

    // Waits up to timeoutMs (or until stop, when given, is signalled) for a request and answers
    // it; false when none came. `report` receives a line on what was done.
    bool ServeOne(platform::DWORD timeoutMs, std::string* report, platform::HANDLE stop = nullptr);

  private:
    SchemeService(Board answers, Board requests)
        : m_answers(std::move(answers)), m_requests(std::move(requests)) {}

    Board m_answers;
    Board m_requests;
};

}  // namespace schemesvc
