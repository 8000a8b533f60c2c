// The device dialog on a machine with a service host: which devices it lists, what OK, Cancel
// and closing it record, and the dialog raised from another thread.

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceShowDlg.h"
#include "TrayDialogSupport.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(DeviceShowDlgTest, process);

namespace {

using namespace platform;
using namespace std::chrono_literals;
using pavra_test::ClickButton;
using pavra_test::FLAG_UNTOUCHED;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::WhenShown;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Not written: what EnforceSetting answers for a key that is not there.
constexpr int NOT_WRITTEN = -99;

class DeviceShowDlgTest : public TrayWindowHostTest {
  protected:
    // Only an administrator may change a scheme's values, which the tests set up.
    DeviceShowDlgTest() { m_userKind = platform::AccountKind::Administrator; }

    void SetUp() override {
        TrayWindowHostTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CSchemeEx::Initialize(), 1);
        // Scheme 0 on mains power switches the wireless network and the modem off.
        SetSchemeValue("Wifi", 0);
        SetSchemeValue("LANStatus", 1);
        SetSchemeValue("3G", 0);
        g_DeviceList = {{6, -1, L"Wifi", L"Wireless network"},
                        {7, -1, L"LANStatus", L"Wired network"},
                        {8, -1, L"3G", L"3G modem"}};
        ASSERT_EQ(SetDevShowFlag(FLAG_UNTOUCHED), 1);
    }

    static void SetSchemeValue(const char* szName, int nValue) {
        SetSchemeVariable(0, 1, szName, nValue);
    }

    // The value the dialog recorded for a device in the tray's own copy of the scheme store.
    static int Enforced(const wchar_t* szDevice) {
        CPavlibProfile profile;
        if (!profile.Initialize(L"PowerSchemes.ini", nullptr, 0))
            return NOT_WRITTEN;
        return profile.GetInt(L"EnforceSetting", szDevice, NOT_WRITTEN);
    }
    static std::vector<int> EnforcedAll() {
        return {Enforced(L"Wifi"), Enforced(L"LANStatus"), Enforced(L"3G")};
    }
    static std::vector<int> States() {
        std::vector<int> states;
        for (const DeviceDesp& device : g_DeviceList)
            states.push_back(device.nValue);
        return states;
    }

    // The dialog's title, from the resource library that SetUp loads.
    static std::wstring Title() { return LoadResString(483); }
};

TEST_F(DeviceShowDlgTest, ListsTheDevicesTheSchemeSwitchesOff) {
    CDeviceShowDlg dialog;
    WhenShown shown(Title(), [&](HWND hWnd) {
        ASSERT_EQ(dialog.m_list.GetItemCount(), 2);
        EXPECT_EQ(dialog.m_list.GetItemText(0, 0), L"Turn on Wireless network");
        EXPECT_EQ(dialog.m_list.GetItemText(1, 0), L"Turn on 3G modem");
        EXPECT_FALSE(dialog.m_list.GetCheck(0));
        EXPECT_EQ(dialog.m_stcText.GetText(), LoadResString(139));
        EXPECT_EQ(dialog.m_stcCheck.GetText(), LoadResString(140));
        RECT rc;
        GetWindowRect(hWnd, &rc);
        EXPECT_EQ(rc.right - rc.left, 350);
        EXPECT_EQ(rc.bottom - rc.top, 255);
        EXPECT_TRUE(GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_EQ(dialog.m_nItemCount, 2);
        // The flag is not 1, so the box not to show the dialog again starts ticked.
        EXPECT_EQ(dialog.m_chkNoShow.GetCheck(), BST_CHECKED);
        TakePicture(hWnd, "device-dialog");
        ClickButton(hWnd, IDCANCEL);
    });
    dialog.ShowDeviceDialog(0, 1);
    EXPECT_TRUE(shown.Acted());
    EXPECT_EQ(dialog.m_nCount, 2);
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 0}));
}

TEST_F(DeviceShowDlgTest, UnderAKoreanUserLanguageTheDeviceComesFirst) {
    SetUserString(L"Control Panel\\International", L"Locale", L"00000412");
    CDeviceShowDlg dialog;
    WhenShown shown(Title(), [&](HWND hWnd) {
        EXPECT_EQ(dialog.m_list.GetItemText(0, 0), L"Wireless networkTurn on ");
        ClickButton(hWnd, IDCANCEL);
    });
    dialog.ShowDeviceDialog(0, 1);
    EXPECT_TRUE(shown.Acted());
}

TEST_F(DeviceShowDlgTest, ASchemeThatSwitchesNothingOffShowsNoDialogAndWritesNothing) {
    SetSchemeValue("Wifi", 1);
    SetSchemeValue("3G", 1);
    CDeviceShowDlg dialog;
    WhenShown shown(Title(), [&](HWND hWnd) { ClickButton(hWnd, IDOK); });
    dialog.ShowDeviceDialog(0, 1);
    ui::PumpPendingMessages();
    EXPECT_FALSE(shown.Acted());
    EXPECT_EQ(dialog.m_nCount, 0);
    EXPECT_THAT(ReadLog(), HasSubstr("nCount == 0 in CDeviceShowDlg::ShowDeviceDialog()\r\n"));
    EXPECT_EQ(GetDevShowFlag(), FLAG_UNTOUCHED);
    EXPECT_EQ(EnforcedAll(), (std::vector<int>{NOT_WRITTEN, NOT_WRITTEN, NOT_WRITTEN}));
}

