// The hub agent over the installed "KoltCfg.ini" and over changed copies of it: identification,
// every function switched off and on as the hub sees it, the register arithmetic and the refusals.

#include <gtest/gtest.h>

#include "HardwareTestSupport.h"
#include "HwKolt.h"
#include "PavlibDrv.h"
#include "platform/text.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HwKoltTest, unit);

namespace {

using namespace platform;

// Returns the enabled flag of the hub's first function with this name; an unknown name records a
// non-fatal failure and returns false, so a misspelt name cannot pass as switched off.
bool HubSaysOn(const std::wstring& name) {
    for (const auto& function : notebook::ReadHubFunctions()) {
        if (function.name == name)
            return function.enabled;
    }
    ADD_FAILURE() << "no hub function " << ToUtf8(name);
    return false;
}

class HwKoltTest : public HardwareMachineTest {};

TEST_F(HwKoltTest, IdentifiesTheHubByItsSecondEntry) {
    CHwKolt agent;
    // The first Setup(1) returns 0, and a second call on the same set-up agent returns 1.
    EXPECT_EQ(agent.Setup(1), 0);
    EXPECT_EQ(agent.Setup(1), 1);
    int on = -1;
    EXPECT_EQ(agent.GetFunctionDisable(L"HD Audio", &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(agent.GetVersion(), 1000u);
}

TEST_F(HwKoltTest, EveryFunctionGoesOffAndOnAsTheHubSeesIt) {
    CHwKolt agent;
    ASSERT_EQ(agent.Setup(1), 0);
    // Each function the simulated hub lists is switched with 0 and read back as 0, then switched
    // with 1 and read back as 1, with the hub's own view checked each time; an ASSERT stops the
    // test at the first refused switch.
    for (const auto& function : notebook::ReadHubFunctions()) {
        SCOPED_TRACE(ToUtf8(function.name));
        const wchar_t* name = function.name.c_str();
        int on = -1;
        ASSERT_EQ(agent.FunctionDisable(name, 0), 0);
        EXPECT_FALSE(HubSaysOn(name));
        EXPECT_EQ(agent.GetFunctionDisable(name, &on), 0);
        EXPECT_EQ(on, 0);
        ASSERT_EQ(agent.FunctionDisable(name, 1), 0);
        EXPECT_TRUE(HubSaysOn(name));
        EXPECT_EQ(agent.GetFunctionDisable(name, &on), 0);
        EXPECT_EQ(on, 1);
    }
    // Every function is on again: nothing else was touched on the way.
    for (const auto& function : notebook::ReadHubFunctions())
        EXPECT_TRUE(function.enabled) << ToUtf8(function.name);
}

TEST_F(HwKoltTest, SetupWithoutIdentifyingFindsNoFunctions) {
    CHwKolt agent;
    // Setup(0) succeeds yet leaves no function usable, and the later Setup(1) returns 0 rather
    // than 1, so the first call did not count as a finished setup.
    EXPECT_EQ(agent.Setup(0), 0);
    int on = -1;
    EXPECT_EQ(agent.GetFunctionDisable(L"HD Audio", &on), E_FAIL);
    EXPECT_EQ(agent.Setup(1), 0);
    EXPECT_EQ(agent.GetFunctionDisable(L"HD Audio", &on), 0);
}

TEST_F(HwKoltTest, IdentificationEntriesDecideTheChip) {
    struct Case {
        const char* what;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
        LONG result;
    };
    // clang-format off
    const Case cases[] = {
        {"the first entry without Bus",       L"Kolt Identification 0", L"Bus",          L"",          E_FAIL},
        {"the first entry of another case",   L"Kolt Identification 0", L"RegisterType", L"pciconfig", 0},
        {"the first entry of size 3",         L"Kolt Identification 0", L"ValueSize",    L"3",         E_FAIL},
        {"the second entry not matching",     L"Kolt Identification 1", L"Value",        L"0x2a16",    E_FAIL},
        {"no entries",                        L"Device Identifications", L"KoltIdNumbers", L"0",       E_FAIL},
        {"a match without a name",            L"Kolt Identification 1", L"Name",         L"",          E_FAIL},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        // A fresh install restores KoltCfg.ini before each case, so exactly one entry differs from
        // the installed file when Setup reads it.
        ASSERT_TRUE(pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, &why));
        SetKolt(c.section, c.key, c.value);
        CHwKolt agent;
        // The value pciconfig still matches, so the register type is compared without regard to
        // case; an empty Bus, size 3, a zero count, another value or an empty name each make Setup
        // fail.
        EXPECT_EQ(agent.Setup(1), c.result);
    }
}

TEST_F(HwKoltTest, AMissingFileIsLogged) {
    // With the installed file removed, Setup fails and logs that the file could not be
    // initialized.
    ASSERT_TRUE(DeleteFileW(L"C:\\Program Files\\Tavrin\\Pavlib\\KoltCfg.ini"));
    CHwKolt agent;
    EXPECT_EQ(agent.Setup(1), E_FAIL);
    EXPECT_TRUE(Logged("Cannot initialize cfg file KoltCfg.ini"));
}

TEST_F(HwKoltTest, SetsAndClearsTheBitTheFileNames) {
    // A test function in the bridge's spare configuration byte 0xF8: DisableType 1, bit 3.
    SetKolt(L"Kolt-E Devices", L"DeviceNumbers", L"14");
    // Raising the count to 14 makes Name13 the last entry read, and its value names the section
    // that describes the new function.
    SetKolt(L"Kolt-E Devices", L"Name13", L"Spare");
    for (auto [key, value] : {std::pair{L"RegisterType", L"PCIConfig"},
                              {L"Bus", L"0"},
                              {L"Device", L"31"},
                              {L"Function", L"0"},
                              {L"ValueOffset", L"0xf8"},
                              {L"ValueSize", L"1"},
                              {L"Bit", L"3"},
                              {L"DisableType", L"1"}}) {
        SetKolt(L"Spare", key, value);
    }
    CHwKolt agent;
    ASSERT_EQ(agent.Setup(1), 0);
    wchar_t bridge[64];
    ASSERT_EQ(agent.GetDeviceName(0, 31, 0, bridge, 64), 0);
    auto spare = [&] {
        BYTE value = 0;
        EXPECT_EQ(agent.ReadPCIConfig(bridge, 0xF8, &value, 1), 0);
        return value;
    };
    int on = -1;
    // With DisableType 1, switching with 0 sets bit 3 (0x08) and reads back 0, and switching with
    // 1 clears it and reads back 1.
    EXPECT_EQ(agent.FunctionDisable(L"Spare", 0), 0);
    EXPECT_EQ(spare(), 0x08);
    EXPECT_EQ(agent.GetFunctionDisable(L"Spare", &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(agent.FunctionDisable(L"Spare", 1), 0);
    EXPECT_EQ(spare(), 0x00);
    EXPECT_EQ(agent.GetFunctionDisable(L"Spare", &on), 0);
    EXPECT_EQ(on, 1);

    // Another disable value sets the bit whatever is asked, and always reads as on.
    SetKolt(L"Spare", L"DisableType", L"2");
    // The agent is not set up again after this change, yet the new DisableType takes effect, so
    // function entries are read from the file at each call; the bit goes from 0x00 to 0x08.
    EXPECT_EQ(agent.FunctionDisable(L"Spare", 0), 0);
    EXPECT_EQ(spare(), 0x08);
    EXPECT_EQ(agent.GetFunctionDisable(L"Spare", &on), 0);
    EXPECT_EQ(on, 1);

    // A bit beyond the register's width is refused, and the register stays as it was.
    SetKolt(L"Spare", L"DisableType", L"1");
    SetKolt(L"Spare", L"Bit", L"8");
    // ValueSize 1 gives bits 0 to 7, so bit 8 is refused, and the register keeps the 0x08 left by
    // the DisableType 2 step.
    EXPECT_EQ(agent.FunctionDisable(L"Spare", 1), E_FAIL);
    EXPECT_EQ(spare(), 0x08);
    // A null output pointer with this section also returns E_FAIL.
    EXPECT_EQ(agent.GetFunctionDisable(L"Spare", nullptr), E_FAIL);
}

TEST_F(HwKoltTest, AWindowRegisterLiesAtTheMaskedBasePlusTheOffset) {
    // The bridge's memory base reads 0x1001 under the mask 0xF000: the register is at 0x1010.
    CHwKolt agent;
    ASSERT_EQ(agent.Setup(1), 0);
    wchar_t bridge[64];
    ASSERT_EQ(agent.GetDeviceName(0, 31, 0, bridge, 64), 0);
    DWORD base = 0x1001;
    // The base is written at 0xE0, the offset that AddressOffset names; under AddressMask 0xF000
    // it becomes 0x1000, and adding ValueOffset 0x10 gives 0x1010.
    ASSERT_EQ(agent.WritePCIConfig(bridge, 0xE0, &base, 4), 0);
    SetKolt(L"Kolt-E Devices", L"DeviceNumbers", L"14");
    SetKolt(L"Kolt-E Devices", L"Name13", L"Window");
    for (auto [key, value] : {std::pair{L"RegisterType", L"Memory"},
                              {L"Bus", L"0"},
                              {L"Device", L"31"},
                              {L"Function", L"0"},
                              {L"AddressOffset", L"0xe0"},
                              {L"AddressSize", L"4"},
                              {L"AddressMask", L"0xf000"},
                              {L"ValueOffset", L"0x10"},
                              {L"ValueSize", L"2"},
                              {L"Bit", L"9"},
                              {L"DisableType", L"0"}}) {
        SetKolt(L"Window", key, value);
    }
    // Each read maps two bytes at the address, reads them and unmaps them again, so no mapping
    // outlives a check.
    auto registerAt = [&](DWORD address) {
        void* mapping = nullptr;
        EXPECT_EQ(
            agent.MapMemorySpace(reinterpret_cast<void*>(std::uintptr_t{address}), 2, &mapping), 0);
        WORD value = 0;
        EXPECT_EQ(agent.ReadMemory(mapping, &value, 2), 0);
        EXPECT_EQ(agent.UnmapMemorySpace(mapping), 0);
        return value;
    };
    // With DisableType 0 the sense is the reverse of type 1: switching with 1 sets bit 9 of the
    // two-byte register (0x0200), and switching with 0 clears it.
    EXPECT_EQ(agent.FunctionDisable(L"Window", 1), 0);
    EXPECT_EQ(registerAt(0x1010), 0x0200);
    EXPECT_EQ(agent.FunctionDisable(L"Window", 0), 0);
    EXPECT_EQ(registerAt(0x1010), 0x0000);

    // The same through the I/O window: base 0x1001 under 0xF000 plus 0x10.
    SetKolt(L"Window", L"RegisterType", L"IO");
    // Only the register type changes, so the same 0x1010 is now used as a port, and bit 9 shows
    // there.
    EXPECT_EQ(agent.FunctionDisable(L"Window", 1), 0);
    WORD port = 0;
    EXPECT_EQ(agent.ReadIoPort(0x1010, &port, 2), 0);
    EXPECT_EQ(port, 0x0200);
}

TEST_F(HwKoltTest, FunctionSectionsMissingAKeyAreRefused) {
    struct Case {
        const char* what;
        const wchar_t* function;
        const wchar_t* key;
        const wchar_t* value;
    };
    // clang-format off
    const Case cases[] = {
        {"an unknown function",          L"Sound Blaster", nullptr,          nullptr},
        {"another register type",        L"HD Audio",      L"RegisterType",  L"memory"},
        {"no Bit",                       L"Modem",         L"Bit",           L""},
        {"an address of size 3",         L"SM Bus",        L"AddressSize",   L"3"},
        {"a register of size 8",         L"Thermal Throttle", L"ValueSize",  L"8"},
        {"no DisableType",               L"PCIE3",         L"DisableType",   L""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh install, so only its own key is changed.
        ASSERT_TRUE(pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, nullptr));
        if (c.key)
            SetKolt(c.function, c.key, c.value);
        CHwKolt agent;
        // Setup still succeeds here; a broken or unknown function section is refused only when
        // that function is switched or read.
        ASSERT_EQ(agent.Setup(1), 0);
        int on = -1;
        EXPECT_EQ(agent.FunctionDisable(c.function, 0), E_FAIL);
        EXPECT_EQ(agent.GetFunctionDisable(c.function, &on), E_FAIL);
    }
    // None of the refused cases switched any hub function.
    for (const auto& function : notebook::ReadHubFunctions())
        EXPECT_TRUE(function.enabled) << ToUtf8(function.name);
}

TEST_F(HwKoltTest, AMappingIsReleasedWhateverFails) {
    CHwKolt agent;
    ASSERT_EQ(agent.Setup(1), 0);
    struct Case {
        DWORD failCode;
        bool read;
        LONG result;
    };
    // clang-format off
    const Case cases[] = {
        {IOCTL_WRITE_MEMORY,   false, static_cast<LONG>(0x8007001D)},
        {IOCTL_READ_MEMORY,    false, static_cast<LONG>(0x8007001D)},
        {IOCTL_READ_MEMORY,    true,  static_cast<LONG>(0x8007001D)},
        {IOCTL_UNMAP_MEMEMORY, false, static_cast<LONG>(0x8007001D)},
        {IOCTL_MAP_MEMORY,     true,  static_cast<LONG>(0x8007001D)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failCode);
        // Error 29 becomes 0x8007001D; HD Audio is reached through a memory mapping, so each case
        // fails one of map, read, write or unmap.
        ASSERT_TRUE(notebook::SetDriverHooks({.failCode = c.failCode, .failError = 29}));
        // The driver's count of open mappings afterwards must equal this count, or be one higher
        // only when the unmap itself failed.
        std::size_t before = notebook::DriverMappings();
        int on = -1;
        EXPECT_EQ(c.read ? agent.GetFunctionDisable(L"HD Audio", &on)
                         : agent.FunctionDisable(L"HD Audio", 0),
                  c.result);
        // A failed unmap leaves the mapping with the driver; the agent tried to release it.
        EXPECT_EQ(notebook::DriverMappings(),
                  before + (c.failCode == IOCTL_UNMAP_MEMEMORY ? 1 : 0));
        ASSERT_TRUE(notebook::SetDriverHooks({}));
        // The check is waived when only the unmap failed; the switch below turns HD Audio back on
        // for the next case.
        EXPECT_TRUE(HubSaysOn(L"HD Audio") || c.failCode == IOCTL_UNMAP_MEMEMORY);
        ASSERT_EQ(agent.FunctionDisable(L"HD Audio", 1), 0);
    }
}

TEST_F(HwKoltTest, ACopyIsClosedAndUnidentified) {
    CHwKolt agent;
    ASSERT_EQ(agent.Setup(1), 0);
    // A copy of a set-up agent is not set up: its read fails, and its first Setup returns 0, as it
    // would for a new agent.
    CHwKolt copy(agent);
    int on = -1;
    EXPECT_EQ(copy.GetFunctionDisable(L"HD Audio", &on), E_FAIL);
    EXPECT_EQ(copy.Setup(1), 0) << "identified anew";
    CHwKolt assigned;
    // An assigned agent is likewise not set up.
    assigned = agent;
    EXPECT_EQ(assigned.GetFunctionDisable(L"HD Audio", &on), E_FAIL);
}

}  // namespace
