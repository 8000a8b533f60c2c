// Physical memory and I/O ports: plain bytes, zero until written.
#pragma once

#include <cstdint>

#include "platform/base.h"

namespace platform {
class Database;
}

namespace platform::hardware {

// The 32-bit physical address space and the 64 KiB port space; ERROR_INVALID_PARAMETER for a
// range that leaves it.
DWORD ReadPhysicalMemory(Database& db, std::uint64_t address, BYTE* data, DWORD length);
DWORD WritePhysicalMemory(Database& db, std::uint64_t address, const BYTE* data, DWORD length);
DWORD ReadPorts(Database& db, DWORD port, BYTE* data, DWORD size);
DWORD WritePorts(Database& db, DWORD port, const BYTE* data, DWORD size);

}  // namespace platform::hardware
