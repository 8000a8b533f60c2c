// CTelmAgent: the graphics driver's display power policies (the dynamic graphics frequency Zorbe,
// the automatic brightness Luxa and the display power saving Glimr with its level), reached
// through the driver's COM server "Kovexext.PanoxExternal".
//
// The level word: bit 30 Zorbe on, bit 29 Luxa's second flag, bit 28 Luxa's first flag, bit 26
// Glimr on, bits 0-19 Glimr's level (only while Glimr is on); every other bit is 0. A policy the
// driver does not offer reads as 0 and is skipped on writing.
//
// An agent uses COM on the thread that builds it (in the multithreaded model) and must be used and
// destroyed on that thread. A copy holds no interface of its own: it starts closed and empty, and
// Setup opens it, so that no two agents ever close one handle.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

namespace kovex {
struct IPanoxPower;
}

class WATTPLUG_API CTelmAgent : public CPavlibBase {
  public:
    CTelmAgent();
    CTelmAgent(const CTelmAgent& other);
    CTelmAgent& operator=(const CTelmAgent& other);
    platform::DWORD GetVersion() override;
    virtual ~CTelmAgent();

    // Creates the driver's object and opens its power interface: 0, 1 when the agent is set up
    // already (nothing is done), or the failure as an HRESULT (E_NOTIMPL when the driver has no
    // power interface, E_ACCESSDENIED when it is locked, E_FAIL for another refusal).
    platform::LONG Setup();
    // Closes the power interface and lets the object go; 0.
    platform::LONG Cleanup();
    // The driver's capabilities word, or 0 when not set up or it cannot be read.
    platform::ULONG CheckSupportStatus();
    // The level word, or -1 when not set up or a policy cannot be read.
    int GetEblLevel();
    // Writes the three policies from the level word: the word, or -1 when not set up, for the
    // word -1, or when a policy cannot be written (the policies before it stay written).
    int SetEblLevel(int nLevel);

  private:
    kovex::IPanoxPower* m_pPower = nullptr;
    platform::DWORD m_dwHandle = 0;
    // Whether this agent's CoInitializeEx succeeded and needs its CoUninitialize.
    bool m_bComStarted = false;
};
