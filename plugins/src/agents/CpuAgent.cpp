// CCpuAgent: processor performance through the bus ratio and the clock modulation.

#include "CpuAgent.h"

#include "PavlibDrv.h"
#include "platform/processor.h"

namespace {

using platform::DWORD;
using platform::LONG;

// Register numbers sent to the driver: kPerfStatus gives the current ratio, the ratio bounds and
// the highest voltage id, and kMinVidStatus gives the lowest voltage id.
constexpr DWORD kPerfStatus = 0x198;
constexpr DWORD kPerfControl = 0x199;
constexpr DWORD kClockModulation = 0x19A;
constexpr DWORD kMinVidStatus = 0x19D;

}  // namespace

CCpuAgent::CCpuAgent()
    : m_nMinCBR(0), m_nMaxCBR(0), m_nMinVID(0), m_nMaxVID(0), m_bInitialized(false) {}

// A copy starts uninitialized and never opens the driver, so only an agent that ran Initialize
// closes it in Release.
CCpuAgent::CCpuAgent(const CCpuAgent& other)
    : CPavlibBase(other),
      m_nMinCBR(0),
      m_nMaxCBR(0),
      m_nMinVID(0),
      m_nMaxVID(0),
      m_bInitialized(false) {}

// Release comes first so that this agent's driver connection is closed before it is overwritten;
// this agent is left uninitialized afterwards.
CCpuAgent& CCpuAgent::operator=(const CCpuAgent& other) {
    if (this != &other) {
        Release();
        CPavlibBase::operator=(other);
    }
    return *this;
}

CCpuAgent::~CCpuAgent() {
    Release();
}

// The driver is closed only after a successful Initialize, and the ratio and voltage bounds are
// zeroed so that every later call sees the agent as not set up.
void CCpuAgent::Release() {
    if (m_bInitialized)
        PavlibDrvClose();
    m_nMinCBR = m_nMaxCBR = m_nMinVID = m_nMaxVID = 0;
    m_bInitialized = false;
}

platform::DWORD CCpuAgent::GetVersion() {
    return PAVLIB_VERSION;
}

// The driver's reply is three words: the upper half comes in the second word and the lower half in
// the third. The outputs are written only on success.
LONG CCpuAgent::ReadMsr(DWORD dwRegister, DWORD* pdwLower, DWORD* pdwUpper) {
    DWORD output[3] = {};
    DWORD dwReturned = 0;
    LONG hr = PavlibDrvIoControl(IOCTL_PAVLIBEBL_MSR_READ, &dwRegister, sizeof dwRegister, output,
                                 sizeof output, &dwReturned, nullptr);
    if (hr == 0) {
        *pdwUpper = output[1];
        *pdwLower = output[2];
    }
    return hr;
}

// Returns 1 on success or 0 on failure. From kPerfStatus it takes the lowest ratio from bits 24-28
// of the lower half, the highest ratio from bits 8-12 of the upper half and the highest voltage id
// from bits 0-5 of the upper half. The lowest voltage id comes from bits 0-5 of kMinVidStatus. If
// a read fails, the driver is closed again.
int CCpuAgent::Initialize() {
    LONG hr = PavlibDrvOpen();
    if (hr != 0) {
        DBGOUT(L"Open connection with driver failed for %d.\n", hr);
        return 0;
    }
    DWORD dwLower = 0;
    DWORD dwUpper = 0;
    hr = ReadMsr(kPerfStatus, &dwLower, &dwUpper);
    if (hr == 0) {
        m_nMinCBR = (dwLower >> 24) & 0x1F;
        m_nMaxCBR = (dwUpper >> 8) & 0x1F;
        m_nMaxVID = dwUpper & 0x3F;
        hr = ReadMsr(kMinVidStatus, &dwLower, &dwUpper);
        if (hr == 0)
            m_nMinVID = dwLower & 0x3F;
    }
    if (hr != 0) {
        DBGOUT(L"error code of calling PavlibDrvIoControl: 0x%x. \n", hr);
        PavlibDrvClose();
        return 0;
    }
    DBGOUT(L"m_nMinCBR%ld,m_nMaxCBR%ld,m_nMinVID%ld,m_nMaxVID%ld\n", m_nMinCBR, m_nMaxCBR,
           m_nMinVID, m_nMaxVID);
    m_bInitialized = true;
    return 1;
}

