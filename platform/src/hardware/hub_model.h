// The I/O controller hub: identified by the words of its bridge's configuration space (0:31.0),
// it opens a memory window and an I/O window through base addresses in that space, and switches
// its on-board functions with bits of registers in the three places. A function switched off
// hides its PCI function: the bus then answers all ones for it.
#pragma once

#include <vector>

#include "hardware_store.h"

namespace platform {
class Database;
}

namespace platform::hardware {

inline constexpr PciAddress kHubBridge{0, 31, 0};
inline constexpr WORD kHubDeviceId = 0x2A15;

// The bridge's base-address words: the window's base is the word under the mask.
inline constexpr DWORD kIoBaseOffset = 0x40;
inline constexpr DWORD kIoBaseMask = 0xFF80;
inline constexpr DWORD kMemoryBaseOffset = 0xF0;
inline constexpr DWORD kMemoryBaseMask = 0xFFFFC000;

// Writes the hub's own words into the factory configuration space of a function.
void AddFactoryHubConfig(const PciAddress& address, std::vector<BYTE>& config);
// The factory values of the registers behind the windows.
bool AddFactoryHubRegisters(Database& db);

// Whether the hub has switched off the function that owns this PCI function.
bool HubHidesFunction(Database& db, const PciAddress& address);

}  // namespace platform::hardware
