// The notebook's hardware behind the kernel driver "\\.\pavlibebl": the processor's cores and
// their model-specific registers, the PCI functions with their configuration space and device
// objects, I/O ports, physical memory, and the I/O controller hub whose registers switch on-board
// functions on and off. All of it lives in machine.db, so every process sees one notebook.
//
// A machine that was never told anything has the factory hardware: four cores running at their
// highest ratio without clock modulation, every hub function on, the driver installed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform::notebook {

// --- the processor ------------------------------------------------------------------------------

struct CoreState {
    unsigned core = 0;
    unsigned ratio = 0;  // the bus ratio last set through the performance control register
    unsigned vid = 0;    // the voltage id set with it
    unsigned duty = 8;   // clock modulation duty in eighths; 8 when modulation is off
};

struct ProcessorState {
    unsigned minRatio = 0;
    unsigned maxRatio = 0;
    unsigned minVid = 0;  // voltage id at the lowest ratio
    unsigned maxVid = 0;  // voltage id at the highest ratio
    std::vector<CoreState> cores;
};

// None without a machine.
std::optional<ProcessorState> ReadProcessor();

// What to change; unset members stay. Checked as a whole first: cores 1 to 32, ratios 1 to 31
// with the lowest not above the highest, voltage ids 0 to 63, a ratio within the range.
struct ProcessorChange {
    std::optional<unsigned> cores{};
    std::optional<unsigned> minRatio{};
    std::optional<unsigned> maxRatio{};
    std::optional<unsigned> minVid{};
    std::optional<unsigned> maxVid{};
    std::optional<unsigned> ratio{};  // every core's current ratio (its voltage id follows)
};
bool ChangeProcessor(const ProcessorChange& change, std::string* why = nullptr);

// --- the I/O controller hub ---------------------------------------------------------------------

struct HubFunctionState {
    std::wstring name;  // "HD Audio", "Serial ATA1", ..., "Thermal Throttle"
    bool enabled = true;
    // The PCI function that disappears while the function is off ("0:27.0"), or empty.
    std::wstring hides;
};

// In the hub's order; empty without a machine.
std::vector<HubFunctionState> ReadHubFunctions();

// Switches a function through its register, as the hub agent would. False with a reason for an
// unknown name or without a machine.
bool SetHubFunction(const std::wstring& name, bool enabled, std::string* why = nullptr);

// --- the kernel driver --------------------------------------------------------------------------

// Whether the driver is installed: without it "\\.\pavlibebl" does not open
// (ERROR_FILE_NOT_FOUND).
bool DriverPresent();
bool SetDriverPresent(bool present, std::string* why = nullptr);

// Hooks for tests, kept as machine settings so that they reach every process. Unset members are
// cleared.
struct DriverHooks {
    // Requests with this I/O control code fail with this Windows error.
    std::optional<DWORD> failCode{};
    DWORD failError = 0;
    // Requests with this code report one byte fewer than they returned.
    std::optional<DWORD> shortCode{};
    // Every request is held this many milliseconds (of the platform's Sleep) before it is served.
    DWORD holdMilliseconds = 0;
    // Every request is held until the hooks are set again without this one.
    bool holdUntilReleased = false;
    // Added to every device object's number (modulo 32), as if the devices had been enumerated
    // again in another order.
    DWORD renumber = 0;
};
bool SetDriverHooks(const DriverHooks& hooks, std::string* why = nullptr);

// The memory mappings this process holds through the driver (each one until it is unmapped).
std::size_t DriverMappings();

// The requests of this process that holdUntilReleased holds now.
std::size_t DriverRequestsHeld();

// The hardware as lines for people ("core 0  ratio 12, vid 38, duty 8/8", "hub HD Audio  on").
std::vector<std::wstring> DescribeHardware();

}  // namespace platform::notebook
