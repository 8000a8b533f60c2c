// The kernel driver "\\.\pavlibebl" and the hardware behind it: opening, the buffered requests
// with their checks, the processor's registers per core and the affinity functions, PCI
// configuration space and device objects, the hub hiding a function it switched off, memory
// mappings, ports, the test hooks, the Sleep scale, and the hardware tables' migration.

#include "platform/hardware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "old_machines.h"
#include "platform/database.h"
#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/processor.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(AffinityTest, unit);
PAVREL_SUITE_LABELS(DriverOpenTest, unit);
PAVREL_SUITE_LABELS(DriverTest, unit);
PAVREL_SUITE_LABELS(HardwareMigrationTest, unit);
PAVREL_SUITE_LABELS(SleepScaleTest, unit);

namespace platform {
namespace {

using testing::TempMachine;

// Every request in this file differs only in the function number. Device type 0x8226, the buffered
// method and any-access fill the other fields, so Code(1) is 0x82260004 (0x8226 << 16, plus 1 <<
// 2). The functions used here are 1 register read, 2 register write, 3 configuration read, 5 and 6
// port read and write, 7 to 10 map, unmap and read or write through a mapping, and 11 device
// property.
constexpr DWORD Code(DWORD function) {
    return CTL_CODE(0x8226, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

using Bytes = std::vector<BYTE>;

// Little-endian: PutU16(b, 0, 0x1234) leaves 0x34 at b[0] and 0x12 at b[1]. Bits above 16 are
// dropped, and `at + 1` must lie inside `b`.
void PutU16(Bytes& b, std::size_t at, DWORD v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}
// Two halves, low first, so 0xA5A55A5A written at 12 becomes the bytes 5A 5A A5 A5 at 12..15.
void PutU32(Bytes& b, std::size_t at, DWORD v) {
    PutU16(b, at, v & 0xFFFF);
    PutU16(b, at + 2, v >> 16);
}
// The top byte is widened to DWORD before its shift, so a byte of 0x80 or more is not shifted into
// the sign bit of an int. The caller must supply four bytes from `at`.
DWORD U32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
// Each UTF-16 unit takes two bytes and no terminator is written. The end of a name comes from the
// zero bytes the callers' buffers already hold past it, which is why the longName case, with no
// zero unit in its 100-byte name field, is refused.
void PutName(Bytes& b, std::size_t at, const std::wstring& name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        PutU16(b, at + 2 * i, static_cast<DWORD>(name[i]));
}
// ObjectName(16) gives L"\\Device\\NTPNP_PCI0016"; numbers are padded to four digits.
std::wstring ObjectName(int n) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\Device\\NTPNP_PCI%04d", n);
    return name;
}

// The request is only the register number. The answer is 12 bytes, whose high half is read at
// offset 4 and low half at 8, and a request shorter than 4 bytes is refused.
Bytes MsrRead(DWORD msr) {
    Bytes in(4);
    PutU32(in, 0, msr);
    return in;
}
// The high 32 bits go before the low ones. MsrWrite(0x199, (8 << 8) | 30) therefore carries 0 at 4
// and 0x81E at 8.
Bytes MsrWrite(DWORD msr, std::uint64_t value) {
    Bytes in(12);
    PutU32(in, 0, msr);
    PutU32(in, 4, static_cast<DWORD>(value >> 32));
    PutU32(in, 8, static_cast<DWORD>(value));
    return in;
}
// The name fills bytes 0..99, with the offset at 100 and the length at 104. Offset 254 with length
// 4 runs past the 256 bytes of configuration space and is refused.
Bytes PciRead(const std::wstring& name, DWORD offset, DWORD length) {
    Bytes in(112);
    PutName(in, 0, name);
    PutU32(in, 100, offset);
    PutU32(in, 104, length);
    return in;
}
// The property number comes first and the name follows at 4, so the name field is again 100 bytes.
// Property 14 answers the bus, and property 16 answers the device in the high word and the
// function in the low word.
Bytes Property(DWORD property, const std::wstring& name) {
    Bytes in(104);
    PutU32(in, 0, property);
    PutName(in, 4, name);
    return in;
}
// The size appears twice, as 16 bits at 2 and as 32 bits at 4, and the driver requires them to
// agree. A read is 12 bytes; a write appends its data at 8, in a buffer of 11 + size bytes.
Bytes PortRequest(DWORD port, DWORD size, const Bytes& data = {}) {
    Bytes in(data.empty() ? 12 : 11 + size);
    PutU16(in, 0, port);
    PutU16(in, 2, size);
    PutU32(in, 4, size);
    std::copy(data.begin(), data.end(), in.begin() + 8);
    return in;
}

// The driver opened on a fresh machine, and its requests.
class DriverTest : public ::testing::Test {
  protected:
    // m_machine is built before SetUp runs, so each test opens the driver of a machine of its own.
    void SetUp() override {
        m_device = CreateFileW(L"\\\\.\\pavlibebl", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { CloseHandle(m_device); }

    struct Answer {
        bool ok;
        DWORD error;
        Bytes out;
    };
    // The output is prefilled with 0xCC, so bytes the driver never wrote stand out. The error is
    // captured before anything else can change it. On success `out` is cut to the count returned,
    // which is how the shortened answer is seen; on failure it is emptied.
    Answer Send(DWORD code, Bytes in, DWORD outBytes) {
        Bytes out(outBytes, 0xCC);
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(m_device, code, in.empty() ? nullptr : in.data(),
                                  static_cast<DWORD>(in.size()), out.empty() ? nullptr : out.data(),
                                  outBytes, &returned, nullptr);
        DWORD error = ok ? 0 : GetLastError();
        out.resize(ok ? returned : 0);
        return {ok != FALSE, error, out};
    }
    // Returns (device << 16) | function, or 0xFFFFFFFF with a test failure when the request is
    // refused.
    DWORD Property16(int object) {
        auto answer = Send(Code(11), Property(16, ObjectName(object)), 4);
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.ok ? U32(answer.out, 0) : 0xFFFFFFFF;
    }

    TempMachine m_machine;
    HANDLE m_device = INVALID_HANDLE_VALUE;
};

// The two spellings show the name is matched without regard to case. Both opens succeed despite
// share mode 0, so opening is not exclusive.
TEST(DriverOpenTest, OpensAgainAndAgainAndIsMissingWithoutTheDriver) {
    TempMachine machine;
    HANDLE first = CreateFileW(L"\\\\.\\PavlibEbl", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE second = CreateFileW(L"\\\\.\\pavlibebl", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(first);
    CloseHandle(second);

    ASSERT_TRUE(notebook::SetDriverPresent(false));
    EXPECT_EQ(CreateFileW(L"\\\\.\\pavlibebl", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The 16-byte buffer serves only as a non-null OVERLAPPED pointer. Each case departs from a valid
// register read in one respect.
TEST_F(DriverTest, RefusesRequestsItCannotServe) {
    HANDLE file = CreateFileW(L"C:\\file.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    BYTE buffer[16] = {};
    OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(buffer);
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD code;
        void* in;
        DWORD inBytes;
        LPDWORD returned;
        OVERLAPPED* overlapped;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"an overlapped request",      m_device, Code(1), buffer,  4, &returned, overlapped, ERROR_INVALID_PARAMETER},
        {"no byte count",              m_device, Code(1), buffer,  4, nullptr,   nullptr,    ERROR_INVALID_PARAMETER},
        {"a null buffer with a size",  m_device, Code(1), nullptr, 4, &returned, nullptr,    ERROR_INVALID_PARAMETER},
        {"a file",                     file,     Code(1), buffer,  4, &returned, nullptr,    ERROR_INVALID_FUNCTION},
        {"a closed handle",            nullptr,  Code(1), buffer,  4, &returned, nullptr,    ERROR_INVALID_HANDLE},
        {"another device type",        m_device, CTL_CODE(0x22, 1, METHOD_BUFFERED, 0), buffer, 4, &returned, nullptr, ERROR_INVALID_FUNCTION},
        {"an unknown function",        m_device, Code(12), buffer, 4, &returned, nullptr,    ERROR_INVALID_FUNCTION},
        {"the firmware method call",   m_device, Code(0), buffer, 16, &returned, nullptr,    ERROR_INVALID_FUNCTION},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE out[16];
        EXPECT_FALSE(DeviceIoControl(c.handle, c.code, c.in, c.inBytes, out, sizeof out, c.returned,
                                     c.overlapped));
        EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(file);
}

// `twice` sets the 32-bit size to 4 while the 16-bit one stays 2. DescribeHardware is compared
// before and after, so even a refused write must leave no trace.
TEST_F(DriverTest, RefusesMalformedBuffersAndChangesNothing) {
    Bytes twice = PortRequest(0x80, 2);
    PutU32(twice, 4, 4);
    Bytes longName(112, 'A');
    PutU32(longName, 100, 0);
    PutU32(longName, 104, 4);
    struct Case {
        const char* what;
        DWORD function;
        Bytes in;
        DWORD outBytes;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"a register read without its number", 1, Bytes(3),                       12, ERROR_INVALID_PARAMETER},
        {"a register read into 8 bytes",       1, MsrRead(0x198),                  8, ERROR_INSUFFICIENT_BUFFER},
        {"a register the processor lacks",     1, MsrRead(0x10),                  12, ERROR_INVALID_PARAMETER},
        {"a write of the status register",     2, MsrWrite(0x198, 0),              0, ERROR_INVALID_PARAMETER},
        {"a ratio outside the range",          2, MsrWrite(0x199, 20 << 8),        0, ERROR_INVALID_PARAMETER},
        {"reserved modulation bits",           2, MsrWrite(0x19A, 0x21),           0, ERROR_INVALID_PARAMETER},
        {"a port of size 3",                   5, PortRequest(0x80, 3),            4, ERROR_INVALID_PARAMETER},
        {"port sizes that disagree",           5, twice,                           4, ERROR_INVALID_PARAMETER},
        {"ports past the last",                5, PortRequest(0xFFFE, 4),          4, ERROR_INVALID_PARAMETER},
        {"a short port write",                 6, Bytes(12),                       0, ERROR_INVALID_PARAMETER},
        {"a name without its end",             3, longName,                        4, ERROR_INVALID_PARAMETER},
        {"an unknown device object",           3, PciRead(ObjectName(31), 0, 4),   4, ERROR_FILE_NOT_FOUND},
        {"a name of another kind",             3, PciRead(L"\\Device\\Video0", 0, 4), 4, ERROR_FILE_NOT_FOUND},
        {"configuration past its end",         3, PciRead(ObjectName(0), 254, 4),  4, ERROR_INVALID_PARAMETER},
        {"more than the output holds",         3, PciRead(ObjectName(0), 0, 8),    4, ERROR_INSUFFICIENT_BUFFER},
        {"a property it does not know",       11, Property(9, ObjectName(0)),      4, ERROR_INVALID_PARAMETER},
        {"a property into 2 bytes",           11, Property(14, ObjectName(0)),     2, ERROR_INSUFFICIENT_BUFFER},
        {"an unmap of a forged record",        8, Bytes(16, 7),                    0, ERROR_INVALID_PARAMETER},
        {"a read through a forged record",     9, Bytes(16, 7),                    4, ERROR_INVALID_PARAMETER},
    };
    // clang-format on
    auto before = notebook::DescribeHardware();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = Send(Code(c.function), c.in, c.outBytes);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_EQ(notebook::DescribeHardware(), before);
}

// The status register's low half holds the current ratio in bits 8..15 and the lowest in bits
// 24..28. Its high half holds the highest ratio in bits 8..12 and that ratio's voltage id in bits
// 0..5. The highest is 12 and the lowest 6, which is why ratio 20 is refused above.
TEST_F(DriverTest, ReachesTheRegistersOfTheLowestCoreOfTheThreadsAffinity) {
    auto status = Send(Code(1), MsrRead(0x198), 12);
    ASSERT_TRUE(status.ok);
    ASSERT_EQ(status.out.size(), 12u);
    EXPECT_EQ((U32(status.out, 8) >> 8) & 0xFF, 12u);               // current ratio
    EXPECT_EQ((U32(status.out, 8) >> 24) & 0x1F, 6u);               // lowest ratio
    EXPECT_EQ((U32(status.out, 4) >> 8) & 0x1F, 12u);               // highest ratio
    EXPECT_EQ(U32(status.out, 4) & 0x3F, 38u);                      // voltage id at the highest
    EXPECT_EQ(U32(Send(Code(1), MsrRead(0x19D), 12).out, 8), 18u);  // voltage id at the lowest

    std::thread([&] {
        // A new thread starts on all four cores, so the previous mask returned is 0b1111. Mask
        // 0b1100 puts its lowest core at 2, and only core 2 receives the writes below.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0b1100), 0b1111u);
        EXPECT_TRUE(Send(Code(2), MsrWrite(0x199, (8 << 8) | 30), 0).ok);
        // The expected duty 3 equals bits 1..3 of 0x16 (0x16 >> 1 & 7), while 0x21 is refused as
        // reserved.
        EXPECT_TRUE(Send(Code(2), MsrWrite(0x19A, 0x16), 0).ok);
    }).join();
    auto processor = notebook::ReadProcessor();
    ASSERT_TRUE(processor);
    ASSERT_EQ(processor->cores.size(), 4u);
    for (const auto& core : processor->cores) {
        SCOPED_TRACE(core.core);
        EXPECT_EQ(core.ratio, core.core == 2 ? 8u : 12u);
        EXPECT_EQ(core.duty, core.core == 2 ? 3u : 8u);
    }
    // This thread was never bound: it reaches core 0, which still runs at the highest ratio.
    EXPECT_EQ((U32(Send(Code(1), MsrRead(0x198), 12).out, 8) >> 8) & 0xFF, 12u);
}

// Four cores give masks of 0b1111. A thread handle passed where a process handle belongs is
// refused with ERROR_INVALID_HANDLE.
TEST(AffinityTest, BindsTheCallingThreadToCoresOfTheProcess) {
    TempMachine machine;
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process, 0b1111u);
    EXPECT_EQ(system, 0b1111u);
    EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &process, &system));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    std::thread([] {
        struct Case {
            DWORD_PTR mask;
            DWORD_PTR answer;  // 0: refused
        };
        // clang-format off
        const Case cases[] = {
            {0b0001, 0b1111},
            {0b0110, 0b0001},
            {0,      0},       // no core
            {0b10000, 0},      // a core the machine does not have
            {0b1000, 0b0110},
        };
        // clang-format on
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mask);
            EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), c.mask), c.answer);
            if (c.answer == 0) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            }
        }
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentProcess(), 1), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }).join();

    // Dropping to two cores narrows the process mask to match.
    ASSERT_TRUE(notebook::ChangeProcessor({.cores = 2}));
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process, 0b11u);
}

