// Request handlers for tests: each answers which handler ran, with which code, and (the scheme
// handler, which resolves its caller first) the caller's user table entry.
#pragma once

#include <cstdint>

#include "PluginHelper.h"
#include "RequestHandlers.h"

enum RECORDING_HANDLER { HANDLER_PWR_SCHEME = 1, HANDLER_DEVICE, HANDLER_CONFIG, HANDLER_PAVRA };

struct RECORDED_CALL {
    std::int32_t nHandler;
    std::int32_t nCode;
    std::int32_t nUserIndex;  // GetUserInfoIndex of the caller; -2 for handlers that do not resolve
    char szSid[100];          // the entry's SID string, narrow
};

// SET_CPU_SPEED also sends "CPU_SPEED_CHANGED" with RECORDED_CPU_SPEED from the request's thread.
#define RECORDED_CPU_SPEED 77

extern const REQUEST_HANDLERS g_RecordingHandlers;
