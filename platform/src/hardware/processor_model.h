// The processor model: the cores and the model-specific registers the kernel driver reaches.
#pragma once

#include <cstdint>

#include "platform/base.h"
#include "platform/processor.h"

namespace platform {
class Database;
}

namespace platform::hardware {

// The registers the processor has.
inline constexpr DWORD kPerfStatus = 0x198;
inline constexpr DWORD kPerfControl = 0x199;
inline constexpr DWORD kClockModulation = 0x19A;
inline constexpr DWORD kMinVidStatus = 0x19D;

// The number of cores of the current machine (1 to 32; 4 without a machine or setting).
unsigned ProcessorCores();
// Every core of the machine.
DWORD_PTR ProcessMask();
// The calling thread's cores: never 0, never outside the process's.
DWORD_PTR CurrentThreadAffinity();

bool AddFactoryCores(Database& db);

// A register of a core of the current machine. ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a
// register the processor does not have, a write to a read-only one or a ratio outside the range;
// ERROR_NOT_READY without a machine.
DWORD ReadMsr(unsigned core, DWORD msr, std::uint64_t* value);
DWORD WriteMsr(unsigned core, DWORD msr, std::uint64_t value);

}  // namespace platform::hardware
