// mirel-host: the service host. Loads the configured plugins, serves their requests on the
// machine's socket as the service account, and unloads them on SIGTERM or SIGINT.
//
//     mirel-host [--config FILE] [--allow-peer-account] [--max-connections N]
//                [--max-connections-per-user N] [--reserved-connections N]
//                [--frame-deadline MS] [--idle-limit MS]
//
// --allow-peer-account is for tests only and off by default: it lets a client that runs as the
// host's own uid name the account its requests are stamped with. Every other client is always
// stamped with the account that the machine maps to its uid. Every local user may connect; one
// user holds at most --max-connections-per-user of the connections, and a frame that is not
// complete --frame-deadline milliseconds after it began (or after the connection was made, for
// the first frame) ends its connection. The users together never take the last
// --reserved-connections of --max-connections: those are kept for the service account, root and
// the machine's administrators. A connection that stays silent --idle-limit milliseconds after a
// request is closed; watching and subscribed ones are kept.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "event_hub.h"
#include "host_config.h"
#include "mirel/plugin.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "plugin_module.h"
#include "server.h"
#include "socket_path.h"

namespace {

using mirel::host::EventHub;
using mirel::host::PluginModule;

// The plugins' callback has no context argument, so the hub it feeds is the process's one.
EventHub g_hub;

void OnPluginEvent(const char* moduleId, const char* eventName, const void* data, unsigned length) {
    g_hub.Publish(moduleId, eventName, data, length);
}

MirelHost g_hostRecord{sizeof(MirelHost), &OnPluginEvent};

struct Arguments {
    std::filesystem::path config;
    bool allowPeerAccount = false;
    std::size_t maxConnections = 256;
    std::size_t maxConnectionsPerUser = 64;
    std::size_t reservedConnections = 8;
    int frameDeadlineMs = 10000;
    int idleLimitMs = 60000;
};

// A number from lowest to highest; false with a message naming the option otherwise.
bool ParseNumber(const std::string& option, const char* text, long lowest, long highest,
                 long* value, std::string* error) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    if (*end || *value < lowest || *value > highest) {
        *error = option + " takes a number from " + std::to_string(lowest) + " to " +
                 std::to_string(highest);
        return false;
    }
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mirel-host: %s\n", message.c_str());
    return 1;
}

bool Parse(int argc, char** argv, Arguments& args, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            args.config = argv[++i];
        } else if (arg == "--allow-peer-account") {
            args.allowPeerAccount = true;
        } else if (arg == "--max-connections" && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(arg, argv[++i], 1, 4096, &value, error))
                return false;
            args.maxConnections = static_cast<std::size_t>(value);
        } else if (arg == "--max-connections-per-user" && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(arg, argv[++i], 1, 4096, &value, error))
                return false;
            args.maxConnectionsPerUser = static_cast<std::size_t>(value);
        } else if (arg == "--reserved-connections" && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(arg, argv[++i], 0, 4096, &value, error))
                return false;
            args.reservedConnections = static_cast<std::size_t>(value);
        } else if (arg == "--idle-limit" && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(arg, argv[++i], 100, 86400000, &value, error))
                return false;
            args.idleLimitMs = static_cast<int>(value);
        } else if (arg == "--frame-deadline" && i + 1 < argc) {
            long value = 0;
            if (!ParseNumber(arg, argv[++i], 100, 600000, &value, error))
                return false;
            args.frameDeadlineMs = static_cast<int>(value);
        } else {
            *error = "unknown argument " + arg +
                     "\nusage: mirel-host [--config FILE] [--allow-peer-account] "
                     "[--max-connections N] [--max-connections-per-user N] "
                     "[--reserved-connections N] [--frame-deadline MS] [--idle-limit MS]";
            return false;
        }
    }
    return true;
}

std::filesystem::path HostFolder() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

