// The option dialog on a machine with a service host: what it shows on a new account, what OK
// sends and writes (also without a connection), and that Cancel and the close box write nothing.

#include <gmock/gmock.h>

#include <functional>

#include "SchemeOptionDlg.h"
#include "TrayDialogSupport.h"
#include "TrayDialogs.h"
#include "platform/ui/window_functions.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(SchemeOptionDlgTest, process);

namespace {

using namespace platform;
using pavra_test::ClickButton;
using pavra_test::FLAG_UNTOUCHED;
using pavra_test::TakePicture;
using pavra_test::TrayWindowHostTest;
using pavra_test::WhenShown;
using ::testing::HasSubstr;

constexpr wchar_t kProgramPath[] = L"C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class SchemeOptionDlgTest : public TrayWindowHostTest {
  protected:
    // The Run value that starts the tray at logon, as the service keeps it; empty when missing.
    std::wstring RunValue() {
        // The query runs inside AsService so it reads the machine-wide key as the service sees it.
        // A missing key or a missing value leaves sValue empty, and that empty string is how the
        // tests tell "nothing written" from a written path.
        std::wstring sValue;
        AsService([&] {
            wchar_t szValue[MAX_PATH] = {};
            // RegQueryValueExW takes its size in bytes, not characters, so this is MAX_PATH wide
            // characters times their size.
            DWORD cbValue = sizeof(szValue);
            HKEY hKey = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &hKey) !=
                ERROR_SUCCESS)
                return;
            if (RegQueryValueExW(hKey, L"Pavra", nullptr, nullptr,
                                 reinterpret_cast<LPBYTE>(szValue), &cbValue) == ERROR_SUCCESS)
                sValue = szValue;
            RegCloseKey(hKey);
        });
        return sValue;
    }
    // Runs the dialog; act gets the dialog once it shows.
    INT_PTR Run(CSchemeOptionDlg& dialog, const std::function<void(HWND)>& act) {
        // The watcher must exist before DoModal, because DoModal blocks until act closes the
        // dialog; without a watcher the test would hang in the modal loop.
        WhenShown shown(Title(), act);
        const INT_PTR nResult = dialog.DoModal();
        // If act never ran, the dialog closed some other way and every check inside act was
        // skipped, so this line keeps such a run from passing silently.
        EXPECT_TRUE(shown.Acted());
        return nResult;
    }
    static std::wstring Title() { return LoadResString(116); }
};

