/*
 * Models the switches of the hub's on-board functions over the machine database. Each entry of
 * kFunctions names one register bit in the bridge's configuration space, its memory window or its
 * I/O window. RegisterAddress finds a register from the bridge's base words, and ReadRegister and
 * WriteRegister move up to four little-endian bytes through the configuration, physical-memory or
 * port stores. IsOff compares the bit with the function's disable value; HubHidesFunction,
 * ReadHubFunctions and SetHubFunction all depend on that test. The factory setup writes the window
 * bases into the bridge's configuration and sets the throttle bit.
 */
#include "hub_model.h"

#include <algorithm>
#include <optional>

#include "memory_ports.h"
#include "pci_model.h"
#include "platform/database.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform::hardware {

namespace {

// kIoBaseMask drops the low bits: 0x0501 & 0xFF80 = 0x0500.
constexpr DWORD kFactoryIoBase = 0x0501;          // the window at 0x500, enabled
// 0xFED18001 & 0xFFFFC000 = 0xFED18000.
constexpr DWORD kFactoryMemoryBase = 0xFED18001;  // the window at 0xFED18000, enabled

enum class Space { PciConfig, Memory, Io };

// One function: the bit of a register that switches it, and the bit's value that switches it off.
// Offsets are in the bridge's configuration space, or from the base of the memory or I/O window.
struct HubFunction {
    const wchar_t* name;
    Space space;
    DWORD offset;
    // The register's width in bytes, 1 or 4, up to the four bytes that ReadRegister and
    // WriteRegister handle.
    DWORD size;
    unsigned bit;
    // 1 where a set bit turns the function off, and 0 for Thermal Throttle, where a clear bit
    // turns it off.
    unsigned disableValue;
    // The PCI function that disappears while this function is off; Thermal Throttle hides none.
    std::optional<PciAddress> hides;
};

constexpr DWORD kFunctionDisable = 0x3418;  // memory window, 32 bits
constexpr DWORD kFunctionDisable2 = 0xF4;   // bridge configuration space, 8 bits
constexpr DWORD kProcessorControl = 0x10;   // I/O window, 32 bits; bit 4 lets the hub throttle

// Several functions share one register, so each change must keep the other bits, as SetHubFunction
// does by reading before it writes.
const HubFunction kFunctions[] = {
    {L"HD Audio", Space::Memory, kFunctionDisable, 4, 4, 1, PciAddress{0, 27, 0}},
    {L"Modem", Space::PciConfig, kFunctionDisable2, 1, 1, 1, PciAddress{0, 30, 3}},
    {L"DVD Drive", Space::PciConfig, kFunctionDisable2, 1, 0, 1, PciAddress{0, 31, 1}},
    {L"Serial ATA1", Space::Memory, kFunctionDisable, 4, 2, 1, PciAddress{0, 31, 2}},
    {L"Serial ATA2", Space::PciConfig, kFunctionDisable2, 1, 2, 1, PciAddress{0, 31, 5}},
    {L"SM Bus", Space::Memory, kFunctionDisable, 4, 3, 1, PciAddress{0, 31, 3}},
    {L"PCIE1", Space::Memory, kFunctionDisable, 4, 16, 1, PciAddress{0, 28, 0}},
    {L"PCIE2", Space::Memory, kFunctionDisable, 4, 17, 1, PciAddress{0, 28, 1}},
    {L"PCIE3", Space::Memory, kFunctionDisable, 4, 18, 1, PciAddress{0, 28, 2}},
    {L"PCIE4", Space::Memory, kFunctionDisable, 4, 19, 1, PciAddress{0, 28, 3}},
    {L"PCIE5", Space::Memory, kFunctionDisable, 4, 20, 1, PciAddress{0, 28, 4}},
    {L"PCIE6", Space::Memory, kFunctionDisable, 4, 21, 1, PciAddress{0, 28, 5}},
    {L"Thermal Throttle", Space::Io, kProcessorControl, 4, 4, 0, std::nullopt},
};

// Builds the value little-endian: bytes {0x01, 0x05, 0, 0} with size 4 give 0x0501. Needs offset +
// size within bytes.
DWORD Word(const std::vector<BYTE>& bytes, DWORD offset, DWORD size) {
    DWORD value = 0;
    for (DWORD i = 0; i < size; ++i)
        value |= static_cast<DWORD>(bytes[offset + i]) << (8 * i);
    return value;
}

// Where a register lies: its address in its space, read from the bridge's base words.
bool RegisterAddress(Database& db, const HubFunction& function, std::uint64_t* address) {
    // The bridge is read even for configuration registers, whose address is just their offset, so
    // an unreadable bridge fails every space.
    std::vector<BYTE> bridge;
    if (!ReadConfigSpace(db, kHubBridge, &bridge))
        return false;
    switch (function.space) {
        case Space::PciConfig:
            *address = function.offset;
            return true;
        case Space::Memory:
            *address = (Word(bridge, kMemoryBaseOffset, 4) & kMemoryBaseMask) + function.offset;
            return true;
        case Space::Io:
            *address = (Word(bridge, kIoBaseOffset, 4) & kIoBaseMask) + function.offset;
            return true;
    }
    // Reached only for a Space value other than the three.
    return false;
}

bool ReadRegister(Database& db, const HubFunction& function, DWORD* value) {
    std::uint64_t address = 0;
    if (!RegisterAddress(db, function, &address))
        return false;
    BYTE bytes[4] = {};
    switch (function.space) {
        case Space::PciConfig: {
            std::vector<BYTE> bridge;
            if (!ReadConfigSpace(db, kHubBridge, &bridge))
                return false;
            // Configuration registers are copied from the bridge's bytes, so offset + size must
            // lie inside the vector that ReadConfigSpace gives.
            std::copy_n(bridge.begin() + function.offset, function.size, bytes);
            break;
        }
        case Space::Memory:
            if (ReadPhysicalMemory(db, address, bytes, function.size) != ERROR_SUCCESS)
                return false;
            break;
        case Space::Io:
            if (ReadPorts(db, static_cast<DWORD>(address), bytes, function.size) != ERROR_SUCCESS)
                return false;
            break;
    }
    *value = Word(std::vector<BYTE>(bytes, bytes + 4), 0, function.size);
    return true;
}

bool WriteRegister(Database& db, const HubFunction& function, DWORD value) {
    std::uint64_t address = 0;
    if (!RegisterAddress(db, function, &address))
        return false;
    // Only the low function.size bytes reach the store, so a one-byte register loses bits 8 and
    // up.
    BYTE bytes[4];
    for (DWORD i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    switch (function.space) {
        case Space::PciConfig:
            return WritePciConfig(db, kHubBridge, function.offset, bytes, function.size) ==
                   ERROR_SUCCESS;
        case Space::Memory:
            return WritePhysicalMemory(db, address, bytes, function.size) == ERROR_SUCCESS;
        case Space::Io:
            return WritePorts(db, static_cast<DWORD>(address), bytes, function.size) ==
                   ERROR_SUCCESS;
    }
    return false;
}

// Modem (bit 1, disable value 1) is off at 0x02; Thermal Throttle (bit 4, disable value 0) is off
// at 0.
bool IsOff(DWORD value, const HubFunction& function) {
    return ((value >> function.bit) & 1) == function.disableValue;
}

}  // namespace

void AddFactoryHubConfig(const PciAddress& address, std::vector<BYTE>& config) {
    // Only the bridge 0:31.0 gets the base words, and config must reach past offset 0xF3.
    if (address != kHubBridge)
        return;
    for (DWORD i = 0; i < 4; ++i) {
        config[kIoBaseOffset + i] = static_cast<BYTE>(kFactoryIoBase >> (8 * i));
        config[kMemoryBaseOffset + i] = static_cast<BYTE>(kFactoryMemoryBase >> (8 * i));
    }
}

bool AddFactoryHubRegisters(Database& db) {
    // Every function is on: the disable registers are zero, and the hub may throttle.
    auto st = db.Prepare("INSERT OR IGNORE INTO port_bytes (port, value) VALUES (?, ?)");
    // Sets the throttle bit in the port at 0x510. INSERT OR IGNORE keeps any value already there,
    // so a later factory run does not undo a change.
    st.Bind(1, (kFactoryIoBase & kIoBaseMask) + kProcessorControl).Bind(2, 1 << 4);
    return st.Run();
}

bool HubHidesFunction(Database& db, const PciAddress& address) {
    for (const auto& function : kFunctions) {
        // Only the first entry that hides this address decides, and a register that cannot be read
        // counts as not hiding it.
        if (function.hides != address)
            continue;
        DWORD value = 0;
        return ReadRegister(db, function, &value) && IsOff(value, function);
    }
    return false;
}

}  // namespace platform::hardware

