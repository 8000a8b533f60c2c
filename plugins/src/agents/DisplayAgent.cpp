// The tuners that reach no hardware.

#include "DisplayAgent.h"

CDisplayAgent::CDisplayAgent() {}
CDisplayAgent::CDisplayAgent(const CDisplayAgent& other) : CPavlibBase(other) {}
// Assignment copies only the base part.
CDisplayAgent& CDisplayAgent::operator=(const CDisplayAgent& other) {
    CPavlibBase::operator=(other);
    return *this;
}
CDisplayAgent::~CDisplayAgent() {}

platform::DWORD CDisplayAgent::GetVersion() {
    return PAVLIB_VERSION;
}
// Both level calls answer -1 and change nothing, while CEblTuner's versions answer 0.
int CDisplayAgent::GetEblLevel() {
    return -1;
}
int CDisplayAgent::SetEblLevel(int /*nLevel*/) {
    return -1;
}
// Reports 0 without probing any hardware.
platform::ULONG CDisplayAgent::CheckSupportStatus() {
    return 0;
}

CEblTuner::CEblTuner() {}
CEblTuner::CEblTuner(const CEblTuner& other) : CPavlibBase(other) {}
CEblTuner& CEblTuner::operator=(const CEblTuner& other) {
    CPavlibBase::operator=(other);
    return *this;
}
CEblTuner::~CEblTuner() {}

platform::DWORD CEblTuner::GetVersion() {
    return PAVLIB_VERSION;
}
int CEblTuner::GetEblLevel() {
    return 0;
}
int CEblTuner::SetEblLevel(int /*nLevel*/) {
    return 0;
}
// Reports 0, the same as CDisplayAgent.
platform::ULONG CEblTuner::CheckSupportStatus() {
    return 0;
}