TEST_F(DeviceShowDlgTest, OkRecordsTheNoShowBoxAsTheFlag) {
    // clang-format off
    const struct { const char* szName; int nBox; int nFlag; } cases[] = {
        {"box ticked",   BST_CHECKED,   0},
        {"box unticked", BST_UNCHECKED, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CDeviceShowDlg dialog;
        WhenShown shown(Title(), [&](HWND hWnd) {
            dialog.m_chkNoShow.SetCheck(c.nBox);
            ClickButton(hWnd, IDOK);
        });
        dialog.ShowDeviceDialog(0, 1);
        EXPECT_TRUE(shown.Acted());
        EXPECT_EQ(GetDevShowFlag(), c.nFlag);
        // Nothing ticked: the listed devices go off, the other keeps its state.
        EXPECT_EQ(EnforcedAll(), (std::vector<int>{0, 1, 0}));
    }
}

TEST_F(DeviceShowDlgTest, ATickedRowKeepsItsDeviceOn) {
    CDeviceShowDlg dialog;
    WhenShown shown(Title(), [&](HWND hWnd) {
        dialog.m_list.SetCheck(1, TRUE);
        TakePicture(hWnd, "device-dialog-ticked");
        ClickButton(hWnd, IDOK);
    });
    dialog.ShowDeviceDialog(0, 1);
    EXPECT_TRUE(shown.Acted());
    EXPECT_EQ(EnforcedAll(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 1}));
}

TEST_F(DeviceShowDlgTest, RowsKeepTheirDevicesWhenTheStatesChangeWhileTheDialogIsOpen) {
    CDeviceShowDlg dialog;
    WhenShown shown(Title(), [&](HWND hWnd) {
        // Another thread reads the states anew while the dialog is open: the modem is on now
        // and the wired network off.
        auto it = g_DeviceList.begin();
        std::next(it, 1)->nValue = 0;
        std::next(it, 2)->nValue = 1;
        dialog.m_list.SetCheck(0, TRUE);
        ClickButton(hWnd, IDOK);
    });
    dialog.ShowDeviceDialog(0, 1);
    EXPECT_TRUE(shown.Acted());
    // Row 0 is still the wireless network and row 1 the modem; the wired network was not listed.
    EXPECT_EQ(EnforcedAll(), (std::vector<int>{1, 0, 0}));
}

TEST_F(DeviceShowDlgTest, CancelAndClosingTheDialogByItsTitleWriteNothing) {
    // clang-format off
    const struct { const char* szName; std::function<void(HWND)> close; } cases[] = {
        {"Cancel",   [](HWND hWnd) { ClickButton(hWnd, IDCANCEL); }},
        {"by title", [](HWND) {
             HWND hFound = FindWindowW(nullptr, Title().c_str());
             ASSERT_NE(hFound, nullptr);
             SendMessageW(hFound, WM_CLOSE, 0, 0);
         }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CDeviceShowDlg dialog;
        WhenShown shown(Title(), [&](HWND hWnd) {
            dialog.m_list.SetCheck(0, TRUE);
            c.close(hWnd);
        });
        dialog.ShowDeviceDialog(0, 1);
        EXPECT_TRUE(shown.Acted());
        EXPECT_EQ(GetDevShowFlag(), FLAG_UNTOUCHED);
        EXPECT_EQ(EnforcedAll(), (std::vector<int>{NOT_WRITTEN, NOT_WRITTEN, NOT_WRITTEN}));
        EXPECT_EQ(States(), (std::vector<int>{0, 1, 0}));
    }
}

TEST_F(DeviceShowDlgTest, RaisedFromAnotherThreadTheCallerWaitsUntilItCloses) {
    CDeviceShowDlg dialog;
    std::atomic<bool> bReturned{false};
    std::atomic<bool> bOpenWhileWaiting{false};
    WhenShown shown(Title(), [&](HWND hWnd) {
        bOpenWhileWaiting = !bReturned.load();
        dialog.m_list.SetCheck(0, TRUE);
        ClickButton(hWnd, IDOK);
    });
    std::thread poll([&] {
        dialog.ShowDeviceDialog(0, 1);
        bReturned = true;
    });
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return bReturned.load(); }, 30s));
    poll.join();
    EXPECT_TRUE(shown.Acted());
    EXPECT_TRUE(bOpenWhileWaiting.load());
    EXPECT_EQ(EnforcedAll(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(GetDevShowFlag(), 0);
}

TEST_F(DeviceShowDlgTest, TheSkinCountsTheDevicesASchemeSwitchesOff) {
    CFrameDlg frame(0);
    EXPECT_EQ(frame.CountDevicesOff(0, 1), 2);
    EXPECT_EQ(frame.CountDeviceItems(), 3);
}

}  // namespace