TEST_F(DriverTest, NamesEveryPciFunctionByItsDeviceObject) {
    // Object 16 is the hub's bridge at 0:31.0, whose identification words the hub agent reads.
    auto bus = Send(Code(11), Property(14, ObjectName(16)), 4);
    ASSERT_TRUE(bus.ok);
    EXPECT_EQ(U32(bus.out, 0), 0u);
    // Device 31, function 0 packs to 0x1F0000.
    EXPECT_EQ(Property16(16), (31u << 16) | 0u);
    auto words = Send(Code(3), PciRead(ObjectName(16), 0, 4), 4);
    ASSERT_TRUE(words.ok);
    EXPECT_EQ(U32(words.out, 0), 0x2A151F3Cu);

    // Renumbered, the same function answers to another object.
    ASSERT_TRUE(notebook::SetDriverHooks({.renumber = 3}));
    EXPECT_EQ(Property16(19), (31u << 16) | 0u);
    EXPECT_NE(Property16(16), (31u << 16) | 0u);
}

// Switching off makes configuration reads return all ones. The other hub functions stay on, and
// switching it back restores the exact value read before. An unknown function name is refused.
TEST_F(DriverTest, AFunctionTheHubSwitchedOffReadsAllOnesUntilItIsOnAgain) {
    // 0:27.0, the audio function, is object 2.
    auto read = [&] { return U32(Send(Code(3), PciRead(ObjectName(2), 0, 4), 4).out, 0); };
    DWORD vendor = read();
    EXPECT_NE(vendor, 0xFFFFFFFFu);
    ASSERT_TRUE(notebook::SetHubFunction(L"HD Audio", false));
    EXPECT_EQ(read(), 0xFFFFFFFFu);
    for (const auto& function : notebook::ReadHubFunctions())
        EXPECT_EQ(function.enabled, function.name != L"HD Audio") << ToUtf8(function.name);
    ASSERT_TRUE(notebook::SetHubFunction(L"HD Audio", true));
    EXPECT_EQ(read(), vendor);
    EXPECT_FALSE(notebook::SetHubFunction(L"Sound Blaster", false));
}