namespace platform::notebook {

std::vector<HubFunctionState> ReadHubFunctions() {
    using namespace hardware;
    std::vector<HubFunctionState> states;
    Machine* machine = HardwareMachine();
    if (!machine)
        return states;
    for (const auto& function : kFunctions) {
        DWORD value = 0;
        // A register that cannot be read shows as off, the same as a function switched off.
        bool known = ReadRegister(machine->Db(), function, &value);
        states.push_back({function.name, known && !IsOff(value, function),
                          function.hides ? PciAddressText(*function.hides) : L""});
    }
    return states;
}

bool SetHubFunction(const std::wstring& name, bool enabled, std::string* why) {
    using namespace hardware;
    auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    Machine* machine = HardwareMachine();
    if (!machine)
        return fail("no machine");
    for (const auto& function : kFunctions) {
        // The name must match exactly, case included.
        if (name != function.name)
            continue;
        auto& db = machine->Db();
        // The read and the write share one transaction, which is committed only after the write
        // succeeds.
        Transaction tx(db);
        DWORD value = 0;
        if (!ReadRegister(db, function, &value))
            return fail("cannot read the register of " + ToUtf8(name));
        DWORD mask = DWORD{1} << function.bit;
        // Enabling Thermal Throttle (disable value 0) sets bit 4, while enabling Modem (disable
        // value 1) clears bit 1; the register's other bits stay as they were.
        bool setBit = enabled ? function.disableValue == 0 : function.disableValue == 1;
        value = setBit ? value | mask : value & ~mask;
        if (!WriteRegister(db, function, value) || !tx.Commit())
            return fail("cannot write the register of " + ToUtf8(name));
        return true;
    }
    return fail("the hub has no function \"" + ToUtf8(name) + "\"");
}

}  // namespace platform::notebook
