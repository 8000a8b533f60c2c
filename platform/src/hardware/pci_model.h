// The PCI functions: their configuration space and the device objects that name them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hardware_store.h"

namespace platform {
class Database;
}

namespace platform::hardware {

inline constexpr DWORD kConfigSpaceBytes = 256;
inline constexpr unsigned kDeviceObjects = 32;

bool AddFactoryPciFunctions(Database& db);

// The device object "\Device\NTPNP_PCI%04d" with its number, or none for another name.
std::optional<unsigned> DeviceObjectNumber(const std::wstring& name);
// The function behind a device object number as the driver presents it (renumbering applied);
// none when no function has that object.
std::optional<PciAddress> DeviceObjectAddress(Database& db, unsigned number, DWORD renumber);

// The configuration space as stored, without the hub's hiding; false for an unknown function.
bool ReadConfigSpace(Database& db, const PciAddress& address, std::vector<BYTE>* config);
bool WriteConfigSpace(Database& db, const PciAddress& address, const std::vector<BYTE>& config);

// length bytes at offset of a function's configuration space, as the bus shows them: a function
// that the hub has switched off reads all ones and ignores writes. ERROR_INVALID_PARAMETER for a
// range outside the 256 bytes, ERROR_FILE_NOT_FOUND for an unknown function.
DWORD ReadPciConfig(Database& db, const PciAddress& address, DWORD offset, BYTE* data,
                    DWORD length);
DWORD WritePciConfig(Database& db, const PciAddress& address, DWORD offset, const BYTE* data,
                     DWORD length);

struct PciFunctionRow {
    PciAddress address;
    unsigned object = 0;
    std::wstring name;
};
std::vector<PciFunctionRow> ListPciFunctions(Database& db);

}  // namespace platform::hardware