TEST_F(DriverTest, MapsMemoryAndReadsAndWritesThroughTheMapping) {
    // The map request carries the physical address at 0 and the length at 8. The first 8 bytes of
    // the 16-byte record it returns identify the mapping in later requests.
    Bytes map(16);
    PutU32(map, 0, 0xFED1B000);
    PutU32(map, 8, 4);
    auto record = Send(Code(7), map, 16);
    ASSERT_TRUE(record.ok);
    ASSERT_EQ(record.out.size(), 16u);
    // A write is the record's 8 bytes, the count at 8 and the data at 12.
    Bytes write(19, 0);
    std::copy_n(record.out.begin(), 8, write.begin());
    PutU32(write, 8, 4);
    PutU32(write, 12, 0xA5A55A5A);
    EXPECT_TRUE(Send(Code(10), write, 0).ok);
    Bytes read(16, 0);
    std::copy_n(record.out.begin(), 8, read.begin());
    PutU32(read, 8, 4);
    auto value = Send(Code(9), read, 4);
    ASSERT_TRUE(value.ok);
    EXPECT_EQ(U32(value.out, 0), 0xA5A55A5Au);
    // Five bytes exceed the four mapped, so the read is refused.
    PutU32(read, 8, 5);
    EXPECT_FALSE(Send(Code(9), read, 5).ok) << "more than was mapped";

    // Unmap takes the whole record. Afterwards reads through it fail, and a second unmap fails
    // too.
    EXPECT_TRUE(Send(Code(8), record.out, 0).ok);
    PutU32(read, 8, 4);
    EXPECT_FALSE(Send(Code(9), read, 4).ok) << "a mapping that is gone";
    EXPECT_FALSE(Send(Code(8), record.out, 0).ok) << "unmapped twice";
}

