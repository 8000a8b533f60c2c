// mirel: calls any request of the service host from a terminal, and prints events.
//
//     mirel [--as ACCOUNT] [--module ID] REQUEST [FIELD=VALUE | --FIELD VALUE]...
//           [--capacity N] [--raw HEX]
//     mirel watch [--count N]
//     mirel list
//
// Parameters are the fields of the request's record (mirel list shows them, those the request
// needs first); each field the request reads must be given, the others are sent as 0. The result
// is printed as field=value lines after the status. --raw sends the given bytes as the parameters
// instead, also for a name mirel does not know; --capacity asks for another result capacity, --as
// names the account (only a host started with its test option accepts it). Exit codes: 0 success,
// 1 another status, 2 bad usage (nothing was sent), 3 the host could not be reached or refused the
// frame, 4 success with a value that means failure (applying a scheme that does not exist answers
// -1).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_call.h"
#include "mirel/plugin.h"
#include "request_catalog.h"
#include "socket_path.h"

namespace {

using namespace mirel;
using namespace mirel::cli;

// Returned from main as the process exit code; success has no constant and is returned as a
// literal 0.
constexpr int kExitFailedStatus = 1;
constexpr int kExitUsage = 2;
constexpr int kExitHost = 3;
constexpr int kExitFailedValue = 4;
// Result capacity for a request name that is not in the catalogue, unless --capacity overrides it.
constexpr std::uint32_t kUnknownCapacity = 256;

// Prints the optional message and then the synopsis to stderr, and returns the usage exit code so
// callers can write return Usage(...). An empty message prints only the synopsis, as --help does.
int Usage(const std::string& message) {
    if (!message.empty())
        std::fprintf(stderr, "mirel: %s\n", message.c_str());
    std::fprintf(
        stderr,
        "usage: mirel [--as ACCOUNT] [--module ID] REQUEST [FIELD=VALUE | --FIELD VALUE]... "
        "[--capacity N] [--raw HEX]\n"
        "       mirel watch [--count N]\n"
        "       mirel list\n");
    return kExitUsage;
}

// Maps the status numbers from mirel/plugin.h to their macro names for the status= line; any other
// value prints as unknown status, with the number still shown beside it by the caller.
const char* StatusName(int status) {
    switch (status) {
        case MIREL_OPERATION_SUCCESS:
            return "MIREL_OPERATION_SUCCESS";
        case MIREL_OPERATION_NOT_SUPPORTED:
            return "MIREL_OPERATION_NOT_SUPPORTED";
        case MIREL_REQUEST_UNKNOWN:
            return "MIREL_REQUEST_UNKNOWN";
        case MIREL_OPERATION_FAIL:
            return "MIREL_OPERATION_FAIL";
        default:
            return "unknown status";
    }
}

// Two lowercase hex digits per byte, high nibble first, with no separators; for example the bytes
// 0x0A 0xFF give "0aff", and an empty span gives an empty string.
std::string Hex(std::span<const std::byte> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::byte b : bytes) {
        out += kDigits[std::to_integer<int>(b) >> 4];
        out += kDigits[std::to_integer<int>(b) & 15];
    }
    return out;
}

// Parses pairs of hex digits of either case into out. An odd length fails before out is touched,
// while a bad digit fails after out has been cleared and partly filled. Empty text succeeds with
// an empty out, which --raw then sends as zero parameter bytes.
bool FromHex(std::string_view text, std::vector<std::byte>& out) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<std::byte>(high * 16 + low));
    }
    return true;
}

