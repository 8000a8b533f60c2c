// The request handlers under libFuzzer: every input becomes one request for the plugin's entry
// point on a throw-away machine (XP, or Vista with PAVREL_HANDLERS_FUZZ_WINDOWS=vista). Built by
// plugins/tests/handlers/fuzz with clang; see there.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HandlersFuzzInput.h"

namespace {

platform::WindowsVersion FuzzedWindows() {
    const char* szWindows = std::getenv("PAVREL_HANDLERS_FUZZ_WINDOWS");
    return szWindows != nullptr && std::strcmp(szWindows, "vista") == 0
               ? platform::WindowsVersion::Vista
               : platform::WindowsVersion::Xp;
}

handlers_fuzz::CFuzzStage& Stage() {
    // No scheme service: a child process would outlive a crash of the fuzzer.
    static handlers_fuzz::CFuzzStage s_Stage(FuzzedWindows(), false);
    if (!s_Stage.Ready()) {
        std::fprintf(stderr, "no stage: %s\n", s_Stage.Error().c_str());
        std::abort();
    }
    return s_Stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    handlers_fuzz::CFuzzStage& stage = Stage();
    std::string why;
    if (!stage.Run(pData, nSize, &why)) {
        std::fprintf(stderr, "%s\n  %s\n", why.c_str(), stage.LastRequest().c_str());
        std::abort();
    }
    return 0;
}
