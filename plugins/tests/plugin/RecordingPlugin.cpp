// The plugin library with the recording handlers in place of its own, for tests through the host.

#include "RecordingHandlers.h"

namespace {

__attribute__((constructor)) void InstallRecordingHandlers() {
    SetRequestHandlers(g_RecordingHandlers);
}

}  // namespace