// Connects to the host, naming the account when asked. Prints why not on failure.
UniqueFd Connect(const std::string& account) {
    std::string why;
    // The socket path can fail to resolve, and why then holds the reason that is printed.
    auto path = DefaultSocketPath(&why);
    if (!path) {
        std::fprintf(stderr, "mirel: %s\n", why.c_str());
        return UniqueFd();
    }
    int error = 0;
    UniqueFd fd = ConnectUnix(*path, &error);
    if (!fd) {
        std::fprintf(stderr, "mirel: the service host is not running (cannot connect to %s: %s)\n",
                     path->c_str(), std::strerror(error));
        return fd;
    }
    // The account is assumed on the fresh connection before anything else is sent, so it covers
    // the request or subscription that follows. A refusal returns an empty fd, which callers treat
    // like an unreachable host.
    if (!account.empty()) {
        if (AssumeAccount(fd.Get(), account, &why) != CallStatus::Ok) {
            std::fprintf(stderr, "mirel: --as %s: %s\n", account.c_str(), why.c_str());
            return UniqueFd();
        }
    }
    return fd;
}

// Reads a native-endian 32-bit integer only when the result is exactly 4 bytes; any other size
// gives no value, so callers fall back to hex or, for the exit code, to 0.
std::optional<std::int32_t> IntResult(std::span<const std::byte> bytes) {
    if (bytes.size() != 4)
        return std::nullopt;
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

// A result whose size differs from the record layout is shown as raw hex instead of being decoded,
// since the field offsets would not line up with the bytes.
void PrintRecord(const Record& record, std::span<const std::byte> bytes) {
    if (bytes.size() != record.size) {
        std::printf("bytes=%s\n", Hex(bytes).c_str());
        return;
    }
    for (const auto& field : record.fields) {
        std::printf("%.*s=%s\n", static_cast<int>(field.name.size()), field.name.data(),
                    FieldText(field, bytes).c_str());
    }
}

// Chooses the printout from the catalogue's result kind. An unknown request or a kind of None
// prints hex, and an empty result prints nothing at all.
void PrintResult(const RequestInfo* info, std::span<const std::byte> bytes) {
    if (bytes.empty())
        return;
    if (!info) {
        std::printf("bytes=%s\n", Hex(bytes).c_str());
        return;
    }
    switch (info->result) {
        case ResultKind::Int:
            if (auto value = IntResult(bytes)) {
                std::printf("value=%d\n", *value);
            } else {
                std::printf("bytes=%s\n", Hex(bytes).c_str());
            }
            break;
        case ResultKind::Text: {
            const char* text = reinterpret_cast<const char*>(bytes.data());
            // The text stops at the first NUL but is never read past the result's length, so an
            // unterminated buffer prints up to its end.
            std::printf("text=%.*s\n", static_cast<int>(::strnlen(text, bytes.size())), text);
            break;
        }
        case ResultKind::Record:
            PrintRecord(*info->resultRecord, bytes);
            break;
        case ResultKind::None:
            std::printf("bytes=%s\n", Hex(bytes).c_str());
            break;
    }
}

// Prints one usage line per catalogue request, in catalogue order, with the needed fields first
// and the optional ones in brackets.
int List() {
    for (const auto& request : Requests())
        std::printf("%s\n", RequestUsage(request).c_str());
    return 0;
}

// Without --count, count stays -1 and the loop runs until the host stops sending. A --count value
// that does not parse reads as 0, so the watch ends right after subscribing. Any other argument,
// including a trailing --count with no value, is a usage error.
int Watch(const std::string& account, const std::vector<std::string_view>& args) {
    long count = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size()) {
            count = std::strtol(std::string(args[++i]).c_str(), nullptr, 10);
        } else {
            return Usage("watch takes only --count N");
        }
    }
    UniqueFd fd = Connect(account);
    if (!fd)
        return kExitHost;
    std::string why;
    if (Subscribe(fd.Get(), &why) != CallStatus::Ok) {
        std::fprintf(stderr, "mirel: %s\n", why.c_str());
        return kExitHost;
    }
    // Flushed before the first event so that a reader on a pipe knows the subscription is in
    // place.
    std::printf("watching\n");
    std::fflush(stdout);
    for (long seen = 0; count < 0 || seen < count; ++seen) {
        Frame frame;
        // Anything other than a complete event frame ends the watch with the host exit code,
        // whether it is a read error, a closed socket, another frame type or a payload shorter
        // than the head.
        if (ReadFrame(fd.Get(), frame) != ReadStatus::Ok || frame.type != wire::FrameType::Event ||
            frame.payload.size() < sizeof(wire::EventHead)) {
            std::fprintf(stderr, "mirel: the service host went away\n");
            return kExitHost;
        }
        wire::EventHead head{};
        std::memcpy(&head, frame.payload.data(), sizeof(head));
        std::span<const std::byte> data(frame.payload.data() + sizeof(head),
                                        frame.payload.size() - sizeof(head));
        std::string value;
        // A 4-byte payload is shown as a signed integer; any other size, including empty, is shown
        // as bytes=HEX.
        if (data.size() == 4) {
            std::int32_t number = 0;
            std::memcpy(&number, data.data(), 4);
            value = std::to_string(number);
        } else {
            value = "bytes=" + Hex(data);
        }
        // The name and module arrays may lack a terminator, so strnlen bounds each print by the
        // array size.
        std::printf("%.*s %s [%.*s]\n", static_cast<int>(::strnlen(head.name, sizeof(head.name))),
                    head.name, value.c_str(),
                    static_cast<int>(::strnlen(head.module, sizeof(head.module))), head.module);
        std::fflush(stdout);
    }
    return 0;
}