int CCpuAgent::GetCBR() {
    if (!m_bInitialized) {
        DBGOUT(L"Please call Initialize() first.\n");
        return -1;
    }
    DWORD dwLower = 0;
    DWORD dwUpper = 0;
    LONG hr = ReadMsr(kPerfStatus, &dwLower, &dwUpper);
    if (hr != 0) {
        DBGOUT(L"error code of calling DeviceIoControl: 0x%x. \n", hr);
        return -1;
    }
    // The current ratio is bits 8-15 of the lower half.
    int nRatio = static_cast<int>((dwLower >> 8) & 0xFF);
    DBGOUT(L"bCurrentCBR%ld\n", nRatio);
    return nRatio;
}

int CCpuAgent::GetModulation() {
    if (!m_bInitialized) {
        DBGOUT(L"Please call Initialize() first.\n");
        return -1;
    }
    DWORD dwLower = 0;
    DWORD dwUpper = 0;
    LONG hr = ReadMsr(kClockModulation, &dwLower, &dwUpper);
    if (hr != 0) {
        DBGOUT(L"error code of calling DeviceIoControl: 0x%x. \n", hr);
        return -1;
    }
    DWORD dwByte = dwLower & 0xFF;
    // With bit 4 set, the duty is bits 1-3, for example a byte of 0x1A gives 5. With bit 4 clear,
    // modulation is off and the full duty of 8 is reported.
    int nDuty = (dwByte & 0x10) != 0 ? static_cast<int>((dwByte >> 1) & 7) : 8;
    DBGOUT(L"bDuty%ld\n", nDuty);
    return nDuty;
}

platform::DWORD CCpuAgent::GetCBRRange() {
    if (!m_bInitialized)
        return 0xFFFFFFFF;
    // Packs the highest ratio into the upper 16 bits and the lowest into the lower 16; 0xFFFFFFFF
    // means not initialized.
    return (m_nMaxCBR << 16) | m_nMinCBR;
}

// Interpolates the voltage id linearly between the ratio bounds and truncates it: for example,
// bounds 6-12 with voltage ids 20-40 give 20 + 20 * 3 / 6 = 30 for a ratio of 9. A ratio out of
// range gives 0.
int CCpuAgent::CalcVID(int nRatio) {
    if (nRatio < static_cast<int>(m_nMinCBR) || nRatio > static_cast<int>(m_nMaxCBR))
        return 0;
    // One ratio only: there is nothing to interpolate.
    if (m_nMaxCBR == m_nMinCBR)
        return static_cast<int>(m_nMinVID);
    // Signed: the voltage id at the highest ratio may be the lower one.
    double vid = static_cast<double>(m_nMinVID) +
                 (static_cast<double>(m_nMaxVID) - static_cast<double>(m_nMinVID)) *
                     (nRatio - static_cast<double>(m_nMinCBR)) /
                     (static_cast<double>(m_nMaxCBR) - static_cast<double>(m_nMinCBR));
    return static_cast<int>(vid);
}

// Writes the register on each of cores 0-3 that the process may use, pinning the thread to that
// core first so each write lands there. The driver takes the register, the upper half and the
// lower half, in that order. The first failed write stops the loop, and the cores already written
// keep the new value.
int CCpuAgent::WriteMsrOnCores(DWORD dwRegister, DWORD dwLower, DWORD dwUpper) {
    platform::DWORD_PTR processMask = 0;
    platform::DWORD_PTR systemMask = 0;
    if (!platform::GetProcessAffinityMask(platform::GetCurrentProcess(), &processMask,
                                          &systemMask)) {
        return -1;
    }
    platform::DWORD_PTR previous = 0;
    int nResult = 0;
    for (DWORD nCore = 0; nCore < 4; ++nCore) {
        platform::DWORD_PTR core = platform::DWORD_PTR{1} << nCore;
        if ((processMask & core) == 0)
            continue;
        platform::DWORD_PTR before =
            platform::SetThreadAffinityMask(platform::GetCurrentThread(), core);
        // Only the mask returned by the first switch is kept, because later switches return the
        // single-core masks set here.
        if (previous == 0)
            previous = before;
        DBGOUT(L"Begin to write MSR with EAX:%ld on core%ld . \n", dwLower, nCore);
        DWORD input[3] = {dwRegister, dwUpper, dwLower};
        DWORD dwReturned = 0;
        LONG hr = PavlibDrvIoControl(IOCTL_PAVLIBEBL_MSR_WRITE, input, sizeof input, nullptr, 0,
                                     &dwReturned, nullptr);
        if (hr != 0) {
            DBGOUT(L"error code of calling DeviceIoControl: 0x%x. \n", hr);
            nResult = -1;
            break;
        }
    }
    // The thread runs where it ran before, whatever the writes did.
    if (previous != 0)
        platform::SetThreadAffinityMask(platform::GetCurrentThread(), previous);
    return nResult;
}

