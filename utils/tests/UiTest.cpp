// What reaches windows and the notification area: the report of the service's loss and the
// removal of the desktop's own battery icon.

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "TrayTestSupport.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(AbortHandlerTest, process);
PAVREL_SUITE_LABELS(BatteryIconTest, unit);

namespace {

using pavra_test::TrayHostTest;
using pavra_test::TrayTest;
using ::testing::HasSubstr;

const std::chrono::seconds WAIT_LIMIT(15);

// The hidden main window as far as the service's loss goes: it records the requests it gets.
class DummyWindow : public platform::ui::Window {
  public:
    DummyWindow() {
        OnMessage(WM_DUMMY_REQUEST, [this](platform::WPARAM wParam, platform::LPARAM lParam) {
            m_requests.emplace_back(wParam, lParam);
            m_bOnUiThread = platform::ui::IsUiThread();
            return 0;
        });
        CreateEx(0, L"PavraTestDummy", DUMMY_WINDOW_TITLE, platform::WS_POPUP, platform::RECT{},
                 nullptr, 0);
    }
    std::vector<std::pair<platform::WPARAM, platform::LPARAM>> m_requests;
    bool m_bOnUiThread = false;
};

class AbortHandlerTest : public TrayHostTest {};

TEST_F(AbortHandlerTest, TheLossOfTheServiceIsPostedToTheHiddenWindow) {
    DummyWindow window;
    ASSERT_NE(window.GetSafeHwnd(), nullptr);
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    m_host->Stop();
    ASSERT_TRUE(
        platform::ui::PumpMessagesUntil([&] { return !window.m_requests.empty(); }, WAIT_LIMIT));
    ASSERT_EQ(window.m_requests.size(), 1u);
    EXPECT_EQ(window.m_requests[0].first, DUMMY_REQUEST_MIREL_LOST);
    EXPECT_EQ(window.m_requests[0].second, 0);
    EXPECT_TRUE(window.m_bOnUiThread);
    EXPECT_THAT(ReadLog(), HasSubstr("MirelAbortHandler\r\n\r\n"));
    // Only the hidden window clears the flag, when it handles the request.
    EXPECT_EQ(g_bMirelInit, 1);
}

TEST_F(AbortHandlerTest, WithoutTheWindowTheLossIsOnlyLogged) {
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    m_host->Stop();
    EXPECT_TRUE(platform::ui::PumpMessagesUntil(
        [&] { return ReadLog().find("MirelAbortHandler") != std::string::npos; }, WAIT_LIMIT));
}

class BatteryIconTest : public TrayTest {
  protected:
    static bool MeterIconShown() {
        for (const platform::ui::NotifyIconInfo& icon : platform::ui::NotifyIcons()) {
            if (icon.id == 1225)
                return true;
        }
        return false;
    }
};

TEST_F(BatteryIconTest, RemovesTheDesktopsBatteryIcon) {
    platform::HWND hMeter = platform::ui::CreateSystemPowerMeter();
    ASSERT_NE(hMeter, nullptr);
    ASSERT_TRUE(MeterIconShown());
    EXPECT_EQ(RemoveSystemBatteryIcon(), 1);
    EXPECT_FALSE(MeterIconShown());
    EXPECT_EQ(ReadLog(), "");
    // Once it is gone every further attempt fails and says why.
    EXPECT_EQ(RemoveSystemBatteryIcon(), 0);
    EXPECT_THAT(ReadLog(), HasSubstr("RemoveSystemBatteryIcon: Last error = 1168\r\n"));
    platform::DestroyWindow(hMeter);
}

TEST_F(BatteryIconTest, WithoutTheMeterNothingIsRemoved) {
    EXPECT_EQ(RemoveSystemBatteryIcon(), 0);
    EXPECT_THAT(ReadLog(), HasSubstr("RemoveSystemBatteryIcon: Last error = 1400\r\n"));
}

}  // namespace