// Names the request's usage after a message about its fields.
int RequestError(const RequestInfo& info, const std::string& message) {
    std::fprintf(stderr, "mirel: %s\nusage: mirel %s\n", message.c_str(),
                 RequestUsage(info).c_str());
    return kExitUsage;
}

// Appends up to three close catalogue names from NearestRequests; when none is close enough, only
// the plain message and the hint are printed.
int NoSuchRequest(std::string_view name) {
    std::string message = "no such request " + std::string(name);
    const std::vector<std::string_view> nearest = NearestRequests(name);
    for (std::size_t i = 0; i < nearest.size(); ++i)
        message += (i == 0 ? "; nearest: " : ", ") + std::string(nearest[i]);
    std::fprintf(stderr, "mirel: %s (mirel list shows every request; --raw HEX sends any name)\n",
                 message.c_str());
    return kExitUsage;
}

int Request(const std::string& account, const std::string& module, std::string_view name,
            const std::vector<std::string_view>& args) {
    // The name must leave room in wire::kNameSize for a terminating byte.
    if (name.size() >= wire::kNameSize)
        return Usage("a request name has at most 31 characters");
    const RequestInfo* info = FindRequest(name);
    // The parameter buffer starts zeroed at the record's size, so fields that are not given stay
    // 0. Requests without a parameter record, and unknown names, start with no bytes.
    std::vector<std::byte> params(info && info->params ? info->params->size : 0);
    std::uint32_t capacity = info ? info->capacity : kUnknownCapacity;
    bool raw = false;
    std::vector<const Field*> given;
    std::string error;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view field, value;
        // --capacity and --raw may appear anywhere among the fields. Either flag given last
        // without a value falls through to the field handling below and is reported as an
        // unexpected argument.
        if (arg == "--capacity" && i + 1 < args.size()) {
            // A value that is not a number parses as 0, which asks for no result bytes.
            long number = std::strtol(std::string(args[++i]).c_str(), nullptr, 10);
            if (number < 0 || number > static_cast<long>(wire::kMaxResult)) {
                return Usage("--capacity takes 0 to " + std::to_string(wire::kMaxResult));
            }
            capacity = static_cast<std::uint32_t>(number);
            continue;
        }
        // --raw is refused once a field has been set, and a field after --raw is refused further
        // down, so the two never mix. A second --raw replaces the bytes of the first.
        if (arg == "--raw" && i + 1 < args.size()) {
            if (!given.empty())
                return Usage("--raw replaces the fields; give one or the other");
            if (!FromHex(args[++i], params))
                return Usage("--raw takes hexadecimal bytes");
            raw = true;
            continue;
        }
        // A --FIELD form always takes the next argument as its value, so --name=x followed by
        // another argument looks up a field literally called name=x.
        if (arg.starts_with("--") && i + 1 < args.size()) {
            field = arg.substr(2);
            value = args[++i];
        } else if (auto eq = arg.find('='); eq != std::string_view::npos) {
            field = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (info) {
            return RequestError(*info, "unexpected argument " + std::string(arg));
        } else {
            return Usage("unexpected argument " + std::string(arg));
        }
        // Checked per field so that any field after --raw fails. Unknown names are rejected only
        // once a field is actually given, because --raw alone may send them.
        if (raw)
            return Usage("--raw replaces the fields; give one or the other");
        if (!info)
            return NoSuchRequest(name);
        const Field* target = info->params ? FindField(*info->params, field) : nullptr;
        if (!target) {
            return RequestError(*info,
                                std::string(name) + " has no parameter " + std::string(field));
        }
        // Duplicates are caught by field identity, so a name and its alias given together also
        // count as twice.
        if (std::find(given.begin(), given.end(), target) != given.end())
            return RequestError(*info, std::string(target->name) + " is given twice");
        if (!SetField(*target, value, params, &error))
            return RequestError(*info, error);
        given.push_back(target);
    }
    // A field left out would travel as 0 and, say, apply scheme 0 or switch a radio off: only
    // --raw sends what the catalogue does not vouch for.
    if (!raw) {
        if (!info)
            return NoSuchRequest(name);
        for (const Field* needed : NeededFields(*info)) {
            if (std::find(given.begin(), given.end(), needed) == given.end()) {
                return RequestError(*info,
                                    std::string(name) + " needs " + std::string(needed->name));
            }
        }
    }

    // Integer results start as -1, so a result the plugin did not write reads as no value.
    std::vector<std::byte> init(capacity);
    if (info && info->result == ResultKind::Int)
        std::memset(init.data(), 0xFF, init.size());
    UniqueFd fd = Connect(account);
    if (!fd)
        return kExitHost;
    RequestSpec request{.module = module,
                        .name = name,
                        .params = params,
                        .resultCapacity = capacity,
                        .resultInit = init};
    Reply reply;
    CallStatus status = Call(fd.Get(), request, reply, &error);
    if (status != CallStatus::Ok) {
        std::fprintf(stderr, "mirel: %s\n", error.c_str());
        // A BadInput call status exits with the usage code; every other call failure uses the host
        // code.
        return status == CallStatus::BadInput ? kExitUsage : kExitHost;
    }
    std::printf("status=%d %s\n", reply.status, StatusName(reply.status));
    // lastError is printed only when it is nonzero.
    if (reply.lastError)
        std::printf("lastError=%u\n", reply.lastError);
    PrintResult(info, reply.result);
    if (reply.status != MIREL_OPERATION_SUCCESS)
        return kExitFailedStatus;
    // Only requests marked negativeFails turn a negative integer result into exit 4. A result that
    // is not 4 bytes counts as 0 and so as success; for example DELETE_SCHEME answering -1 with a
    // success status exits 4.
    return info && info->negativeFails && IntResult(reply.result).value_or(0) < 0 ? kExitFailedValue
                                                                                  : 0;
}

}  // namespace

// --as and --module are read only before the command word. The first other argument becomes the
// command, and everything after it goes to the command unchanged, so in mirel APPLY_SCHEME --as X
// the --as is taken as a field name and rejected.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string account, module;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--as" && i + 1 < args.size()) {
            account = args[++i];
        } else if (args[i] == "--module" && i + 1 < args.size()) {
            module = args[++i];
        } else if (args[i] == "--help" || args[i] == "-h") {
            // --help prints the synopsis and exits 0, unlike a usage error.
            Usage("");
            return 0;
        } else {
            break;
        }
    }
    if (i == args.size())
        return Usage("no request given");
    std::string_view command = args[i];
    std::vector<std::string_view> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       args.end());
    if (command == "list")
        return List();
    if (command == "watch")
        return Watch(account, rest);
    return Request(account, module, command, rest);
}
