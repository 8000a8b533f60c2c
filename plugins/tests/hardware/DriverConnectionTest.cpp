// The driver connection: the XP and Vista rules, the busy lock, failures as HRESULTs, and the
// raw hardware access of CHwIA over it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "HardwareTestSupport.h"
#include "HwIA.h"
#include "PavlibDrv.h"
#include "deadlines.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HwIATest, unit);
PAVREL_SUITE_LABELS(VistaConnectionTest, unit);
PAVREL_SUITE_LABELS(XpConnectionTest, unit);

namespace {

using namespace platform;

DWORD ReadStatus() {
    DWORD reg = 0x198;
    DWORD out[3] = {};
    DWORD returned = 0;
    return static_cast<DWORD>(PavlibDrvIoControl(IOCTL_PAVLIBEBL_MSR_READ, &reg, sizeof reg, out,
                                                 sizeof out, &returned, nullptr));
}

class XpConnectionTest : public HardwareMachineTest {};

class VistaConnectionTest : public HardwareMachineTest {
  protected:
    VistaConnectionTest() : HardwareMachineTest(WindowsVersion::Vista) {}
};

TEST_F(VistaConnectionTest, OpensOnceAndStaysOpenAfterClose) {
    EXPECT_EQ(PavlibDrvOpen(), 0);
    // Without the driver a new open would fail, so a second success opened nothing.
    ASSERT_TRUE(notebook::SetDriverPresent(false));
    EXPECT_EQ(PavlibDrvOpen(), 0);
    EXPECT_EQ(PavlibDrvClose(), 0);
    EXPECT_EQ(ReadStatus(), 0u);
    EXPECT_TRUE(Logged("Windows version 6.0"));
}

TEST_F(XpConnectionTest, AnOpenReplacesTheHeldHandleAndCloseEndsIt) {
    EXPECT_EQ(PavlibDrvOpen(), 0);
    EXPECT_EQ(ReadStatus(), 0u);
    ASSERT_TRUE(notebook::SetDriverPresent(false));
    // The open is tried anew, fails, and the held handle is not left behind.
    EXPECT_EQ(PavlibDrvOpen(), static_cast<LONG>(0x80070002));
    EXPECT_TRUE(Logged("Open connection with driver failed for 2.\n"));
    EXPECT_EQ(ReadStatus(), static_cast<DWORD>(E_FAIL));
    EXPECT_TRUE(Logged("CPavlibDrvMgr::DeviceIoControl failed: device not opened\n"));

    ASSERT_TRUE(notebook::SetDriverPresent(true));
    EXPECT_EQ(PavlibDrvOpen(), 0);
    EXPECT_EQ(PavlibDrvClose(), 0);
    EXPECT_EQ(ReadStatus(), static_cast<DWORD>(E_FAIL));
    EXPECT_TRUE(Logged("Windows version 5.1"));
}

TEST_F(XpConnectionTest, ARequestWhileAnotherHoldsTheLockFailsAtOnce) {
    ASSERT_EQ(PavlibDrvOpen(), 0);
    ASSERT_TRUE(notebook::SetDriverHooks({.holdUntilReleased = true}));
    DWORD held = 1;
    std::thread holder([&] { held = ReadStatus(); });
    // The driver holds the first request, and with it the connection's lock, until released.
    EXPECT_TRUE(platform::testing::WaitUntil([] { return notebook::DriverRequestsHeld() == 1; }));
    // Answered while the first is still held: a request that waited for the lock would still
    // wait when the deadline ends, and releasing the first below would only then end it.
    auto second = std::async(std::launch::async, ReadStatus);
    EXPECT_EQ(second.wait_for(platform::testing::Generous(std::chrono::seconds(30))),
              std::future_status::ready)
        << "a request waited for the lock";
    EXPECT_EQ(notebook::DriverRequestsHeld(), 1u);
    ASSERT_TRUE(notebook::SetDriverHooks({}));
    EXPECT_EQ(second.get(), static_cast<DWORD>(E_FAIL));
    holder.join();
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(
        Logged("CPavlibDrvMgr::DeviceIoControl failed for cannot enter the critical section\n"));
}

TEST_F(XpConnectionTest, DriverFailuresBecomeHResultsAndNoneReadsAsSuccess) {
    ASSERT_EQ(PavlibDrvOpen(), 0);
    struct Case {
        DWORD error;
        DWORD result;
    };
    // clang-format off
    const Case cases[] = {
        {31,          0x8007001F},
        {0x80004001,  0x80004001},  // already an HRESULT
        {0,           static_cast<DWORD>(E_FAIL)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(
            notebook::SetDriverHooks({.failCode = IOCTL_PAVLIBEBL_MSR_READ, .failError = c.error}));
        EXPECT_EQ(ReadStatus(), c.result);
    }
    EXPECT_EQ(HResultFromDriverError(0), E_FAIL);
}

TEST_F(XpConnectionTest, AgentsSetUpOnceAndCopiesOwnNothing) {
    CHwIA agent;
    EXPECT_EQ(agent.Setup(), 0);
    EXPECT_EQ(agent.Setup(), 1);
    ULONGLONG value = 0;
    {
        CHwIA copy(agent);
        EXPECT_EQ(copy.ReadMSR(0x198, &value), E_FAIL);
        EXPECT_TRUE(Logged("The handle of the device doesn't exist."));
    }
    // The copy never held the connection, so its end closed nothing.
    EXPECT_EQ(agent.ReadMSR(0x198, &value), 0);
    EXPECT_EQ(agent.GetVersion(), 1000u);

    // An assigned agent ends its own use first (on XP that closes the process's connection) and
    // becomes a closed one.
    CHwIA assigned;
    ASSERT_EQ(assigned.Setup(), 0);
    assigned = agent;
    EXPECT_EQ(assigned.ReadMSR(0x198, &value), E_FAIL);
    EXPECT_EQ(assigned.Setup(), 0);
    EXPECT_EQ(assigned.ReadMSR(0x198, &value), 0);
}

class HwIATest : public HardwareMachineTest {
  protected:
    void SetUp() override {
        HardwareMachineTest::SetUp();
        ASSERT_EQ(m_agent.Setup(), 0);
    }
    std::wstring NameOf(DWORD bus, DWORD device, DWORD function) {
        wchar_t name[64] = L"";
        EXPECT_EQ(m_agent.GetDeviceName(bus, device, function, name, 64), 0);
        return name;
    }

    CHwIA m_agent;
};

TEST_F(HwIATest, ReadsAndWritesEveryKindOfHardware) {
    ULONGLONG status = 0;
    ASSERT_EQ(m_agent.ReadMSR(0x198, &status), 0);
    EXPECT_EQ((status >> 8) & 0xFF, 12u);
    ULONGLONG control = (8 << 8) | 30;
    EXPECT_EQ(m_agent.WriteMSR(0x199, &control), 0);
    EXPECT_EQ(ReadRegisterDirectly(0x199), control);
    EXPECT_EQ(m_agent.ReadMSR(0x123, &status), static_cast<LONG>(0x80070057));
    EXPECT_TRUE(Logged("IOCTL_PAVLIBEBL_MSR_READ failed for 0x80070057\n"));

    DWORD word = 0x1234;
    EXPECT_EQ(m_agent.WriteIoPort(0x72, &word, 2), 0);
    DWORD back = 0;
    EXPECT_EQ(m_agent.ReadIoPort(0x72, &back, 2), 0);
    EXPECT_EQ(back, 0x1234u);

    void* mapping = nullptr;
    ASSERT_EQ(m_agent.MapMemorySpace(reinterpret_cast<void*>(0x100000), 4, &mapping), 0);
    word = 0xCAFE;
    EXPECT_EQ(m_agent.WriteMemory(mapping, &word, 4), 0);
    back = 0;
    EXPECT_EQ(m_agent.ReadMemory(mapping, &back, 4), 0);
    EXPECT_EQ(back, 0xCAFEu);
    EXPECT_EQ(m_agent.UnmapMemorySpace(mapping), 0);

    std::wstring bridge = NameOf(0, 31, 0);
    EXPECT_EQ(bridge, L"\\Device\\NTPNP_PCI0016");
    DWORD ids = 0;
    EXPECT_EQ(m_agent.ReadPCIConfig(bridge.c_str(), 0, &ids, 4), 0);
    EXPECT_EQ(ids, 0x2A151F3Cu);
}

TEST_F(HwIATest, RefusesBadArgumentsWithoutARequest) {
    BYTE buffer[8] = {};
    void* mapping = nullptr;
    wchar_t longName[51];
    std::wmemset(longName, L'x', 50);
    longName[50] = 0;
    wchar_t name[50];
    struct Case {
        const char* what;
        LONG result;
        const char* line;
    };
    const Case cases[] = {
        {"a port of size 3", m_agent.WriteIoPort(0x70, buffer, 3), "The uPortSize is invalid 3."},
        {"a null mapping", m_agent.MapMemorySpace(buffer, 4, nullptr), "Invalidate parameters."},
        {"a zero length", m_agent.MapMemorySpace(buffer, 0, &mapping), "Invalidate parameters."},
        {"a null record", m_agent.UnmapMemorySpace(nullptr), "Invalidate parameters."},
        {"a read of nothing", m_agent.ReadMemory(buffer, buffer, 0), "Invalidate parameters."},
        {"a PCI read without name", m_agent.ReadPCIConfig(nullptr, 0, buffer, 4),
         "Invalidate parameters."},
        {"a 50-character name", m_agent.ReadPCIConfig(longName, 0, buffer, 4), nullptr},
        {"a property of a long name", m_agent.GetDeviceProperty(14, longName, buffer, 4),
         "The device name is too long"},
        {"a name buffer of 50", m_agent.GetDeviceName(0, 31, 0, name, 50), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, E_FAIL);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

TEST_F(HwIATest, AShortPciReadFailsThoughTheDriverSucceeded) {
    std::wstring bridge = NameOf(0, 31, 0);
    ASSERT_TRUE(notebook::SetDriverHooks({.shortCode = IOCTL_READ_PCI_CONFIG}));
    DWORD ids = 0;
    EXPECT_EQ(m_agent.ReadPCIConfig(bridge.c_str(), 0, &ids, 4), E_FAIL);
    EXPECT_TRUE(Logged("IOCTL_READ_PCI_CONFIG failed"));
    // A property query's byte count is not looked at.
    ASSERT_TRUE(notebook::SetDriverHooks({.shortCode = IOCTL_GET_DEVICE_PROPERTY}));
    DWORD bus = 7;
    EXPECT_EQ(m_agent.GetDeviceProperty(14, bridge.data(), &bus, 4), 0);
}

TEST_F(HwIATest, AStaleNameEntryIsLookedUpAgain) {
    EXPECT_EQ(NameOf(0, 31, 0), L"\\Device\\NTPNP_PCI0016");
    // The devices were enumerated again: the table's entry names another function now.
    ASSERT_TRUE(notebook::SetDriverHooks({.renumber = 5}));
    EXPECT_EQ(NameOf(0, 31, 0), L"\\Device\\NTPNP_PCI0021");
    ASSERT_TRUE(notebook::SetDriverHooks({}));
    EXPECT_EQ(NameOf(0, 31, 0), L"\\Device\\NTPNP_PCI0016");
}

TEST_F(HwIATest, EntriesWhoseQueriesFailedNeverMatch) {
    // Object 0 is the host bridge at 0:0.0; with every property query failing the table is
    // filled with nothing, and a search for 0:0.0 finds nothing either.
    ASSERT_TRUE(notebook::SetDriverHooks({.failCode = IOCTL_GET_DEVICE_PROPERTY, .failError = 1}));
    wchar_t name[64] = L"";
    EXPECT_EQ(m_agent.GetDeviceName(0, 0, 0, name, 64), E_FAIL);
    EXPECT_EQ(m_agent.GetDeviceName(0, 31, 0, name, 64), E_FAIL);
    ASSERT_TRUE(notebook::SetDriverHooks({}));
    EXPECT_EQ(NameOf(0, 0, 0), L"\\Device\\NTPNP_PCI0000");
}

}  // namespace
