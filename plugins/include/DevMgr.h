// CDevMgr: enabling, disabling and restarting devices through the device manager. It collects the
// devices of the setup classes that "PavlibCfg.ini" lists (section "DevGUIDs") into one device
// information list and changes a device's state itself or, when section "PavlibDevMgr" says so,
// by asking the scheme service, which runs with the rights to do it. It can also find a device
// by its description anywhere in the device tree.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"
#include "platform/guid.h"
#include "platform/setupapi.h"
#include "platform/ui/types.h"

class WATTPLUG_API CDevMgr : public CPavlibBase {
  public:
    // A device-installer state change, passed on unchanged.
    enum PavlibDeviceAction {
        PavlibDeviceEnable = 1,   // DICS_ENABLE
        PavlibDeviceDisable = 2,  // DICS_DISABLE
        PavlibDeviceRestart = 3,  // DICS_PROPCHANGE
    };

    CDevMgr();
    // The agent owns its device list: a copy is a new, empty agent, never a second owner.
    CDevMgr(const CDevMgr& other);
    CDevMgr& operator=(const CDevMgr& other);
    virtual ~CDevMgr();

    // Reads the configuration and collects the devices: 0, 1 when set up already, E_FAIL.
    platform::LONG Setup();
    // Releases the list: 0, or E_FAIL when it cannot be released (it is kept then).
    platform::LONG Cleanup();
    platform::LONG GetDeviceCount();
    // The list box that receives each collected device's instance id; set it before Setup.
    void SetListenList(platform::HWND hListBox);

    // Properties of device dwIndex into szBuffer (nBytes Windows bytes): 0 or E_FAIL.
    platform::LONG GetName(platform::DWORD dwIndex, wchar_t* szBuffer, int nBytes);
    platform::LONG GetDesc(platform::DWORD dwIndex, wchar_t* szBuffer, int nBytes);
    platform::LONG GetDevRegProp(platform::DWORD dwIndex, platform::DWORD dwProperty,
                                 wchar_t* szBuffer, int nBytes);
    // The instance id of device dwIndex into szBuffer (nChars characters with the NUL).
    platform::LONG GetInstID(platform::DWORD dwIndex, wchar_t* szBuffer, int nChars);
    // The configuration manager's status bits and problem number of device dwIndex.
    platform::LONG GetDeviceStatus(platform::DWORD dwIndex, platform::DWORD* pdwStatus,
                                   platform::DWORD* pdwProblem);

    // Changes the state of device dwIndex: through the scheme service when the options say so,
    // else here. The operation's HRESULT.
    platform::LONG ChangeState(platform::DWORD dwIndex, PavlibDeviceAction action);
    // Asks the scheme service to change the device's state: its answer, or E_FAIL.
    platform::LONG DoStateChangeRemote(const wchar_t* szInstanceId, platform::DWORD dwAction);
    // Changes the state of the device with this instance id here; a disable of a device that is
    // not started or cannot be disabled changes nothing and answers 0.
    static platform::LONG ExecStateChange(const wchar_t* szInstanceId, platform::DWORD dwAction);
    // Finds the device whose description is szDescription (without regard to case) in the device
    // tree and copies its instance id into szInstanceId (dwChars characters): 0 or E_FAIL.
    platform::LONG DrvDescToInstID(const wchar_t* szDescription, wchar_t* szInstanceId,
                                   platform::DWORD dwChars);
    platform::LONG ExecStateChange2(const wchar_t* szDescription, platform::DWORD dwAction);
    // 0, no effect.
    platform::LONG ForceRefresh();

    platform::DWORD GetVersion() override;

  protected:
    platform::LONG DoStateChange(void* pList, platform::DWORD dwIndex, platform::DWORD dwAction);
    static platform::LONG DoStateChange(void* pList, platform::SP_DEVINFO_DATA* pDevice,
                                        platform::DWORD dwAction);
    int GuidFromString(const wchar_t* szText, platform::GUID* pGuid);

    platform::HWND m_hListenWnd = nullptr;
    platform::HDEVINFO m_hDevInfoSet = nullptr;
    platform::DWORD m_dwDeviceCount = 0;
    platform::DWORD m_dwTimeout = 1000;
    platform::DWORD m_dwOptions = 0;

  private:
    // Device dwIndex of the agent's list into *pDevice; false past the end.
    bool EnumDevice(platform::DWORD dwIndex, platform::SP_DEVINFO_DATA* pDevice);
};
