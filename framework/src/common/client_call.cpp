/*
 * Sends one request frame on a connected socket and reads its response, and does the same for the
 * account and subscribe exchanges. Any failed write becomes HostGone. Expect turns the read status
 * and the answer's frame type into a CallStatus, with an optional message for the caller. Call
 * checks that the request fits before it writes anything, sends its head, parameters and initial
 * result bytes as one frame, and then checks the response head against the capacity asked for. An
 * Error frame at any step becomes Refused, with its code and text.
 */
#include "client_call.h"

#include <algorithm>
#include <cstring>

namespace mirel {

namespace {

// Reads the host's answer and checks that it is of the expected type.
CallStatus Expect(int fd, wire::FrameType type, Frame& frame, std::string* message) {
    // Closed, Broken and TimedOut all map to HostGone, which is the status on which MirelCore
    // resends once on a fresh connection after using a kept one.
    switch (ReadFrame(fd, frame)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Closed:
        case ReadStatus::Broken:
        case ReadStatus::TimedOut:
            if (message)
                *message = "the host ended the connection";
            return CallStatus::HostGone;
        case ReadStatus::Malformed:
        case ReadStatus::TooLarge:
            if (message)
                *message = "the host's answer is not a valid frame";
            return CallStatus::Malformed;
    }
    // The Error type is tested before the expected type, so an Error frame always gives Refused
    // and never Malformed.
    if (frame.type == wire::FrameType::Error) {
        if (message)
            *message = DescribeError(frame);
        return CallStatus::Refused;
    }
    if (frame.type != type) {
        if (message)
            *message = "the host answered with an unexpected frame";
        return CallStatus::Malformed;
    }
    return CallStatus::Ok;
}

}  // namespace

// A payload shorter than ErrorHead gives the generic text. Otherwise every byte after the head
// becomes the text, taken by length with no NUL needed.
std::string DescribeError(const Frame& frame) {
    wire::ErrorHead head{};
    if (frame.payload.size() < sizeof(head))
        return "the host refused the request";
    std::memcpy(&head, frame.payload.data(), sizeof(head));
    std::string text(reinterpret_cast<const char*>(frame.payload.data()) + sizeof(head),
                     frame.payload.size() - sizeof(head));
    return "refused by the host (code " + std::to_string(head.code) + "): " + text;
}

CallStatus Call(int fd, const RequestSpec& request, Reply& reply, std::string* message) {
    wire::RequestHead head{};
    // The name and module must be strictly shorter than their fields, so the zeroed head always
    // keeps at least one NUL after them.
    if (request.name.size() >= sizeof(head.name) || request.module.size() >= sizeof(head.module) ||
        request.params.size() > wire::kMaxParams || request.resultCapacity > wire::kMaxResult ||
        request.resultInit.size() > request.resultCapacity) {
        if (message)
            *message = "the request does not fit a frame";
        return CallStatus::BadInput;
    }
    // An empty view may have no data at all, which memcpy must not be given.
    std::copy(request.module.begin(), request.module.end(), head.module);
    // head was value-initialised, so the name bytes after the copied ones stay zero.
    std::copy(request.name.begin(), request.name.end(), head.name);
    head.paramsLen = static_cast<std::uint32_t>(request.params.size());
    head.resultCapacity = request.resultCapacity;
    head.resultInitLen = static_cast<std::uint32_t>(request.resultInit.size());
    if (!WriteFrame(fd, wire::FrameType::Request,
                    {Bytes(head), request.params, request.resultInit})) {
        if (message)
            *message = "the host ended the connection";
        return CallStatus::HostGone;
    }
    Frame frame;
    CallStatus status = Expect(fd, wire::FrameType::Response, frame, message);
    if (status != CallStatus::Ok)
        return status;
    wire::ResponseHead response{};
    if (frame.payload.size() < sizeof(response)) {
        if (message)
            *message = "the host's response is too short";
        return CallStatus::Malformed;
    }
    std::memcpy(&response, frame.payload.data(), sizeof(response));
    // The result may not exceed what was asked, and the payload must be exactly head plus result.
    // With capacity 4 and resultLen 4, the payload must be sizeof(ResponseHead) + 4 bytes, and
    // resultLen 5 is refused.
    if (response.resultLen > request.resultCapacity ||
        frame.payload.size() != sizeof(response) + response.resultLen) {
        if (message)
            *message = "the host's response does not match the request";
        return CallStatus::Malformed;
    }
    // reply is written only on Ok, so on any failure the caller's Reply keeps its previous
    // contents.
    reply.status = response.status;
    reply.lastError = response.lastError;
    reply.result.assign(frame.payload.begin() + sizeof(response), frame.payload.end());
    return CallStatus::Ok;
}

CallStatus AssumeAccount(int fd, std::string_view account, std::string* message) {
    // Both an empty name and one longer than kMaxAccountName are refused without writing.
    if (account.empty() || account.size() > wire::kMaxAccountName) {
        if (message)
            *message = "an account name has 1 to 255 bytes";
        return CallStatus::BadInput;
    }
    if (!WriteFrame(fd, wire::FrameType::AssumeAccount, {Bytes(account.data(), account.size())})) {
        if (message)
            *message = "the host ended the connection";
        return CallStatus::HostGone;
    }
    Frame frame;
    // The AccountAssumed frame's payload is read but not used.
    return Expect(fd, wire::FrameType::AccountAssumed, frame, message);
}

CallStatus Subscribe(int fd, std::string* message) {
    if (!WriteFrame(fd, wire::FrameType::Subscribe)) {
        if (message)
            *message = "the host ended the connection";
        return CallStatus::HostGone;
    }
    Frame frame;
    return Expect(fd, wire::FrameType::Subscribed, frame, message);
}

}  // namespace mirel
