// CDevMgr: state changes by index, by instance id and by description, here or through the scheme
// service.

#include <cwchar>

#include "DevMgr.h"
#include "platform/cfgmgr.h"
#include "platform/headless_window.h"
#include "platform/text.h"

namespace {

// Capacity in characters of the instance id and description buffers used below.
const int DEV_TEXT_CHARS = 260;
// Options bit 0: state changes by index go to the scheme service.
const platform::DWORD DM_OPTION_REMOTE = 0x1;

// A device information list of the caller's; released when it goes.
class CTempList {
  public:
    // An empty list not tied to any class; ExecStateChange opens one device into it by id, and the
    // list is destroyed when that function returns.
    CTempList() : m_hList(platform::SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
    ~CTempList() {
        if (IsOpen())
            platform::SetupDiDestroyDeviceInfoList(m_hList);
    }
    CTempList(const CTempList&) = delete;
    CTempList& operator=(const CTempList&) = delete;
    bool IsOpen() const { return m_hList != platform::INVALID_HANDLE_VALUE; }
    platform::HDEVINFO Get() const { return m_hList; }

  private:
    platform::HDEVINFO m_hList;
};

// The node after hNode in depth-first pre-order; false once the walk has climbed past the root.
bool NextNode(platform::DEVINST* pNode) {
    // A node's first child comes next; when there is none, the walk moves to a sibling.
    platform::DEVINST next = 0;
    if (platform::CM_Get_Child(&next, *pNode, 0) == platform::CR_SUCCESS) {
        *pNode = next;
        return true;
    }
    // When there is no sibling, the walk climbs one parent and tries that parent's sibling,
    // repeating; from a last leaf two levels deep, it climbs twice before moving on, and it ends
    // when CM_Get_Parent fails at the root.
    for (;;) {
        if (platform::CM_Get_Sibling(&next, *pNode, 0) == platform::CR_SUCCESS) {
            *pNode = next;
            return true;
        }
        if (platform::CM_Get_Parent(pNode, *pNode, 0) != platform::CR_SUCCESS)
            return false;
    }
}

}  // namespace

// The action value goes through unchanged as the state change code, such as DICS_DISABLE; the
// index is one of Setup's.
platform::LONG CDevMgr::ChangeState(platform::DWORD dwIndex, PavlibDeviceAction action) {
    return DoStateChange(m_hDevInfoSet, dwIndex, static_cast<platform::DWORD>(action));
}

platform::LONG CDevMgr::DoStateChange(void* pList, platform::DWORD dwIndex,
                                      platform::DWORD dwAction) {
    // With the option bit set, the index becomes an instance id and the change runs in the scheme
    // service, bounded by m_dwTimeout; pList is not used on that path.
    if (m_dwOptions & DM_OPTION_REMOTE) {
        wchar_t szId[DEV_TEXT_CHARS];
        if (GetInstID(dwIndex, szId, DEV_TEXT_CHARS) != 0) {
            DBGOUT(L"DoStateChange failed in GetInstID(). %x", platform::GetLastError());
            return platform::E_FAIL;
        }
        return ServiceCall(IPB_COMMAND_DEVICE_STATE, szId, dwAction, nullptr, m_dwTimeout);
    }
    platform::SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // Locally, a null list because Setup has not run, or an index past the end, fails before any
    // change is tried.
    if (pList == nullptr || !platform::SetupDiEnumDeviceInfo(pList, dwIndex, &device))
        return platform::E_FAIL;
    return DoStateChange(pList, &device, dwAction);
}

platform::LONG CDevMgr::DoStateChange(void* pList, platform::SP_DEVINFO_DATA* pDevice,
                                      platform::DWORD dwAction) {
    // The wait cursor is shown for the whole change, and the previous cursor is restored on each
    // of the three exits.
    platform::HCURSOR hPrevious = platform::headless::SetCursor(
        platform::headless::LoadCursorW(nullptr, platform::headless::IDC_WAIT));
    platform::SP_PROPCHANGE_PARAMS params = {};
    params.ClassInstallHeader.cbSize = sizeof(platform::SP_CLASSINSTALL_HEADER);
    // The order matters: the property-change parameters are first stored on the device, then the
    // class installer is called with the same DIF_PROPERTYCHANGE to apply them.
    params.ClassInstallHeader.InstallFunction = platform::DIF_PROPERTYCHANGE;
    params.StateChange = dwAction;
    // With global scope the change applies to all hardware profiles, so HwProfile is not
    // consulted.
    params.Scope = platform::DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    if (!platform::SetupDiSetClassInstallParamsW(pList, pDevice, &params.ClassInstallHeader,
                                                 sizeof(params))) {
        DBGOUT(L"SetupDiSetClassInstallParams failed for last error %x.", platform::GetLastError());
        platform::headless::SetCursor(hPrevious);
        return platform::E_FAIL;
    }
    platform::SetupDiChangeState(pList, pDevice);
    if (!platform::SetupDiCallClassInstaller(platform::DIF_PROPERTYCHANGE, pList, pDevice)) {
        DBGOUT(L"SetupDiChangeState failed for last error %x.", platform::GetLastError());
        platform::headless::SetCursor(hPrevious);
        return platform::E_FAIL;
    }
    platform::headless::SetCursor(hPrevious);
    return 0;
}

// Goes straight to the scheme service by instance id, without the option check and without any
// device list.
platform::LONG CDevMgr::DoStateChangeRemote(const wchar_t* szInstanceId, platform::DWORD dwAction) {
    return ServiceCall(IPB_COMMAND_DEVICE_STATE, szInstanceId, dwAction, nullptr, m_dwTimeout);
}

// Runs in this process whatever the option bit says, and the device is opened fresh by id, so it
// need not be in Setup's list.
platform::LONG CDevMgr::ExecStateChange(const wchar_t* szInstanceId, platform::DWORD dwAction) {
    CTempList list;
    if (!list.IsOpen()) {
        DBGOUT(L"ExecStateChange failed in SetupDiCreateDeviceInfoList, le=%x",
               platform::GetLastError());
        return platform::E_FAIL;
    }
    platform::SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    if (szInstanceId == nullptr ||
        !platform::SetupDiOpenDeviceInfoW(list.Get(), szInstanceId, nullptr, 0, &device)) {
        DBGOUT(L"ExecStateChange failed in SetupDiOpenDeviceInfo(%s), le=%x",
               szInstanceId != nullptr ? szInstanceId : L"", platform::GetLastError());
        return platform::E_FAIL;
    }
    platform::ULONG ulStatus = 0;
    platform::ULONG ulProblem = 0;
    // The node status is read before the change so that disabling can be skipped for devices that
    // are not running or cannot be disabled.
    if (platform::CM_Get_DevNode_Status(&ulStatus, &ulProblem, device.DevInst, 0) !=
        platform::CR_SUCCESS)
        return platform::E_FAIL;
    // Only a running device that can be disabled is disabled; anything else is left as it is.
    if (dwAction == platform::DICS_DISABLE &&
        !((ulStatus & platform::DN_STARTED) && (ulStatus & platform::DN_DISABLEABLE)))
        return 0;
    return DoStateChange(list.Get(), &device, dwAction);
}

platform::LONG CDevMgr::DrvDescToInstID(const wchar_t* szDescription, wchar_t* szInstanceId,
                                        platform::DWORD dwChars) {
    // The tree is walked from the root in pre-order, and the walk stops at the first node whose
    // description equals szDescription ignoring case; of two devices sharing a description, the
    // one met first wins.
    platform::DEVINST node = 0;
    platform::CONFIGRET cr =
        platform::CM_Locate_DevNodeW(&node, nullptr, platform::CM_LOCATE_DEVNODE_NORMAL);
    if (cr != platform::CR_SUCCESS) {
        DBGOUT(L"Cannot locate devnode for %ld", cr);
        return platform::E_FAIL;
    }
    for (;;) {
        wchar_t szText[DEV_TEXT_CHARS] = {};
        // ulSize is declared inside the loop, so each node starts with the full buffer size even
        // after the previous call rewrote it with the length it returned.
        platform::ULONG ulSize = platform::WideBytes(DEV_TEXT_CHARS);
        cr = platform::CM_Get_DevNode_Registry_PropertyW(node, platform::CM_DRP_DEVICEDESC, nullptr,
                                                         szText, &ulSize, 0);
        if (cr == platform::CR_SUCCESS) {
            // A description is text from the device: an argument, never a format.
            DBGOUT(L"%s", szText);
            // A null description matches nothing, so the walk runs to the end and returns E_FAIL.
            if (szDescription != nullptr && platform::wcsicmp(szText, szDescription) == 0)
                break;
        } else {
            DBGOUT(L"Cannot Get_DevNode_Registry_Property for %ld,size=%ld", cr, ulSize);
        }
        if (!NextNode(&node))
            return platform::E_FAIL;
    }
    platform::ULONG ulLength = 0;
    cr = platform::CM_Get_Device_ID_Size(&ulLength, node, 0);
    if (cr != platform::CR_SUCCESS) {
        DBGOUT(L"Cannot Get_Device_ID_Size for %ld", cr);
        return platform::E_FAIL;
    }
    // The size from CM_Get_Device_ID_Size leaves out the terminator, hence the +1: an id of 40
    // characters needs dwChars of at least 41.
    if (szInstanceId == nullptr || dwChars < ulLength + 1) {
        DBGOUT(L"Input buffer is too small for %ld", ulLength + 1);
        return platform::E_FAIL;
    }
    cr = platform::CM_Get_Device_IDW(node, szInstanceId, dwChars, 0);
    if (cr != platform::CR_SUCCESS) {
        DBGOUT(L"Cannot Get_Device_ID for %ld", cr);
        return platform::E_FAIL;
    }
    DBGOUT(L"%s", szInstanceId);
    return 0;
}

// Two steps, description to instance id and then the local change by id; a failed lookup returns
// its code as it is.
platform::LONG CDevMgr::ExecStateChange2(const wchar_t* szDescription, platform::DWORD dwAction) {
    wchar_t szId[DEV_TEXT_CHARS];
    platform::LONG hr = DrvDescToInstID(szDescription, szId, DEV_TEXT_CHARS);
    if (hr != 0)
        return hr;
    return ExecStateChange(szId, dwAction);
}
