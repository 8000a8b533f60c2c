#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/debug.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform {

namespace {

std::mutex g_hookMutex;
// Shared, so that a hook that is replaced while another thread runs it stays alive until it
// returns.
std::shared_ptr<const DebugOutputHook> g_hook;

// Appends one record to the machine's sink with a single write: O_APPEND makes each write land
// whole at the end of the file, so the records of several processes never interleave.
void WriteToSink(std::wstring_view text) {
    Machine* machine = Machine::Current();
    if (!machine)
        return;
    std::string record = "[" + std::to_string(::getpid()) + "] " + ToUtf8(text);
    if (record.back() != '\n')
        record += '\n';
    auto path = machine->RunFolder() / "debugger.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // Every account's programs write here, whoever created the file.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0666) {
        ::fchmod(fd, 0666);
    }
    while (::write(fd, record.data(), record.size()) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (!text)
        return;
    std::wstring_view view(text);
    WriteToSink(view);
    std::shared_ptr<const DebugOutputHook> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        (*hook)(view);
}

void OutputDebugStringA(LPCSTR text) {
    if (!text)
        return;
    OutputDebugStringW(AnsiToWide(text).c_str());
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
    auto next = hook ? std::make_shared<const DebugOutputHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(g_hookMutex);
    auto previous = std::exchange(g_hook, std::move(next));
    return previous ? *previous : DebugOutputHook{};
}

}  // namespace platform