TEST_F(DriverTest, ReadsAndWritesPortsOfEachSize) {
    // Each size writes port 0x70 and reads it back at the same width. The answer must equal the
    // data written, byte for byte.
    for (DWORD size : {1u, 2u, 4u}) {
        SCOPED_TRACE(size);
        Bytes data = {0x11, 0x22, 0x33, 0x44};
        data.resize(size);
        EXPECT_TRUE(Send(Code(6), PortRequest(0x70, size, data), 0).ok);
        auto answer = Send(Code(5), PortRequest(0x70, size), size);
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.out, data);
    }
}

TEST_F(DriverTest, HooksFailAChosenCodeShortenAnswersAndHoldRequests) {
    // failError 0 shows a forced failure can report error 0.
    ASSERT_TRUE(notebook::SetDriverHooks({.failCode = Code(1), .failError = 0}));
    auto failed = Send(Code(1), MsrRead(0x198), 12);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, 0u);
    ASSERT_TRUE(notebook::SetDriverHooks({.failCode = Code(3), .failError = 31}));
    EXPECT_EQ(Send(Code(3), PciRead(ObjectName(0), 0, 4), 4).error, 31u);
    // Each SetDriverHooks call replaces the whole set, so the failure forced on Code(1) is gone
    // once Code(3) is chosen.
    EXPECT_TRUE(Send(Code(1), MsrRead(0x198), 12).ok);

    ASSERT_TRUE(notebook::SetDriverHooks({.shortCode = Code(3)}));
    EXPECT_EQ(Send(Code(3), PciRead(ObjectName(0), 0, 4), 4).out.size(), 3u);

    ASSERT_TRUE(notebook::SetDriverHooks({.holdMilliseconds = 300}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Send(Code(1), MsrRead(0x198), 12).ok);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // Hooks are cleared so that no later request in the test is held or failed.
    ASSERT_TRUE(notebook::SetDriverHooks({}));
}

