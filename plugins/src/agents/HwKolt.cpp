// CHwKolt: the I/O controller hub agent over "KoltCfg.ini".

#include "HwKolt.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "PavlibCfg.h"

namespace {

using platform::DWORD;
using platform::LONG;

// The file is opened again on each Setup and LocateRegister call; neither keeps it open.
constexpr wchar_t kKoltCfg[] = L"KoltCfg.ini";

// Functions that share a register would lose each other's change if two threads rewrote it at
// once; the driver's own lock is only tried, so the agent keeps one of its own.
std::mutex s_RegisterLock;

// Accepted widths in bytes, both for register values and for base addresses.
bool IsRegisterSize(int nSize) {
    return nSize == 1 || nSize == 2 || nSize == 4;
}

LONG OpenKoltCfg(CPavlibCfg& cfg) {
    if (!cfg.Initialize(kKoltCfg)) {
        CPavlibBase::DBGOUT(L"Cannot initialize cfg file %s", kKoltCfg);
        return platform::E_FAIL;
    }
    return 0;
}

}  // namespace

// How a register is reached: the configuration space of a bus, device and function, or physical
// memory or an I/O port whose base address is read from that configuration space.
enum class KoltRegisterType { PciConfig, Memory, Io };

// One function's register as "KoltCfg.ini" places it, and while it is being changed the memory
// mapping that reaches it.
struct CHwKolt::KoltRegister {
    KoltRegisterType type = KoltRegisterType::PciConfig;
    wchar_t szDeviceName[platform::MAX_PATH] = {};
    DWORD dwAddress = 0;  // configuration offset (PCIConfig), physical address or port
    // Width in bytes, 1, 2 or 4 once LocateRegister succeeds.
    DWORD dwSize = 0;
    // Bit index within the register, below dwSize * 8 once LocateRegister succeeds.
    DWORD dwBit = 0;
    // With 0 or 1, FunctionDisable clears the bit when nOn equals this value and sets it
    // otherwise; any other value makes it always set the bit.
    int nDisableType = 0;
    // Set by ReadRegister for Memory registers and cleared by WriteRegister or ReleaseMapping;
    // null for the other types.
    void* pMapping = nullptr;
};

// An empty chip name marks that Setup has not yet identified a chip.
CHwKolt::CHwKolt() : m_szChipName{} {}

// The chip name is not copied, so the copy has to identify the chip in its own Setup before
// LocateRegister can find the chip's sections.
CHwKolt::CHwKolt(const CHwKolt& other) : CHwIA(other), m_szChipName{} {}

CHwKolt& CHwKolt::operator=(const CHwKolt& other) {
    if (this != &other) {
        CHwIA::operator=(other);
        m_szChipName[0] = 0;
    }
    return *this;
}

CHwKolt::~CHwKolt() {}

platform::DWORD CHwKolt::GetVersion() {
    return PAVLIB_VERSION;
}

LONG CHwKolt::Setup(int nIdentify) {
    // The base setup runs first; a negative code stops here, while a positive one goes on.
    LONG hr = CHwIA::Setup();
    if (hr < 0)
        return hr;
    if (m_szChipName[0] != 0)
        return 1;
    CPavlibCfg cfg;
    if (OpenKoltCfg(cfg) != 0)
        return platform::E_FAIL;
    // With nIdentify 0 the only check is that the config file opens, and the chip stays unnamed.
    if (nIdentify == 0)
        return 0;
    // Sections Kolt Identification 0 to KoltIdNumbers-1 each name a configuration register and the
    // value it holds on one chip; a missing count gives -1, no passes and E_FAIL.
    int nEntries = cfg.GetInt(L"Device Identifications", L"KoltIdNumbers", -1);
    for (int i = 0; i < nEntries; ++i) {
        wchar_t szSection[64];
        std::swprintf(szSection, 64, L"Kolt Identification %d", i);
        wchar_t szType[64];
        cfg.GetString(szSection, L"RegisterType", L"", szType, 64);
        if (std::wcscmp(szType, L"PCIConfig") != 0)
            continue;
        int nBus = cfg.GetInt(szSection, L"Bus", -1);
        int nDevice = cfg.GetInt(szSection, L"Device", -1);
        int nFunction = cfg.GetInt(szSection, L"Function", -1);
        // A missing location fails the whole identification rather than skipping the entry.
        if (nBus == -1 || nDevice == -1 || nFunction == -1)
            return platform::E_FAIL;
        int nOffset = cfg.GetInt(szSection, L"Offset", -1);
        int nSize = cfg.GetInt(szSection, L"ValueSize", -1);
        if (!IsRegisterSize(nSize))
            return platform::E_FAIL;
        int nValue = cfg.GetHex(szSection, L"Value", -1);
        wchar_t szDevice[platform::MAX_PATH];
        hr = GetDeviceName(static_cast<DWORD>(nBus), static_cast<DWORD>(nDevice),
                           static_cast<DWORD>(nFunction), szDevice, platform::MAX_PATH);
        if (hr != 0)
            return hr;
        DWORD dwWord = 0;
        hr = ReadPCIConfig(szDevice, static_cast<DWORD>(nOffset), &dwWord,
                           static_cast<DWORD>(nSize));
        if (hr != 0)
            return hr;
        // The whole word of nSize bytes is compared; a match whose Name is empty still fails.
        if (dwWord == static_cast<DWORD>(nValue)) {
            cfg.GetString(szSection, L"Name", L"", m_szChipName, platform::MAX_PATH);
            return m_szChipName[0] != 0 ? 0 : platform::E_FAIL;
        }
    }
    return platform::E_FAIL;
}

