// The interface between the service host and the plugins it loads.
//
// A plugin is a shared library exporting five C functions (MX_GetModuleId, MX_GetDescription,
// MX_Initialize, MX_Uninitialize, MX_HandleRequest). The host hands it one MirelRequest per request
// and receives its events through the callback of the MirelHost record. The records keep their
// fields in a fixed order with the platform's own pointer size; on a 32-bit build the offsets are
// those that plugins written for 32-bit hosts expect, which the static_asserts below pin down.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Called by a plugin for each event. data points to length bytes on the sender's stack: the host
// copies what it needs before it returns. May be called from several threads at once.
typedef void (*MirelEventCallback)(const char* moduleId, const char* eventName, const void* data,
                                   unsigned length);

// The record a plugin receives in MX_Initialize and keeps for its whole life.
typedef struct MirelHost {
    std::uint32_t cbSize;  // sizeof(MirelHost); the host's own, plugins do not read it
    MirelEventCallback eventCallback;
} MirelHost;

// One request. The host owns every buffer; resultLen holds the capacity of result on the way in and
// the number of bytes written on the way out (a handler that writes nothing leaves both alone).
typedef struct MirelRequest {
    std::uint32_t cbSize;  // sizeof(MirelRequest); the host's own, plugins do not read it
    char name[32];         // NUL-terminated within the 32 bytes
    const char* userID;    // the caller's account, narrow, NUL-terminated, at most 255 characters
    void* params;
    std::uint32_t paramsLen;
    void* result;
    std::uint32_t* resultLen;
} MirelRequest;

// Request status codes, the value MX_HandleRequest returns.
enum {
    MIREL_OPERATION_SUCCESS = 0,
    MIREL_OPERATION_NOT_SUPPORTED = 1,
    MIREL_REQUEST_UNKNOWN = 5,
    MIREL_OPERATION_FAIL = 6,
};

typedef const char* (*MX_GetModuleIdProc)(void);
typedef const char* (*MX_GetDescriptionProc)(void);
typedef int (*MX_InitializeProc)(MirelHost* host);
typedef int (*MX_UninitializeProc)(void);
typedef int (*MX_HandleRequestProc)(MirelRequest* request);

}  // extern "C"

namespace mirel::detail {
// Where a field lands when every field is aligned to its own size, as the platform's ABI does.
constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}
}  // namespace mirel::detail

static_assert(sizeof(MirelRequest::name) == 32);
static_assert(offsetof(MirelRequest, name) == 4);
static_assert(offsetof(MirelRequest, userID) == mirel::detail::AlignUp(36, sizeof(void*)));
static_assert(offsetof(MirelRequest, params) == offsetof(MirelRequest, userID) + sizeof(void*));
static_assert(offsetof(MirelRequest, paramsLen) == offsetof(MirelRequest, params) + sizeof(void*));
static_assert(offsetof(MirelRequest, result) ==
              mirel::detail::AlignUp(offsetof(MirelRequest, paramsLen) + 4, sizeof(void*)));
static_assert(offsetof(MirelRequest, resultLen) == offsetof(MirelRequest, result) + sizeof(void*));
static_assert(offsetof(MirelHost, eventCallback) == mirel::detail::AlignUp(4, sizeof(void*)));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(MirelRequest, userID) == 36 && offsetof(MirelRequest, params) == 40 &&
              offsetof(MirelRequest, paramsLen) == 44 && offsetof(MirelRequest, result) == 48 &&
              offsetof(MirelRequest, resultLen) == 52 && offsetof(MirelHost, eventCallback) == 4);
#endif
