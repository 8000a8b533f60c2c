// The device dialog and the EnforceSetting section it writes.

#include "DeviceShowDlg.h"

#include <algorithm>
#include <iterator>

#include "PavraDevices.h"
#include "PavraUi.h"
#include "PavraUtils.h"
#include "platform/ui/system.h"
#include "platform/ui/window_functions.h"

using namespace platform;

namespace {

constexpr UINT IDD_DEVICE_SHOW = 2045;
constexpr int IDC_DEVICE_LIST = 2030;
constexpr int IDC_DEVICE_TEXT = 2039;
constexpr int IDC_NO_SHOW = 2046;
constexpr int IDC_NO_SHOW_TEXT = 2060;
constexpr UINT IDS_DEVICE_TITLE = 483;
constexpr UINT IDS_DEVICE_TEXT = 139;
constexpr UINT IDS_DEVICE_ROW = 435;
constexpr UINT IDS_NO_SHOW = 140;
constexpr UINT IDS_OK = 424;
constexpr UINT IDS_CANCEL = 404;
constexpr int DIALOG_WIDTH = 350;
constexpr int DIALOG_HEIGHT = 255;

}  // namespace

CDeviceShowDlg::CDeviceShowDlg() : CFrameDlg(IDD_DEVICE_SHOW) {}

// Saves the scheme and power source, then RefreshDeviceStates gives the number of devices. With 0
// the dialog is never shown. m_nCount later becomes the item count in LayoutDialog.
void CDeviceShowDlg::ShowDeviceDialog(int nScheme, int bAC) {
    m_nScheme = nScheme;
    m_nAC = bAC;
    m_nCount = RefreshDeviceStates(nScheme, bAC);
    if (m_nCount == 0) {
        WriteDebugLog(L"nCount == 0 in CDeviceShowDlg::ShowDeviceDialog()\n");
        return;
    }
    DoModal();
}

void CDeviceShowDlg::DoDataExchange(ui::DataExchange* pDX) {
    CFrameDlg::DoDataExchange(pDX);
    ui::DDX_Control(pDX, IDC_DEVICE_TEXT, m_stcText);
    ui::DDX_Control(pDX, IDC_DEVICE_LIST, m_list);
    ui::DDX_Control(pDX, IDC_NO_SHOW, m_chkNoShow);
    ui::DDX_Control(pDX, IDC_NO_SHOW_TEXT, m_stcCheck);
}

BOOL CDeviceShowDlg::OnInitDialog() {
    CFrameDlg::OnInitDialog();
    InitDialogControls();
    return TRUE;
}

// Fixed 350x255 size with a 35-pixel caption and bands of 0, 125 and 95, placed topmost where
// CenterOnWorkArea puts it.
void CDeviceShowDlg::LayoutDialog() {
    m_nItemCount = m_nCount;
    m_nCaptionHeight = 35;
    m_nBandHeight[0] = 0;
    m_nBandHeight[1] = 125;
    m_nBandHeight[2] = 95;
    m_nWidth = DIALOG_WIDTH;
    m_nHeight = DIALOG_HEIGHT;
    const POINT pt = CenterOnWorkArea(m_nWidth, m_nHeight);
    SetWindowPos(&wndTopMost, pt.x, pt.y, m_nWidth, m_nHeight, 0);
}

// Only devices whose nValue is 0 get a row, all unticked. m_rowDevices maps each row to its index
// in g_DeviceList. For example, values 1, 0, 0 give rows 0 and 1 mapped to indexes 1 and 2.
void CDeviceShowDlg::InitDialogControls() {
    SetWindowText(LoadResString(IDS_DEVICE_TITLE));
    LayoutDialog();

    m_stcText.MoveWindow(21, 10, 300, 45);
    m_stcText.SetText(LoadResString(IDS_DEVICE_TEXT));

    m_list.MoveWindow(20, m_nCaptionHeight + 25, 300, 95);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, L"", LVCFMT_LEFT, 236);
    const std::wstring sJoined = LoadResString(IDS_DEVICE_ROW);
    // For Korean users the device name comes before the joined resource text; for everyone else it
    // comes after.
    const bool bNameFirst = IsKoreanUser();
    m_rowDevices.clear();
    std::size_t nIndex = 0;
    for (const DeviceDesp& device : g_DeviceList) {
        if (device.nValue == 0) {
            const std::wstring sRow =
                bNameFirst ? device.sDescName + sJoined : sJoined + device.sDescName;
            const int nRow = m_list.InsertItem(static_cast<int>(m_rowDevices.size()), sRow);
            m_list.SetCheck(nRow, FALSE);
            m_rowDevices.push_back(nIndex);
        }
        ++nIndex;
    }

    RECT rcClient;
    GetClientRect(&rcClient);
    const int nBottom = rcClient.bottom;
    // The box is as wide as the check mark the system draws, which may be more than 10.
    m_chkNoShow.MoveWindow(20, nBottom - 62, std::max(10, GetSystemMetrics(SM_CXMENUCHECK)), 20);
    m_chkNoShow.SetWindowText(L"");
    // Ticked when the flag is not 1. OnOK stores 0 for a ticked box, so the box and the stored
    // flag stay in step.
    m_chkNoShow.SetCheck(GetDevShowFlag() != 1 ? BST_CHECKED : BST_UNCHECKED);
    m_stcCheck.MoveWindow(35, nBottom - 60, 300, 25);
    m_stcCheck.SetText(LoadResString(IDS_NO_SHOW));
    PlaceButton(*this, IDCANCEL, 250, nBottom - 30, 80, IDS_CANCEL);
    PlaceButton(*this, IDOK, 160, nBottom - 30, 80, IDS_OK);
}

// Writes every device to the EnforceSetting section of the file named by the PowerScheme key, not
// only the listed ones. Unlisted devices keep their current nValue; listed ones store 1 if ticked,
// else 0.
void CDeviceShowDlg::OnOK() {
    SetDevShowFlag(m_chkNoShow.GetCheck() == BST_CHECKED ? 0 : 1);
    std::wstring sFile;
    ReadCfgString(g_szCfgFile, L"PavlibCfg", L"PowerScheme", sFile);
    std::size_t nIndex = 0;
    for (DeviceDesp& device : g_DeviceList) {
        int nValue = device.nValue;
        // Finds this device's row, if any, with a linear search; the row number is its position in
        // m_rowDevices.
        const auto row = std::find(m_rowDevices.begin(), m_rowDevices.end(), nIndex);
        if (row != m_rowDevices.end()) {
            // A listed device is kept on when its row is ticked, else it goes off as the scheme
            // says.
            const int nRow = static_cast<int>(std::distance(m_rowDevices.begin(), row));
            nValue = m_list.GetCheck(nRow) ? 1 : 0;
            if (nValue == 1)
                device.nValue = 1;
        }
        PutProfileInt(sFile.c_str(), L"EnforceSetting", device.sSecName.c_str(), nValue);
        ++nIndex;
    }
    CFrameDlg::OnOK();
}