int CCpuAgent::SetCBR(int nRatio) {
    if (!m_bInitialized) {
        DBGOUT(L"Please call Initialize() first.\n");
        return -1;
    }
    if (nRatio < static_cast<int>(m_nMinCBR) || nRatio > static_cast<int>(m_nMaxCBR)) {
        DBGOUT(L"Invalid level %ld.\n", nRatio);
        return -1;
    }
    int nVid = CalcVID(nRatio);
    if (nVid == 0) {
        DBGOUT(L"Cannot calucate VID.\n");
        return -1;
    }
    DWORD dwLower = 0;
    DWORD dwUpper = 0;
    LONG hr = ReadMsr(kPerfControl, &dwLower, &dwUpper);
    if (hr != 0) {
        DBGOUT(L"error code of calling PavlibDrvIoControl: 0x%x. \n", hr);
        return -1;
    }
    // Clears bits 0-5 and 8-12 of the lower half, puts the ratio in bits 8-12 and the voltage id
    // in bits 0-5, and keeps every other bit as read.
    dwLower = (dwLower & ~DWORD{0x1F3F}) | ((static_cast<DWORD>(nRatio) & 0x1F) << 8) |
              (static_cast<DWORD>(nVid) & 0x3F);
    DBGOUT(L"Begin to write MSR with CBR:%ld, VID:%ld. \n", nRatio, nVid);
    if (WriteMsrOnCores(kPerfControl, dwLower, dwUpper) != 0)
        return -1;
    return nRatio;
}

int CCpuAgent::SetModulation(int nDuty) {
    if (nDuty < 1 || nDuty > 8)
        return -1;
    // This is the encoding GetModulation reads back: 8 becomes 2, with bit 4 clear. A duty of 5
    // becomes (5 | 8) * 2 = 0x1A, which has bit 4 set and 5 in bits 1-3.
    DWORD dwLower = nDuty == 8 ? 2 : (static_cast<DWORD>(nDuty) | 8) * 2;
    if (WriteMsrOnCores(kClockModulation, dwLower, 0) != 0)
        return -1;
    return nDuty;
}

// The level is ratio * duty * 100 / (highest ratio * 8): for example ratio 9, duty 8 and highest
// ratio 12 give 7200 / 96 = 75.
int CCpuAgent::GetEblLevel() {
    // A highest ratio of 0 would divide by zero.
    if (!m_bInitialized || m_nMaxCBR == 0)
        return -1;
    int nRatio = GetCBR();
    if (nRatio == -1)
        return -1;
    int nDuty = GetModulation();
    if (nDuty == -1 || nDuty == 0)
        return -1;
    return static_cast<int>(static_cast<DWORD>(nRatio) * static_cast<DWORD>(nDuty) * 100 /
                            (m_nMaxCBR * 8));
}

// Finds the lowest ratio from the bottom bound whose share of the highest ratio reaches the level,
// then the lowest duty that reaches it with that ratio. Each value is written only if it differs
// from the current one. For example, with bounds 6-12 and a level of 50, ratio 6 gives 50 at once,
// duty 8 gives 50, and 50 is returned. The result is the level actually reached, which can differ
// from nLevel.
int CCpuAgent::SetEblLevel(int nLevel) {
    if (nLevel < 1 || nLevel > 100 || !m_bInitialized || m_nMaxCBR == 0)
        return -1;
    DWORD dwRatio = m_nMinCBR;
    while (dwRatio < m_nMaxCBR && dwRatio * 100 / m_nMaxCBR < static_cast<DWORD>(nLevel))
        ++dwRatio;
    if (static_cast<int>(dwRatio) != GetCBR() && SetCBR(static_cast<int>(dwRatio)) == -1)
        return -1;
    int nDuty = 1;
    while (nDuty < 8 &&
           dwRatio * 100 * static_cast<DWORD>(nDuty) / (m_nMaxCBR * 8) < static_cast<DWORD>(nLevel))
        ++nDuty;
    if (nDuty != GetModulation() && SetModulation(nDuty) == -1)
        return -1;
    return static_cast<int>(dwRatio * static_cast<DWORD>(nDuty) * 100 / (m_nMaxCBR * 8));
}
