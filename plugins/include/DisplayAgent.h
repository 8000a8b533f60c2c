// CDisplayAgent and CEblTuner: tuners that reach no hardware. CDisplayAgent answers that it can do
// nothing (-1); CEblTuner answers 0 to everything.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

class WATTPLUG_API CDisplayAgent : public CPavlibBase {
  public:
    CDisplayAgent();
    CDisplayAgent(const CDisplayAgent& other);
    CDisplayAgent& operator=(const CDisplayAgent& other);
    platform::DWORD GetVersion() override;
    virtual ~CDisplayAgent();

    int GetEblLevel();                     // -1
    int SetEblLevel(int nLevel);           // -1
    platform::ULONG CheckSupportStatus();  // 0
};

class WATTPLUG_API CEblTuner : public CPavlibBase {
  public:
    CEblTuner();
    CEblTuner(const CEblTuner& other);
    CEblTuner& operator=(const CEblTuner& other);
    platform::DWORD GetVersion() override;
    virtual ~CEblTuner();

    int GetEblLevel();                     // 0
    int SetEblLevel(int nLevel);           // 0
    platform::ULONG CheckSupportStatus();  // 0
};