// The function must first be listed in the chip's section, which for a chip named A is "A
// Devices", under keys Name0 to Name{DeviceNumbers-1}; its own section, named after it, is read
// only then.
LONG CHwKolt::LocateRegister(const wchar_t* szFunction, KoltRegister* pRegister) {
    if (szFunction == nullptr)
        return platform::E_FAIL;
    CPavlibCfg cfg;
    if (OpenKoltCfg(cfg) != 0)
        return platform::E_FAIL;
    wchar_t szDevices[platform::MAX_PATH + 16];
    std::swprintf(szDevices, platform::MAX_PATH + 16, L"%ls Devices", m_szChipName);
    int nFunctions = cfg.GetInt(szDevices, L"DeviceNumbers", -1);
    bool bFound = false;
    for (int i = 0; i < nFunctions && !bFound; ++i) {
        wchar_t szKey[32];
        std::swprintf(szKey, 32, L"Name%d", i);
        wchar_t szName[platform::MAX_PATH];
        cfg.GetString(szDevices, szKey, L"", szName, platform::MAX_PATH);
        bFound = std::wcscmp(szName, szFunction) == 0;
    }
    if (!bFound)
        return platform::E_FAIL;

    wchar_t szType[64];
    cfg.GetString(szFunction, L"RegisterType", L"", szType, 64);
    // The type text must match exactly, case included; any other text fails.
    if (std::wcscmp(szType, L"PCIConfig") == 0) {
        pRegister->type = KoltRegisterType::PciConfig;
    } else if (std::wcscmp(szType, L"Memory") == 0) {
        pRegister->type = KoltRegisterType::Memory;
    } else if (std::wcscmp(szType, L"IO") == 0) {
        pRegister->type = KoltRegisterType::Io;
    } else {
        return platform::E_FAIL;
    }
    int nBus = cfg.GetInt(szFunction, L"Bus", -1);
    int nDevice = cfg.GetInt(szFunction, L"Device", -1);
    int nFunction = cfg.GetInt(szFunction, L"Function", -1);
    int nValueOffset = cfg.GetHex(szFunction, L"ValueOffset", -1);
    int nSize = cfg.GetInt(szFunction, L"ValueSize", -1);
    int nBit = cfg.GetInt(szFunction, L"Bit", -1);
    int nDisableType = cfg.GetInt(szFunction, L"DisableType", -1);
    // Every key must be present, since -1 stands for a missing one.
    if (nBus == -1 || nDevice == -1 || nFunction == -1 || nValueOffset == -1 || nSize == -1 ||
        nBit == -1 || nDisableType == -1 || !IsRegisterSize(nSize)) {
        return platform::E_FAIL;
    }
    // A bit beyond the register would change nothing, or another register's bits.
    if (nBit < 0 || nBit >= nSize * 8)
        return platform::E_FAIL;
    LONG hr =
        GetDeviceName(static_cast<DWORD>(nBus), static_cast<DWORD>(nDevice),
                      static_cast<DWORD>(nFunction), pRegister->szDeviceName, platform::MAX_PATH);
    if (hr != 0)
        return hr;
    // For PCIConfig the value offset is the configuration offset itself; for Memory and IO it is
    // added to a masked base read from the device's configuration space.
    pRegister->dwAddress = static_cast<DWORD>(nValueOffset);
    if (pRegister->type != KoltRegisterType::PciConfig) {
        int nAddressOffset = cfg.GetHex(szFunction, L"AddressOffset", -1);
        int nAddressSize = cfg.GetInt(szFunction, L"AddressSize", -1);
        auto dwMask = static_cast<DWORD>(cfg.GetHex(szFunction, L"AddressMask", -1));
        if (!IsRegisterSize(nAddressSize))
            return platform::E_FAIL;
        DWORD dwBase = 0;
        hr = ReadPCIConfig(pRegister->szDeviceName, static_cast<DWORD>(nAddressOffset), &dwBase,
                           static_cast<DWORD>(nAddressSize));
        if (hr != 0)
            return hr;
        // Example: base 0x1234C001 with mask 0xFFFFC000 gives 0x1234C000, and a value offset of
        // 0x10 makes the address 0x1234C010.
        pRegister->dwAddress = (dwBase & dwMask) + static_cast<DWORD>(nValueOffset);
    }
    pRegister->dwSize = static_cast<DWORD>(nSize);
    pRegister->dwBit = static_cast<DWORD>(nBit);
    pRegister->nDisableType = nDisableType;
    return 0;
}

