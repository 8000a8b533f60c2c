// The kernel driver "\\.\pavlibebl": twelve buffered I/O controls of device type 0x8226 over the
// notebook's hardware. Any number of handles may be open, in any process. Requests run on the
// calling thread; a register of the processor is reached on the lowest core of its affinity.
//
// The driver is a replacement for the maker's: the buffers are packed little-endian records, and a
// malformed request (short buffers, sizes that disagree, names without a terminator) fails with
// ERROR_INVALID_PARAMETER or ERROR_INSUFFICIENT_BUFFER and changes nothing.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "devices.h"
#include "ec_model.h"
#include "hardware_store.h"
#include "memory_ports.h"
#include "pci_model.h"
#include "platform/database.h"
#include "platform/device_io.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/sync.h"
#include "processor_model.h"

namespace platform {

namespace {

using hardware::PciAddress;

constexpr DWORD kDeviceType = 0x8226;

// Function numbers taken from the control code and dispatched by Serve. Any other number yields
// ERROR_INVALID_FUNCTION.
enum Function : DWORD {
    kCallMethod = 0,
    kMsrRead = 1,
    kMsrWrite = 2,
    kPciRead = 3,
    kPciWrite = 4,
    kPortRead = 5,
    kPortWrite = 6,
    kMapMemory = 7,
    kUnmapMemory = 8,
    kReadMemory = 9,
    kWriteMemory = 10,
    kDeviceProperty = 11,
};

// Device registry properties the driver answers.
constexpr DWORD kPropertyBusNumber = 14;
// DeviceProperty answers only this property and kPropertyBusNumber: the bus number, or the device
// in the high 16 bits with the function in the low 16.
constexpr DWORD kPropertyAddress = 16;

constexpr DWORD kNameUnits = 50;  // UTF-16 units of a device object name field
// Largest length a single MapMemory request may map. MapMemory also refuses a zero length.
constexpr DWORD kMaxMapping = 0x10000;

// The settings that shape one request, read in one query.
struct Hooks {
    // The control code that fails with failError instead of being served; empty when no such
    // setting exists.
    std::optional<DWORD> failCode;
    DWORD failError = 0;
    // The control code whose successful answer is reported one byte shorter than was written.
    std::optional<DWORD> shortCode;
    // Milliseconds every request sleeps before its control code is even examined.
    DWORD hold = 0;
    // While this is set, each request waits, re-reading the settings, until it is cleared.
    bool holdUntilReleased = false;
    // Shift between the device object numbers the driver presents and those stored;
    // DeviceObjectAddress undoes it.
    DWORD renumber = 0;
};

// Reads every settings row whose key starts with "pavlibebl_". The underscore is escaped so that
// LIKE matches it literally and not as any single character. A value that does not parse as an
// integer is skipped, which leaves that field at its default. A parsed value is truncated to 32
// bits.
Hooks ReadHooks(Database& db) {
    Hooks hooks;
    auto st =
        db.Prepare("SELECT key, value FROM settings WHERE key LIKE 'pavlibebl\\_%' ESCAPE '\\'");
    while (st.Step()) {
        std::string key = st.Text(0);
        long long value = 0;
        try {
            value = std::stoll(st.Text(1));
        } catch (...) {
            continue;
        }
        auto number = static_cast<DWORD>(value);
        if (key == hardware::kFailCodeSetting)
            hooks.failCode = number;
        else if (key == hardware::kFailErrorSetting)
            hooks.failError = number;
        else if (key == hardware::kShortCodeSetting)
            hooks.shortCode = number;
        else if (key == hardware::kHoldSetting)
            hooks.hold = number;
        else if (key == hardware::kHoldUntilReleasedSetting)
            hooks.holdUntilReleased = number != 0;
        else if (key == hardware::kRenumberSetting)
            hooks.renumber = number;
    }
    return hooks;
}

// Little-endian readers over the input. Span indexing is unchecked, so every caller must check the
// span length before reading.
DWORD U16(std::span<const BYTE> in, std::size_t offset) {
    return static_cast<DWORD>(in[offset] | (in[offset + 1] << 8));
}
DWORD U32(std::span<const BYTE> in, std::size_t offset) {
    return U16(in, offset) | (U16(in, offset + 2) << 16);
}
// Writes value little-endian at offset; for example, 0x11223344 becomes 44 33 22 11.
void PutU32(std::span<BYTE> out, std::size_t offset, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

// A device object name: 50 UTF-16 units, NUL-terminated within them.
std::optional<std::wstring> NameField(std::span<const BYTE> in, std::size_t offset) {
    // Reads at most 50 units (100 bytes) starting at offset, and stops at the first NUL. A name
    // that fills all 50 units without a NUL is rejected, so the caller's size check must cover
    // offset + 100 bytes.
    std::wstring name;
    for (DWORD i = 0; i < kNameUnits; ++i) {
        DWORD unit = U16(in, offset + 2 * i);
        if (unit == 0)
            return name;
        name.push_back(static_cast<wchar_t>(unit));
    }
    return std::nullopt;
}

// Mappings of physical memory, process-wide as a user mapping would be. The record's first 8
// bytes are a token that names the mapping; a token that was never handed out is refused.
class Mappings {
  public:
    // Draws random 64-bit tokens until one is nonzero and not in use. A zero token therefore never
    // names a mapping, and a live token is never handed out twice.
    std::uint64_t Add(std::uint64_t address, DWORD length) {
        std::lock_guard lock(m_mutex);
        std::uint64_t token = 0;
        while (token == 0 || m_map.contains(token))
            token = m_random();
        m_map[token] = {address, length};
        return token;
    }
    // True only when the token was mapped, so unmapping the same token a second time fails.
    bool Remove(std::uint64_t token) {
        std::lock_guard lock(m_mutex);
        return m_map.erase(token) == 1;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_map.size();
    }
    std::optional<std::pair<std::uint64_t, DWORD>> Find(std::uint64_t token) {
        std::lock_guard lock(m_mutex);
        auto it = m_map.find(token);
        if (it == m_map.end())
            return std::nullopt;
        return it->second;
    }

  private:
    std::mutex m_mutex;
    std::mt19937_64 m_random{std::random_device{}()};
    std::map<std::uint64_t, std::pair<std::uint64_t, DWORD>> m_map;
};

// Allocated once and never deleted, so the object stays valid even during static destruction.
Mappings& TheMappings() {
    static auto* mappings = new Mappings;
    return *mappings;
}

// The token is read from the first 8 input bytes, low dword first, which is the order in which
// MapMemory writes it.
std::uint64_t Token(std::span<const BYTE> in) {
    return static_cast<std::uint64_t>(U32(in, 0)) | (static_cast<std::uint64_t>(U32(in, 4)) << 32);
}

// One request's buffers and the answer being built.
struct Request {
    Database& db;
    const Hooks& hooks;
    std::span<const BYTE> in;
    std::span<BYTE> out;
    // Bytes written to out. The handlers set it only on success, and IoControl reports it back.
    DWORD returned = 0;
};

// Takes the lowest set bit of the thread's effective affinity; for example, mask 0b1100 gives core
// 2. CurrentThreadAffinity falls back to the process mask when the thread's own mask selects
// nothing.
unsigned RequestCore() {
    return static_cast<unsigned>(std::countr_zero(hardware::CurrentThreadAffinity()));
}

// Input is the register number as a dword. Output is 12 bytes: a zero dword, then the high half
// and the low half of the value. A value of 0x1A_00000610 gives 00 00 00 00, 1A 00 00 00, 10 06 00
// 00.
DWORD MsrRead(Request& r) {
    if (r.in.size() < 4)
        return ERROR_INVALID_PARAMETER;
    if (r.out.size() < 12)
        return ERROR_INSUFFICIENT_BUFFER;
    std::uint64_t value = 0;
    if (DWORD error = hardware::ReadMsr(RequestCore(), U32(r.in, 0), &value))
        return error;
    PutU32(r.out, 0, 0);
    PutU32(r.out, 4, static_cast<DWORD>(value >> 32));
    PutU32(r.out, 8, static_cast<DWORD>(value));
    r.returned = 12;
    return ERROR_SUCCESS;
}

DWORD MsrWrite(Request& r) {
    if (r.in.size() < 12)
        return ERROR_INVALID_PARAMETER;
    // The input holds the high half before the low half, the same order that MsrRead returns.
    std::uint64_t value = (static_cast<std::uint64_t>(U32(r.in, 4)) << 32) | U32(r.in, 8);
    return hardware::WriteMsr(RequestCore(), U32(r.in, 0), value);
}

// Resolves the name field at nameOffset to a bus address. A name with no NUL within its 50 units
// is a malformed request. A well-formed name that is not a device object, or that has no function
// behind it, gives ERROR_FILE_NOT_FOUND.
DWORD FindFunction(Request& r, std::size_t nameOffset, PciAddress* address) {
    auto name = NameField(r.in, nameOffset);
    if (!name)
        return ERROR_INVALID_PARAMETER;
    auto number = hardware::DeviceObjectNumber(*name);
    auto found =
        number ? hardware::DeviceObjectAddress(r.db, *number, r.hooks.renumber) : std::nullopt;
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    *address = *found;
    return ERROR_SUCCESS;
}

// Input layout: the name field at 0 (100 bytes), the config offset at 100 and the length at 104.
// The output size is checked before the name is resolved. ReadPciConfig rejects any range that
// runs past 256 bytes.
DWORD PciRead(Request& r) {
    if (r.in.size() < 112)
        return ERROR_INVALID_PARAMETER;
    DWORD offset = U32(r.in, 100);
    DWORD length = U32(r.in, 104);
    if (r.out.size() < length)
        return ERROR_INSUFFICIENT_BUFFER;
    PciAddress address;
    if (DWORD error = FindFunction(r, 0, &address))
        return error;
    if (DWORD error = hardware::ReadPciConfig(r.db, address, offset, r.out.data(), length))
        return error;
    r.returned = length;
    return ERROR_SUCCESS;
}

DWORD PciWrite(Request& r) {
    if (r.in.size() < 108)
        return ERROR_INVALID_PARAMETER;
    DWORD offset = U32(r.in, 100);
    DWORD length = U32(r.in, 104);
    // The length is capped at the config space size before it enters the buffer size check. The
    // data starts right after the header, at 108.
    if (length > hardware::kConfigSpaceBytes || r.in.size() < 111 + std::size_t{length})
        return ERROR_INVALID_PARAMETER;
    PciAddress address;
    if (DWORD error = FindFunction(r, 0, &address))
        return error;
    return hardware::WritePciConfig(r.db, address, offset, r.in.data() + 108, length);
}

// The port and size of a port request, checked: size 1, 2 or 4, given twice alike.
DWORD PortHeader(Request& r, DWORD* port, DWORD* size) {
    if (r.in.size() < 8)
        return ERROR_INVALID_PARAMETER;
    *port = U16(r.in, 0);
    *size = U16(r.in, 2);
    // Size 2 with 2 in the dword at offset 4 passes. Size 2 with 4 there fails, and so does size
    // 3.
    if ((*size != 1 && *size != 2 && *size != 4) || U32(r.in, 4) != *size)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

DWORD PortRead(Request& r) {
    DWORD port = 0;
    DWORD size = 0;
    if (DWORD error = PortHeader(r, &port, &size))
        return error;
    if (r.in.size() < 12)
        return ERROR_INVALID_PARAMETER;
    if (r.out.size() < size)
        return ERROR_INSUFFICIENT_BUFFER;
    if (DWORD error = hardware::ReadPorts(r.db, port, r.out.data(), size))
        return error;
    r.returned = size;
    return ERROR_SUCCESS;
}

DWORD PortWrite(Request& r) {
    DWORD port = 0;
    DWORD size = 0;
    if (DWORD error = PortHeader(r, &port, &size))
        return error;
    if (r.in.size() < 11 + std::size_t{size})
        return ERROR_INVALID_PARAMETER;
    // The data follows the 8-byte header. WritePorts rejects a range that runs past port 0xFFFF.
    return hardware::WritePorts(r.db, port, r.in.data() + 8, size);
}

// Input is a physical address as two dwords, whose high dword must be zero, with the length at 8.
// The address is held in 64 bits, so address + length cannot wrap. Address 0xFFFF0000 with length
// 0x10000 ends exactly at 2^32 and is accepted, while one more byte is not. The token fills the
// first 8 of the 16 reported bytes.
DWORD MapMemory(Request& r) {
    if (r.in.size() < 16)
        return ERROR_INVALID_PARAMETER;
    if (r.out.size() < 16)
        return ERROR_INSUFFICIENT_BUFFER;
    std::uint64_t address = U32(r.in, 0);
    DWORD length = U32(r.in, 8);
    if (U32(r.in, 4) != 0 || length == 0 || length > kMaxMapping ||
        address + length > (std::uint64_t{1} << 32)) {
        return ERROR_INVALID_PARAMETER;
    }
    // No memory is touched here. The token only records the range for later ReadMemory and
    // WriteMemory requests.
    std::uint64_t token = TheMappings().Add(address, length);
    PutU32(r.out, 0, static_cast<DWORD>(token));
    PutU32(r.out, 4, static_cast<DWORD>(token >> 32));
    r.returned = 16;
    return ERROR_SUCCESS;
}

DWORD UnmapMemory(Request& r) {
    if (r.in.size() < 16)
        return ERROR_INVALID_PARAMETER;
    return TheMappings().Remove(Token(r.in)) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// The mapping a read or write names, and the length it asks for within it.
DWORD MappedRange(Request& r, std::uint64_t* address, DWORD* length) {
    if (r.in.size() < 12)
        return ERROR_INVALID_PARAMETER;
    auto mapping = TheMappings().Find(Token(r.in));
    *length = U32(r.in, 8);
    if (!mapping || *length > mapping->second)
        return ERROR_INVALID_PARAMETER;
    *address = mapping->first;
    return ERROR_SUCCESS;
}

DWORD ReadMemory(Request& r) {
    std::uint64_t address = 0;
    DWORD length = 0;
    if (DWORD error = MappedRange(r, &address, &length))
        return error;
    if (r.in.size() < 16)
        return ERROR_INVALID_PARAMETER;
    if (r.out.size() < length)
        return ERROR_INSUFFICIENT_BUFFER;
    if (DWORD error = hardware::ReadPhysicalMemory(r.db, address, r.out.data(), length))
        return error;
    r.returned = length;
    return ERROR_SUCCESS;
}

DWORD WriteMemory(Request& r) {
    std::uint64_t address = 0;
    DWORD length = 0;
    if (DWORD error = MappedRange(r, &address, &length))
        return error;
    if (r.in.size() < 15 + std::size_t{length})
        return ERROR_INVALID_PARAMETER;
    // The data follows the 12-byte header that holds the token and the length.
    return hardware::WritePhysicalMemory(r.db, address, r.in.data() + 12, length);
}

// Input is the property dword at 0 followed by the name field at 4, 104 bytes in all. For function
// 0/28/3, kPropertyAddress answers (28 << 16) | 3 = 0x001C0003.
DWORD DeviceProperty(Request& r) {
    if (r.in.size() < 104)
        return ERROR_INVALID_PARAMETER;
    DWORD property = U32(r.in, 0);
    if (property != kPropertyBusNumber && property != kPropertyAddress)
        return ERROR_INVALID_PARAMETER;
    if (r.out.size() < 4)
        return ERROR_INSUFFICIENT_BUFFER;
    PciAddress address;
    if (DWORD error = FindFunction(r, 4, &address))
        return error;
    PutU32(
        r.out, 0,
        property == kPropertyBusNumber ? address.bus : (address.device << 16) | address.function);
    r.returned = 4;
    return ERROR_SUCCESS;
}

DWORD Serve(DWORD function, Request& r) {
    switch (function) {
        case kMsrRead:
            return MsrRead(r);
        case kMsrWrite:
            return MsrWrite(r);
        case kPciRead:
            return PciRead(r);
        case kPciWrite:
            return PciWrite(r);
        case kPortRead:
            return PortRead(r);
        case kPortWrite:
            return PortWrite(r);
        case kMapMemory:
            return MapMemory(r);
        case kUnmapMemory:
            return UnmapMemory(r);
        case kReadMemory:
            return ReadMemory(r);
        case kWriteMemory:
            return WriteMemory(r);
        case kDeviceProperty:
            return DeviceProperty(r);
        case kCallMethod:
            // Method calls are passed whole to embedded::CallMethod, which parses its own buffers
            // and sets returned.
            return embedded::CallMethod(r.db, r.in, r.out, &r.returned);
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// Counts the requests currently waiting in the hold-until-released loop; DriverRequestsHeld reads
// it.
std::atomic<std::size_t>& HeldRequests() {
    static std::atomic<std::size_t> held{0};
    return held;
}

class PavlibeblObject final : public detail::DeviceObject {
  public:
    // The order of steps matters. Hooks are read and holds applied before the code is validated,
    // so even a bad code waits. The fail hook applies only to codes of this device type that use
    // the buffered method. The short hook trims the reported count only after a successful
    // request.
    BOOL IoControl(DWORD code, std::span<const BYTE> input, std::span<BYTE> output,
                   DWORD* returned) override {
        Machine* machine = hardware::HardwareMachine();
        if (!machine)
            return Fail(ERROR_NOT_READY);
        Database& db = machine->Db();
        Hooks hooks = ReadHooks(db);
        if (hooks.hold > 0)
            Sleep(hooks.hold);
        if (hooks.holdUntilReleased) {
            ++HeldRequests();
            // Polls the settings every 2 ms. The count drops only after the setting is cleared, so
            // DriverRequestsHeld sees each request that is still waiting.
            while (ReadHooks(db).holdUntilReleased)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --HeldRequests();
        }
        if (DEVICE_TYPE_FROM_CTL_CODE(code) != kDeviceType ||
            METHOD_FROM_CTL_CODE(code) != METHOD_BUFFERED) {
            return Fail(ERROR_INVALID_FUNCTION);
        }
        // An empty failCode never compares equal to a code, so no request fails unless a code is
        // set.
        if (hooks.failCode == code)
            return Fail(hooks.failError);
        Request request{db, hooks, input, output};
        if (DWORD error = Serve(FUNCTION_FROM_CTL_CODE(code), request))
            return Fail(error);
        *returned = request.returned;
        // For example, a 12-byte MSR read is reported as 11 bytes. A successful request that
        // returned nothing stays at 0.
        if (hooks.shortCode == code && *returned > 0)
            --*returned;
        return TRUE;
    }

  private:
    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }
};

// The open is refused with ERROR_FILE_NOT_FOUND when the driver is marked absent. Each open gets
// its own object, but all objects share the process-wide mappings.
std::shared_ptr<detail::KernelObject> OpenPavlibebl(const detail::DeviceOpenRequest&,
                                                    DWORD* error) {
    if (!notebook::DriverPresent()) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return std::make_shared<PavlibeblObject>();
}

// The driver's device joins the file area's table when the layer's library is loaded.
[[maybe_unused]] const bool s_bRegistered = [] {
    // Runs during static initialisation of this file.
    detail::RegisterDevice(L"pavlibebl", OpenPavlibebl);
    return true;
}();

}  // namespace

namespace notebook {

// A missing setting counts as present through the default of 1. With no current machine, the
// driver is absent.
bool DriverPresent() {
    Machine* machine = Machine::Current();
    return machine && machine->SettingInt(hardware::kDriverPresentSetting, 1) != 0;
}

bool SetDriverPresent(bool present, std::string* why) {
    Machine* machine = Machine::Current();
    if (!machine) {
        if (why)
            *why = "no machine";
        return false;
    }
    if (!machine->SetSetting(hardware::kDriverPresentSetting, present ? L"1" : L"0")) {
        if (why)
            *why = machine->Db().LastError();
        return false;
    }
    return true;
}

std::size_t DriverMappings() {
    return TheMappings().Count();
}

std::size_t DriverRequestsHeld() {
    return HeldRequests().load();
}

// Each hook is stored as a setting, or its row is deleted when it is unset. failError is kept only
// while failCode is set. A zero hold or renumber is deleted, and ReadHooks reads a missing row
// back as zero. All six changes run in one transaction.
bool SetDriverHooks(const DriverHooks& hooks, std::string* why) {
    Machine* machine = Machine::Current();
    if (!machine) {
        if (why)
            *why = "no machine";
        return false;
    }
    auto& db = machine->Db();
    Transaction tx(db);
    // A present value goes through SetSetting; an absent one deletes the row, which succeeds even
    // when there was no row.
    auto set = [&](const char* key, std::optional<DWORD> value) {
        if (value)
            return machine->SetSetting(key, std::to_wstring(*value));
        auto st = db.Prepare("DELETE FROM settings WHERE key = ?");
        return st.Bind(1, key).Run();
    };
    // A hook that cannot be stored leaves all of them as they were.
    bool stored =
        set(hardware::kFailCodeSetting, hooks.failCode) &&
        set(hardware::kFailErrorSetting,
            hooks.failCode ? std::optional<DWORD>(hooks.failError) : std::nullopt) &&
        set(hardware::kShortCodeSetting, hooks.shortCode) &&
        set(hardware::kHoldSetting,
            hooks.holdMilliseconds ? std::optional<DWORD>(hooks.holdMilliseconds) : std::nullopt) &&
        set(hardware::kHoldUntilReleasedSetting,
            hooks.holdUntilReleased ? std::optional<DWORD>(1) : std::nullopt) &&
        set(hardware::kRenumberSetting,
            hooks.renumber ? std::optional<DWORD>(hooks.renumber) : std::nullopt);
    if (!stored || !tx.Commit()) {
        if (why)
            *why = db.LastError();
        return false;
    }
    return true;
}

}  // namespace notebook

}  // namespace platform