// Loads and initialises every configured plugin; one that fails is reported and left out.
std::vector<std::unique_ptr<PluginModule>> LoadPlugins(const mirel::host::HostConfig& config) {
    std::vector<std::unique_ptr<PluginModule>> plugins;
    auto hostFolder = HostFolder();
    for (const auto& name : config.plugins) {
        std::unique_ptr<PluginModule> plugin;
        std::string error;
        for (const auto& candidate :
             mirel::host::PluginCandidates(name, config.folder, hostFolder)) {
            std::error_code ec;
            if (candidate.has_parent_path() && !std::filesystem::exists(candidate, ec))
                continue;
            plugin = PluginModule::Load(candidate, &error);
            if (plugin)
                break;
        }
        if (!plugin) {
            std::fprintf(stderr, "mirel-host: cannot load plugin %s: %s\n", name.c_str(),
                         error.empty() ? "not found" : error.c_str());
            continue;
        }
        int status = 0;
        if (!plugin->Initialize(&g_hostRecord, &status)) {
            std::fprintf(stderr, "mirel-host: plugin %s failed to initialise (status %d)\n",
                         plugin->ModuleId().c_str(), status);
            continue;
        }
        std::fprintf(stderr, "mirel-host: loaded \"%s\" (%s) from %s\n", plugin->ModuleId().c_str(),
                     plugin->Description().c_str(), plugin->Path().c_str());
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

}  // namespace

int main(int argc, char** argv) {
    // Every thread, the plugins' included, inherits this mask, so the signals reach only the
    // signalfd below and shutdown runs in order on this thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A thread per connection would otherwise get a malloc arena of its own, each keeping the
    // pages of the most it ever held; a few shared arenas keep the host's memory near what its
    // connections use now.
    ::mallopt(M_ARENA_MAX, 2);

    Arguments args;
    std::string error;
    if (!Parse(argc, argv, args, &error)) {
        std::fprintf(stderr, "mirel-host: %s\n", error.c_str());
        return 2;
    }
    platform::Machine* machine = platform::Machine::Current(&error);
    if (!machine)
        return Fail(error);
    if (!platform::RunAsServiceAccount()) {
        return Fail("uid " + std::to_string(::getuid()) +
                    " is not this machine's service uid; the host runs as the service account");
    }
    // An older machine folder takes the service's ownership at the service's first start.
    if (!platform::SecureMachineFiles(&error))
        return Fail(error);

    // One host per machine: the lock lives as long as the process, also when it crashes.
    const auto lockPath = machine->RunFolder() / "mirel-host.lock";
    mirel::UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) {
        return Fail("machine folder " + machine->Folder().string() +
                    " cannot be written: " + lockPath.string() + ": " + std::strerror(errno));
    }
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        return Fail("another mirel-host already serves " + machine->Folder().string());
    }

    mirel::host::HostConfig config{{mirel::host::kDefaultPlugin}, machine->Folder()};
    std::filesystem::path configFile = args.config;
    std::error_code ec;
    if (configFile.empty() &&
        std::filesystem::exists(machine->Folder() / mirel::host::kConfigFileName, ec)) {
        configFile = machine->Folder() / mirel::host::kConfigFileName;
    }
    if (!configFile.empty()) {
        auto read = mirel::host::ReadHostConfig(configFile, &error);
        if (!read)
            return Fail(error);
        config = *read;
    }

    auto plugins = LoadPlugins(config);
    if (plugins.empty())
        return Fail("no plugin could be loaded");
    std::vector<PluginModule*> serving;
    for (const auto& plugin : plugins)
        serving.push_back(plugin.get());

    mirel::host::ServerOptions options;
    options.socketPath = machine->RunFolder() / mirel::wire::kSocketName;
    options.allowPeerAccount = args.allowPeerAccount;
    options.maxConnections = args.maxConnections;
    options.maxConnectionsPerUser = args.maxConnectionsPerUser;
    options.reservedConnections = args.reservedConnections;
    options.frameDeadlineMs = args.frameDeadlineMs;
    options.idleLimitMs = args.idleLimitMs;
    if (args.allowPeerAccount) {
        std::fprintf(stderr, "mirel-host: test option: peers of uid %u may name their account\n",
                     static_cast<unsigned>(::getuid()));
    }
    mirel::host::Server server(options, serving, g_hub);
    if (!server.Listen(&error))
        return Fail(error);
    mirel::UniqueFd stop(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (!stop)
        return Fail(std::string("signalfd: ") + std::strerror(errno));
    std::fprintf(stderr, "mirel-host: serving %s\n", options.socketPath.c_str());

    server.Serve(stop.Get());

    std::fprintf(stderr, "mirel-host: stopping\n");
    if (!server.Shutdown(std::chrono::seconds(10))) {
        // A plugin is still running a request: unloading it now would pull its code away.
        std::fprintf(stderr, "mirel-host: requests still running; exiting without unloading\n");
        std::fflush(stderr);
        ::_exit(1);
    }
    for (auto it = plugins.rbegin(); it != plugins.rend(); ++it)
        it->reset();
    std::fprintf(stderr, "mirel-host: stopped\n");
    return 0;
}