// Sleep(20000) at one percent should take 200 ms. The lower bound proves it was shortened and not
// skipped, and the upper bound proves it was not slept in full. Sleep(0) adds nothing measurable.
TEST(SleepScaleTest, ShortensTimedSleepsAndLeavesZeroAlone) {
    TempMachine machine;
    ASSERT_TRUE(machine.Get().SetSetting(kSleepPercentSetting, L"1"));
    auto start = std::chrono::steady_clock::now();
    Sleep(20000);
    Sleep(0);
    // 20 s at 1 percent is 200 ms; a sleep of the full length would be unmistakable.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A folder made before the hardware tables existed: its accounts stay, and the driver serves it.
TEST(HardwareMigrationTest, AFolderOfThePreviousSchemaUpgradesAndKeepsItsAccounts) {
    TempMachine scratch;
    auto folder = scratch.Folder() / "old";
    // The folder is built with the schema as it stood before the cpu_cores table. An account is
    // added to it the old way, and then the process switches to it with UseMachine.
    ASSERT_TRUE(testing::CreateFolderBefore(folder, "cpu_cores"));
    ASSERT_TRUE(testing::AddOldAccount(folder));
    std::string why;
    ASSERT_TRUE(UseMachine(folder, &why)) << why;
    EXPECT_TRUE(testing::MachineKeptOldAccount());
    auto processor = notebook::ReadProcessor();
    ASSERT_TRUE(processor);
    // After the upgrade, the processor reads with the four cores of a new machine and the hub
    // lists 13 functions.
    EXPECT_EQ(processor->cores.size(), 4u);
    EXPECT_EQ(notebook::ReadHubFunctions().size(), 13u);
}

}  // namespace
}  // namespace platform
