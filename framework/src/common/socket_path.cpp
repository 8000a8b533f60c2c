/*
 * Builds the host's socket path by joining the current machine's run folder with the wire's socket
 * name.
 */
#include "socket_path.h"

#include "mirel/wire.h"
#include "platform/machine.h"

namespace mirel {

std::optional<std::filesystem::path> DefaultSocketPath(std::string* whyNot) {
    platform::Machine* machine = platform::Machine::Current(whyNot);
    if (!machine)
        return std::nullopt;
    return machine->RunFolder() / wire::kSocketName;
}

}  // namespace mirel
