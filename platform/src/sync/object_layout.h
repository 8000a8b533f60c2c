// The layout of an object's backing memory, shared by every process that holds the object.
//
// Each object is one small file mapped by all its holders. The header says what the object is and
// who may open it; the state below it holds the object's counters as 32-bit words that waiters
// sleep on. A file mapping's contents follow at kMappingDataOffset.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/base.h"
#include "platform/sid.h"

namespace platform::sync_detail {

constexpr std::uint32_t kObjectMagic = 0x4F4B5650;  // "PVKO"
// Raised whenever the layout changes, so that files of another build are never misread.
constexpr std::uint32_t kLayoutVersion = 1;
constexpr std::uint32_t kMaxStoredAces = 32;

enum class StoredKind : std::uint32_t { Event = 1, Semaphore = 2, Mutex = 3, Mapping = 4 };

struct StoredAce {
    std::uint32_t mask;  // already mapped onto the object's own rights
    std::uint8_t sid[SECURITY_MAX_SID_SIZE];
};

struct StoredDacl {
    std::uint32_t everyone;  // 1: a null DACL, anyone may open the object
    std::uint32_t count;
    StoredAce aces[kMaxStoredAces];
};

struct EventState {
    std::uint32_t manualReset;
    std::uint32_t signalled;  // the word waiters sleep on
};

struct SemaphoreState {
    std::uint32_t count;  // the word waiters sleep on; never above maximum
    std::int32_t maximum;
};

// A process-shared robust mutex: when its owner dies the kernel marks it and wakes a waiter, which
// is how an abandoned mutex is noticed without anyone polling.
struct MutexState {
    pthread_mutex_t lock;
};

struct MappingState {
    std::uint64_t size;
    std::uint32_t protect;
};

union ObjectState {
    EventState event;
    SemaphoreState semaphore;
    MutexState mutex;
    MappingState mapping;
};

struct ObjectHeader {
    std::uint32_t magic;
    std::uint32_t layoutVersion;
    StoredKind kind;
    std::uint32_t ready;  // set last, once the object is complete
    std::uint32_t nameLength;
    std::uint32_t name[MAX_PATH];
    StoredDacl dacl;
    alignas(64) ObjectState state;
};

constexpr std::size_t kHeaderBytes = 4096;
// Far enough that views on systems with large pages stay aligned.
constexpr std::size_t kMappingDataOffset = 65536;
static_assert(sizeof(ObjectHeader) <= kHeaderBytes);

}  // namespace platform::sync_detail
