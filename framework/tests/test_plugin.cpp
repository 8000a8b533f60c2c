// A small plugin for the host's tests. Its requests exercise what the host must cope with:
//   ECHO        result = params (as much as fits), resultLen = bytes written
//   WHOAMI      result = userID with its NUL
//   SLEEP       params: int milliseconds; counts itself in INFLIGHT while it sleeps
//   INFLIGHT    result: int, the SLEEP requests running now
//   EVENT       params: int value, then the event name; sends it through the host's callback
//   LASTERROR   params: int; sets it as the thread's last error and answers 6
//   STATUS      params: int; answers it as the status
//   OVERCLAIM   claims capacity + 1000 result bytes without writing them
//   SCRIBBLE    writes 1036 bytes of 0xAB whatever the capacity, claims the capacity
//   SCRIPT      params: ScriptParams; from now on the named request answers the given status and
//               result (writeLen < 0 writes nothing) and keeps its parameters for PARAMS
//   PARAMS      params: a request name (32 bytes); result = the parameters it last received
// Any other name answers 5 and leaves the result alone. MX_Uninitialize appends "uninitialized" to
// the file named by MIREL_TEST_PLUGIN_LOG; MIREL_TEST_PLUGIN_FAIL=1 makes MX_Initialize fail.

#include "test_plugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mirel/plugin.h"
#include "platform/base.h"

namespace {

MirelHost* g_host = nullptr;
std::atomic<int> g_inFlight{0};
constexpr char kModuleId[] = "Mirel Test Plugin";

std::int32_t IntParam(const MirelRequest* request) {
    std::int32_t value = 0;
    if (request->paramsLen >= 4)
        std::memcpy(&value, request->params, 4);
    return value;
}

void PutInt(MirelRequest* request, std::int32_t value) {
    if (*request->resultLen < 4)
        return;
    std::memcpy(request->result, &value, 4);
    *request->resultLen = 4;
}

struct Script {
    std::int32_t status = 0;
    std::int32_t writeLen = -1;
    std::vector<char> result;
    std::vector<char> lastParams;
};
std::mutex g_scriptMutex;
std::map<std::string, Script> g_scripts;

std::string NameOf(const char* field) {
    return std::string(field, ::strnlen(field, 32));
}

bool Scripted(MirelRequest* request, int* status) {
    std::lock_guard lock(g_scriptMutex);
    auto it = g_scripts.find(NameOf(request->name));
    if (it == g_scripts.end())
        return false;
    Script& script = it->second;
    const char* params = static_cast<const char*>(request->params);
    script.lastParams.assign(params, params + request->paramsLen);
    if (script.writeLen >= 0) {
        std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(script.writeLen),
                                                  *request->resultLen);
        // An empty result has no data at all, which memcpy must not be given.
        std::copy_n(script.result.begin(), n, static_cast<char*>(request->result));
        *request->resultLen = static_cast<std::uint32_t>(script.writeLen);
    }
    *status = script.status;
    return true;
}

bool Is(const MirelRequest* request, const char* name) {
    return std::strncmp(request->name, name, sizeof(request->name)) == 0;
}

}  // namespace

extern "C" {

// The five exports that the host looks up by name.
const char* MX_GetModuleId(void);
const char* MX_GetDescription(void);
int MX_Initialize(MirelHost* host);
int MX_Uninitialize(void);
int MX_HandleRequest(MirelRequest* request);

const char* MX_GetModuleId(void) {
    return kModuleId;
}
const char* MX_GetDescription(void) {
    return "Plugin for the host's tests";
}

int MX_Initialize(MirelHost* host) {
    const char* fail = std::getenv("MIREL_TEST_PLUGIN_FAIL");
    if (fail && std::strcmp(fail, "1") == 0)
        return MIREL_OPERATION_FAIL;
    g_host = host;
    return MIREL_OPERATION_SUCCESS;
}

int MX_Uninitialize(void) {
    if (const char* log = std::getenv("MIREL_TEST_PLUGIN_LOG")) {
        if (FILE* out = std::fopen(log, "a")) {
            std::fputs("uninitialized\n", out);
            std::fclose(out);
        }
    }
    return MIREL_OPERATION_SUCCESS;
}

int MX_HandleRequest(MirelRequest* request) {
    if (Is(request, "SCRIPT") && request->paramsLen >= sizeof(ScriptParams)) {
        ScriptParams params;
        std::memcpy(&params, request->params, sizeof(params));
        std::lock_guard lock(g_scriptMutex);
        Script& script = g_scripts[NameOf(params.name)];
        script.status = params.status;
        script.writeLen = params.writeLen;
        const char* bytes = static_cast<const char*>(request->params) + sizeof(params);
        script.result.assign(bytes, bytes + (request->paramsLen - sizeof(params)));
        script.result.resize(std::max<std::size_t>(
            script.result.size(), static_cast<std::size_t>(std::max(0, params.writeLen))));
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "PARAMS") && request->paramsLen >= 32) {
        std::lock_guard lock(g_scriptMutex);
        auto it = g_scripts.find(NameOf(static_cast<const char*>(request->params)));
        if (it == g_scripts.end())
            return MIREL_OPERATION_FAIL;
        std::uint32_t n = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(it->second.lastParams.size()), *request->resultLen);
        std::copy_n(it->second.lastParams.begin(), n, static_cast<char*>(request->result));
        *request->resultLen = n;
        return MIREL_OPERATION_SUCCESS;
    }
    int scriptedStatus = 0;
    if (Scripted(request, &scriptedStatus))
        return scriptedStatus;
    if (Is(request, "ECHO")) {
        std::uint32_t n = std::min(request->paramsLen, *request->resultLen);
        std::memcpy(request->result, request->params, n);
        *request->resultLen = n;
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "WHOAMI")) {
        std::uint32_t n = static_cast<std::uint32_t>(std::strlen(request->userID)) + 1;
        if (n > *request->resultLen)
            return MIREL_OPERATION_FAIL;
        std::memcpy(request->result, request->userID, n);
        *request->resultLen = n;
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "SLEEP")) {
        ++g_inFlight;
        std::this_thread::sleep_for(std::chrono::milliseconds(IntParam(request)));
        --g_inFlight;
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "INFLIGHT")) {
        PutInt(request, g_inFlight.load());
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "EVENT")) {
        std::int32_t value = IntParam(request);
        char name[128] = {};
        if (request->paramsLen > 4) {
            std::memcpy(name, static_cast<const char*>(request->params) + 4,
                        std::min<std::size_t>(request->paramsLen - 4, sizeof(name) - 1));
        }
        g_host->eventCallback(kModuleId, name, &value, sizeof(value));
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "LASTERROR")) {
        platform::SetLastError(static_cast<platform::DWORD>(IntParam(request)));
        return MIREL_OPERATION_FAIL;
    }
    if (Is(request, "STATUS"))
        return IntParam(request);
    if (Is(request, "OVERCLAIM")) {
        *request->resultLen += 1000;
        return MIREL_OPERATION_SUCCESS;
    }
    if (Is(request, "SCRIBBLE")) {
        std::memset(request->result, 0xAB, 1036);
        return MIREL_OPERATION_SUCCESS;
    }
    return MIREL_REQUEST_UNKNOWN;
}

}  // extern "C"
