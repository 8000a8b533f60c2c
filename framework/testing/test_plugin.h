// What the test plugin's SCRIPT request takes: the request to script, its status, and how many
// result bytes it writes (the bytes follow this record; a negative count writes nothing).
#pragma once

#include <cstdint>

struct ScriptParams {
    char name[32];
    std::int32_t status;
    std::int32_t writeLen;
};

inline constexpr char kTestPluginModuleId[] = "Mirel Test Plugin";
