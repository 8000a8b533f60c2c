// MX_Initialize, the notify thread and MX_Uninitialize, inside one process.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PluginEntry.h"
#include "PluginTestSupport.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "test_labels.h"

// Each callback from the plugin is recorded as one entry. pModuleId is kept as a pointer, so tests
// compare it by identity with MX_GetModuleId. The name is copied. nValue holds a 4-byte payload
// and stays 0 for any other length.
PAVREL_SUITE_LABELS(NotifyThreadTest, unit, threads);

namespace {

struct RECEIVED {
    const char* pModuleId;
    std::string sName;
    std::int32_t nValue;
    unsigned uLength;
};

// The plugin's notify thread writes these through RecordEvent and the test thread reads them in
// WaitForEvents. Every access holds s_Mutex.
std::mutex s_Mutex;
std::condition_variable s_Arrived;
std::vector<RECEIVED> s_Events;

// This is the callback handed to the plugin through m_Host. The name is copied into a std::string
// before the call returns. The payload is read only when it is exactly 4 bytes, which is how a
// scheme id arrives in nValue.
void RecordEvent(const char* pModuleId, const char* szName, const void* pData, unsigned uLength) {
    RECEIVED event{pModuleId, szName, 0, uLength};
    if (uLength == 4)
        std::memcpy(&event.nValue, pData, 4);
    std::lock_guard lock(s_Mutex);
    s_Events.push_back(event);
    s_Arrived.notify_all();
}

// The events received once there are at least `count` of them (at most 10 s).
std::vector<RECEIVED> WaitForEvents(std::size_t count) {
    std::unique_lock lock(s_Mutex);
    // The predicate guards against spurious wakeups. After 10 s the wait gives up with fewer
    // events, so callers check the size they get back.
    s_Arrived.wait_for(lock, std::chrono::seconds(10), [&] { return s_Events.size() >= count; });
    return s_Events;
}

class NotifyThreadTest : public PluginMachineTest {
  protected:
    void SetUp() override {
        PluginMachineTest::SetUp();
        std::lock_guard lock(s_Mutex);
        // Without this, events left over from an earlier test would satisfy WaitForEvents at once.
        s_Events.clear();
    }
    void TearDown() override {
        // The test that checks uninitialising shows the notify thread has ended once
        // MX_Uninitialize returns, so no callback runs into the next test's cleared vector.
        MX_Uninitialize();
        m_applied.Close();
    }

    // The first field is the struct's own size and the second is the event callback.
    MirelHost m_Host{sizeof(MirelHost), RecordEvent};
    SchemeAppliedSignal m_applied;
};

TEST_F(NotifyThreadTest, ReportsSchemeAppliedWithZeroWhenTheIdIsMissing) {
    MakeLogFolder();
    ASSERT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_SUCCESS);
    m_applied.Signal();
    auto events = WaitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].pModuleId, MX_GetModuleId());
    EXPECT_EQ(events[0].sName, "SCHEME_APPLIED");
    EXPECT_EQ(events[0].uLength, 4u);
    EXPECT_EQ(events[0].nValue, 0);
    EXPECT_NE(Log().find("Create Event APPLY_SCHEME_EVENT\r\n"), std::string::npos);
    EXPECT_NE(Log().find("send event PM_SCHEME_APPLIED back with 0\r\n"), std::string::npos);
}

TEST_F(NotifyThreadTest, ReportsTheAppliedSchemesId) {
    SetCurrentScheme(7);
    ASSERT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_SUCCESS);
    m_applied.Signal();
    auto events = WaitForEvents(1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].nValue, 7);
}

TEST_F(NotifyThreadTest, TwoSignalsBeforeTheResetGiveOneEvent) {
    // The scheme service made the event and signalled it twice before the plugin started.
    m_applied.Signal();
    m_applied.Signal();
    ASSERT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(WaitForEvents(1).size(), 1u);
    SetCurrentScheme(9);
    m_applied.Signal();
    auto events = WaitForEvents(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].nValue, 0);
    EXPECT_EQ(events[1].nValue, 9);
}

TEST_F(NotifyThreadTest, UninitializeEndsTheThreadBeforeItReturns) {
    MakeLogFolder();
    ASSERT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(MX_Uninitialize(), MIREL_OPERATION_SUCCESS);
    EXPECT_NE(Log().find("return PMNotifyHandler\r\n"), std::string::npos);
    CPluginHelper* pHelper = CPluginHelper::Instance();
    // After a clean stop both handles are cleared but the host pointer is kept. A second
    // MX_Initialize then works again.
    EXPECT_EQ(pHelper->m_hNotifyThread, nullptr);
    EXPECT_EQ(pHelper->m_hApplyEvent, nullptr);
    EXPECT_EQ(pHelper->m_pHost, &m_Host);

    // And the plugin can be initialised again.
    ASSERT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_SUCCESS);
    m_applied.Signal();
    EXPECT_EQ(WaitForEvents(1).size(), 1u);
}

TEST_F(NotifyThreadTest, FailsWhenTheEventCannotBeMade) {
    // Another kind of object already has the name.
    platform::HANDLE hMutex = platform::CreateMutexW(nullptr, platform::FALSE, L"ApplySchemeEvent");
    ASSERT_NE(hMutex, nullptr);
    EXPECT_EQ(MX_Initialize(&m_Host), MIREL_OPERATION_FAIL);
    CPluginHelper* pHelper = CPluginHelper::Instance();
    EXPECT_EQ(pHelper->m_hApplyEvent, nullptr);
    EXPECT_EQ(pHelper->m_hNotifyThread, nullptr);
    EXPECT_EQ(pHelper->m_pHost, &m_Host);
    platform::CloseHandle(hMutex);
}

}  // namespace
