// CCpuAgent: the processor's performance as a percentage of its full speed, set through its bus
// ratio (with the matching voltage id) and its clock modulation duty in the model-specific
// registers of every core the process may run on.
//
// Initialize before anything else: it opens the driver connection (held until destruction on XP)
// and reads the processor's ratio and voltage range.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

class WATTPLUG_API CCpuAgent : public CPavlibBase {
  public:
    CCpuAgent();
    // A copy is uninitialised and holds no connection.
    CCpuAgent(const CCpuAgent& other);
    CCpuAgent& operator=(const CCpuAgent& other);
    virtual ~CCpuAgent();

    // 1 ready, 0 failed.
    int Initialize();
    // The performance percentage now, or -1.
    int GetEblLevel();
    // Sets the lowest ratio and duty that reach nLevel (1 to 100): the percentage reached, or -1.
    int SetEblLevel(int nLevel);

    platform::DWORD GetVersion() override;

  private:
    friend class CCpuAgentProbe;  // tests reach the register steps one by one

    int GetCBR();
    int GetModulation();
    platform::DWORD GetCBRRange();
    int CalcVID(int nRatio);
    int SetCBR(int nRatio);
    int SetModulation(int nDuty);
    // One register: 0, or the driver's failure.
    platform::LONG ReadMsr(platform::DWORD dwRegister, platform::DWORD* pdwLower,
                           platform::DWORD* pdwUpper);
    // Writes a register on each of the processors 0 to 3 the process may run on, the calling
    // thread bound to each in turn and given its affinity back afterwards: 0 or -1.
    int WriteMsrOnCores(platform::DWORD dwRegister, platform::DWORD dwLower,
                        platform::DWORD dwUpper);
    void Release();

    platform::DWORD m_nMinCBR;
    platform::DWORD m_nMaxCBR;
    platform::DWORD m_nMinVID;
    platform::DWORD m_nMaxVID;
    bool m_bInitialized;
};