TEST_F(SchemeOptionDlgTest, ANewAccountOpensItWithBothBoxesChecked) {
    CSchemeOptionDlg dialog;
    Run(dialog, [&](HWND hWnd) {
        // On a new account both stored flags read as set, so both boxes open ticked.
        EXPECT_EQ(dialog.m_autoRunCheck.GetCheck(), BST_CHECKED);
        EXPECT_EQ(dialog.m_devShowCheck.GetCheck(), BST_CHECKED);
        EXPECT_EQ(dialog.m_autoRunText.GetText(), LoadResString(417));
        EXPECT_EQ(dialog.m_devShowText.GetText(), LoadResString(141));
        // The check box has no caption of its own; its label is the separate text control checked
        // two lines above.
        EXPECT_EQ(dialog.m_autoRunCheck.GetWindowText(), L"");
        // 2049 is the group box around the two options; FromHandle answers null if no wrapped
        // window has that handle.
        ui::Window* pGroup = ui::Window::FromHandle(GetDlgItem(hWnd, 2049));
        ASSERT_NE(pGroup, nullptr);
        EXPECT_EQ(pGroup->GetWindowText(), LoadResString(142));
        RECT rc;
        GetWindowRect(hWnd, &rc);
        // GetWindowRect measures the outer window, frame included, in pixels.
        EXPECT_EQ(rc.right - rc.left, 380);
        EXPECT_EQ(rc.bottom - rc.top, 163);
        EXPECT_TRUE(GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        RECT rcOk;
        GetWindowRect(GetDlgItem(hWnd, IDOK), &rcOk);
        POINT pt{rcOk.left, rcOk.top};
        ScreenToClient(hWnd, &pt);
        // OK's top-left corner after conversion from screen to client coordinates.
        EXPECT_EQ(pt.x, 180);
        EXPECT_EQ(pt.y, 98);
        TakePicture(hWnd, "option-dialog");
        // Cancel ends the dialog so DoModal returns; per the last test it writes nothing.
        ClickButton(hWnd, IDCANCEL);
    });
}

TEST_F(SchemeOptionDlgTest, OkSendsTheAutomaticStartWithTheProgramsOwnPathAndWritesTheFlag) {
    // A result of 1 means the connection to the service is up, which OK needs to send the
    // automatic start; compare the test without a connection below.
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    // clang-format off
    const struct { const char* szName; int nAutoRun; int nDevShow; const wchar_t* szRun; } cases[] = {
        {"both ticked",      BST_CHECKED,   BST_CHECKED,   kProgramPath},
        {"both unticked",    BST_UNCHECKED, BST_UNCHECKED, L""},
        {"ticked again",     BST_CHECKED,   BST_UNCHECKED, kProgramPath},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // Cleared for each case so HasSubstr only matches this case's line.
        ClearLog();
        CSchemeOptionDlg dialog;
        const INT_PTR nResult = Run(dialog, [&](HWND hWnd) {
            dialog.m_autoRunCheck.SetCheck(c.nAutoRun);
            dialog.m_devShowCheck.SetCheck(c.nDevShow);
            ClickButton(hWnd, IDOK);
        });
        EXPECT_EQ(nResult, IDOK);
        // A ticked box leaves the program path in the Run value and an unticked one removes it.
        // "ticked again" comes after "both unticked" to show the value is written anew after a
        // removal.
        EXPECT_EQ(RunValue(), c.szRun);
        EXPECT_EQ(GetDevShowFlag(), c.nDevShow == BST_CHECKED ? 1 : 0);
        const int nFlag = c.nAutoRun == BST_CHECKED ? 1 : 0;
        // The same path is sent whether the flag is 1 or 0, so turning the start off also names
        // the program.
        EXPECT_THAT(ReadLog(),
                    HasSubstr("CSchemeOptionDlg: automatic start " + std::to_string(nFlag) +
                              " for C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe set"));
    }
}

TEST_F(SchemeOptionDlgTest, OkWithTheBoxesUnchangedSendsAndWritesThemAgain) {
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    CSchemeOptionDlg dialog;
    // Both boxes start ticked, so an untouched OK sends automatic start 1 and writes device flag 1
    // again.
    Run(dialog, [&](HWND hWnd) { ClickButton(hWnd, IDOK); });
    EXPECT_EQ(RunValue(), kProgramPath);
    EXPECT_THAT(ReadLog(), HasSubstr("bAutoRun=1, PavraPath=C:\\Program Files\\Tavrin\\Pavra\\"
                                     "Pavra.exe"));
    EXPECT_EQ(GetDevShowFlag(), 1);
}

TEST_F(SchemeOptionDlgTest, WithoutAConnectionOkStillWritesTheDeviceDialogFlag) {
    // There is no Initialize call here, so the dialog has no connection. The device flag is still
    // written locally, while the automatic start is only logged as "not set" and no Run value
    // appears.
    CSchemeOptionDlg dialog;
    Run(dialog, [&](HWND hWnd) {
        dialog.m_devShowCheck.SetCheck(BST_UNCHECKED);
        ClickButton(hWnd, IDOK);
    });
    EXPECT_EQ(GetDevShowFlag(), 0);
    EXPECT_EQ(RunValue(), L"");
    EXPECT_THAT(ReadLog(), HasSubstr("CSchemeOptionDlg: automatic start 1 for "
                                     "C:\\Program Files\\Tavrin\\Pavra\\Pavra.exe not set"));
}

TEST_F(SchemeOptionDlgTest, CancelAndTheCloseBoxWriteNothing) {
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    // Preset to a marker value so that any write by the dialog would change it.
    ASSERT_EQ(SetDevShowFlag(FLAG_UNTOUCHED), 1);
    // clang-format off
    const struct { const char* szName; std::function<void(HWND)> close; } cases[] = {
        {"Cancel",    [](HWND hWnd) { ClickButton(hWnd, IDCANCEL); }},
        {"close box", [](HWND hWnd) { SendMessageW(hWnd, WM_CLOSE, 0, 0); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CSchemeOptionDlg dialog;
        const INT_PTR nResult = Run(dialog, [&](HWND hWnd) {
            // A flag other than 1 shows the box unticked.
            EXPECT_EQ(dialog.m_devShowCheck.GetCheck(), BST_UNCHECKED);
            // Ticking the box guarantees that a write on close would be visible as 1.
            dialog.m_devShowCheck.SetCheck(BST_CHECKED);
            c.close(hWnd);
        });
        // The close box returns the same result as Cancel.
        EXPECT_EQ(nResult, IDCANCEL);
        EXPECT_EQ(GetDevShowFlag(), FLAG_UNTOUCHED);
        EXPECT_EQ(RunValue(), L"");
    }
}

TEST_F(SchemeOptionDlgTest, TheMainDialogsSeamRunsItAndAnswersItsResult) {
    ASSERT_EQ(CSchemeEx::Initialize(), 1);
    WhenShown shown(Title(), [&](HWND hWnd) { ClickButton(hWnd, IDOK); });
    // The seam runs the dialog with a null parent and passes DoModal's result through.
    EXPECT_EQ(RunSchemeOptionDialog(nullptr), IDOK);
    EXPECT_TRUE(shown.Acted());
    EXPECT_EQ(RunValue(), kProgramPath);
}

}  // namespace