// For Memory the register is mapped here and the mapping stays in pMapping for WriteRegister, so
// the caller must end with WriteRegister or ReleaseMapping.
LONG CHwKolt::ReadRegister(KoltRegister* pRegister, DWORD* pdwValue) {
    *pdwValue = 0;
    switch (pRegister->type) {
        case KoltRegisterType::PciConfig:
            return ReadPCIConfig(pRegister->szDeviceName, pRegister->dwAddress, pdwValue,
                                 pRegister->dwSize);
        case KoltRegisterType::Memory: {
            void* pPhysical =
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(pRegister->dwAddress));
            LONG hr = MapMemorySpace(pPhysical, pRegister->dwSize, &pRegister->pMapping);
            if (hr != 0) {
                // The record is the caller's to release when the mapping failed.
                std::free(pRegister->pMapping);
                pRegister->pMapping = nullptr;
                return hr;
            }
            return ReadMemory(pRegister->pMapping, pdwValue, pRegister->dwSize);
        }
        case KoltRegisterType::Io:
            // The width is narrowed to USHORT, the type the port calls take.
            return ReadIoPort(pRegister->dwAddress, pdwValue,
                              static_cast<platform::USHORT>(pRegister->dwSize));
    }
    return platform::E_FAIL;
}

// A Memory write reuses the mapping made by ReadRegister, so ReadRegister must come first;
// pMapping is cleared before unmapping, and a write error takes precedence over an unmap error.
LONG CHwKolt::WriteRegister(KoltRegister* pRegister, DWORD dwValue) {
    switch (pRegister->type) {
        case KoltRegisterType::PciConfig:
            return WritePCIConfig(pRegister->szDeviceName, pRegister->dwAddress, &dwValue,
                                  pRegister->dwSize);
        case KoltRegisterType::Memory: {
            LONG hr = WriteMemory(pRegister->pMapping, &dwValue, pRegister->dwSize);
            void* pMapping = pRegister->pMapping;
            pRegister->pMapping = nullptr;
            LONG hrUnmap = UnmapMemorySpace(pMapping);
            return hr != 0 ? hr : hrUnmap;
        }
        case KoltRegisterType::Io:
            return WriteIoPort(pRegister->dwAddress, &dwValue,
                               static_cast<platform::USHORT>(pRegister->dwSize));
    }
    return platform::E_FAIL;
}

void CHwKolt::ReleaseMapping(KoltRegister* pRegister) {
    // The field is cleared before unmapping, so a second call, or one after WriteRegister, does
    // nothing.
    if (pRegister->pMapping != nullptr) {
        void* pMapping = pRegister->pMapping;
        pRegister->pMapping = nullptr;
        // A failure is logged by the unmap itself; the record is freed either way.
        (void)UnmapMemorySpace(pMapping);
    }
}

LONG CHwKolt::FunctionDisable(const wchar_t* szFunction, int nOn) {
    // A read-modify-write of a single bit under s_RegisterLock, so the register's other bits keep
    // their values; with type 1 and nOn 1, bit 3 of 0x0F is cleared to give 0x07, while nOn 0 sets
    // it and leaves 0x0F.
    std::lock_guard lock(s_RegisterLock);
    KoltRegister reg;
    LONG hr = LocateRegister(szFunction, &reg);
    if (hr != 0)
        return hr;
    DWORD dwValue = 0;
    hr = ReadRegister(&reg, &dwValue);
    if (hr != 0) {
        ReleaseMapping(&reg);
        return hr;
    }
    DWORD dwMask = DWORD{1} << reg.dwBit;
    if ((reg.nDisableType == 0 || reg.nDisableType == 1) && nOn == reg.nDisableType)
        dwValue &= ~dwMask;
    else
        dwValue |= dwMask;
    hr = WriteRegister(&reg, dwValue);
    ReleaseMapping(&reg);
    return hr;
}

// Reports 1 when the bit differs from nDisableType: with type 1 a clear bit gives 1, and a type
// other than 0 or 1 always gives 1.
LONG CHwKolt::GetFunctionDisable(const wchar_t* szFunction, int* pnOn) {
    if (pnOn == nullptr)
        return platform::E_FAIL;
    KoltRegister reg;
    LONG hr = LocateRegister(szFunction, &reg);
    if (hr != 0)
        return hr;
    DWORD dwValue = 0;
    hr = ReadRegister(&reg, &dwValue);
    // The mapping is released before the result is checked, because a Memory read can leave a
    // mapping behind even when the read itself fails.
    ReleaseMapping(&reg);
    if (hr != 0)
        return hr;
    DWORD dwBit = (dwValue >> reg.dwBit) & 1;
    *pnOn = static_cast<int>(dwBit) != reg.nDisableType ? 1 : 0;
    return 0;
}
