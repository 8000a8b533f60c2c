// CLanAgent: the wired adapter's link speed in its driver's registry settings, and the enabled
// state of the wired and the wireless adapter in the device manager. Adapters are found by text in
// their descriptions: "Realtek" or "JMicron" for the wired one, "Wireless" or "Wifi" for the
// wireless one.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

#define LAN_AGENT_TEXT_CHARS 260

class WATTPLUG_API CLanAgent : public CPavlibBase {
  public:
    CLanAgent();
    CLanAgent(const CLanAgent& other);
    CLanAgent& operator=(const CLanAgent& other);
    virtual ~CLanAgent();

    // Fills the adapter texts and the speed value name; 1.
    int Initialize();
    // 0; the status it sets is read by nothing.
    platform::DWORD CheckSupportStatus();

    // The speed value (0 to 5) of the first wired adapter in driver-key order that has one, or -1.
    int GetLanSpeed();
    // Writes speed (0 to 5) into every wired adapter's driver key: speed, or -1 when none was
    // written or speed is out of range. The adapter takes it when its driver rereads its settings.
    int SetLanSpeed(int nSpeed);
    // Restarts the first present wired adapter so that its driver rereads its settings: 1 once one
    // was found (also when the restart failed), -1 otherwise.
    int ApplySettings();

    // 0 disabled, 1 enabled, -1 not found or neither.
    int GetLANConnectStatus();
    int GetWLANConnectStatus();
    // Enables (bEnable non-zero) or disables the adapter: 1 done, -1 not done.
    int SetLANConnectStatus(int bEnable);
    int SetWLANConnectStatus(int bEnable);

    // Stubs: 0, no effect.
    int GetEblLevel();
    int SetEblLevel(int nLevel);

    platform::DWORD GetVersion() override;

  protected:
    // The first present network adapter whose description contains either text, without regard
    // to case, with its status and problem; the operation's answer and log lines are the
    // caller's.
    int GetConnectStatus(const wchar_t* szText1, const wchar_t* szText2, bool bWireless);
    int SetConnectStatus(const wchar_t* szText1, const wchar_t* szText2, int bEnable);
    // Whether a driver description names a wired adapter; a "JMicron" one switches the speed
    // value name to "*SpeedDuplex" for the rest of the object's life.
    bool IsWiredDriver(const wchar_t* szDriverDesc);

    platform::DWORD m_dwSupportStatus = 0;
    wchar_t m_szLanDesc1[LAN_AGENT_TEXT_CHARS] = {};
    wchar_t m_szLanDesc2[LAN_AGENT_TEXT_CHARS] = {};
    wchar_t m_szWlanDesc1[LAN_AGENT_TEXT_CHARS] = {};
    wchar_t m_szWlanDesc2[LAN_AGENT_TEXT_CHARS] = {};
    wchar_t m_szSpeedValueName[LAN_AGENT_TEXT_CHARS] = {};
};
