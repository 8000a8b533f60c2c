// The devices a scheme can switch off, as the device dialog and the notice balloon show them.
#pragma once

#include <atomic>
#include <list>
#include <string>

// A device's state, read and written whole by the user-interface thread, the poll thread and the
// device dialog's thread: each access is atomic, so a reader never sees half a write.
class DeviceState {
  public:
    DeviceState(int nValue = -1) : m_nValue(nValue) {}
    DeviceState(const DeviceState& other) : m_nValue(other.m_nValue.load()) {}
    DeviceState& operator=(const DeviceState& other) {
        m_nValue.store(other.m_nValue.load());
        return *this;
    }
    DeviceState& operator=(int nValue) {
        m_nValue.store(nValue);
        return *this;
    }
    operator int() const { return m_nValue.load(); }

  private:
    std::atomic<int> m_nValue;
};

struct DeviceDesp {
    int nItem = 0;            // N of the [SchemeItemList] entries Item%d and DeviceName%d
    DeviceState nValue = -1;  // 0 switched off, 1 on, -1 no state read
    std::wstring sSecName;    // the item: its section in the power-setting file, the variable name
    std::wstring sDescName;   // the display name
};

// Empty at start; filled at start-up, when no other thread runs yet. From then on entries are
// neither added nor removed nor renamed until exit, and only their states change (by
// RefreshDeviceStates on the user-interface and poll threads, and by the device dialog).
extern std::list<DeviceDesp> g_DeviceList;

// Whether the 3G modem and the wireless network are there (not reported absent); 0 until
// start-up has asked. The item lists leave the absent radios out.
extern int g_b3GPresent;
extern int g_bWifiPresent;
