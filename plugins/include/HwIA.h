// CHwIA: raw hardware access through the kernel driver: model-specific registers, I/O ports,
// physical memory, PCI configuration space and device properties, and the table that maps a PCI
// address to its device object name "\Device\NTPNP_PCI%04d".
//
// Setup before any access member; Cleanup (or the destructor) when done. Memory is reached through
// a mapping: MapMemorySpace, then ReadMemory/WriteMemory with the mapping record as the mapped
// address, then UnmapMemorySpace, which frees the record. long results are HRESULTs (0 success);
// every failure writes one line to the library log.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

class WATTPLUG_API CHwIA : public CPavlibBase {
  public:
    CHwIA();
    // A copy never shares the original's connection: it is closed and empty.
    CHwIA(const CHwIA& other);
    // Ends this object's own use of the connection; the result is closed and empty.
    CHwIA& operator=(const CHwIA& other);
    virtual ~CHwIA();

    // 0 once connected, 1 when already set up, or the open's failure.
    platform::LONG Setup();
    void Cleanup();

    platform::LONG ReadMSR(platform::DWORD dwRegister, platform::ULONGLONG* pValue);
    platform::LONG WriteMSR(platform::DWORD dwRegister, platform::ULONGLONG* pValue);
    // wSize bytes of the port into pBuffer; E_FAIL when another count came back.
    platform::LONG ReadIoPort(platform::DWORD dwPort, void* pBuffer, platform::USHORT wSize);
    // wSize is 1, 2 or 4 (E_FAIL without a request otherwise).
    platform::LONG WriteIoPort(platform::DWORD dwPort, void* pData, platform::USHORT wSize);
    // *ppMapping receives a 16-byte mapping record (allocated with malloc). On a failed request it
    // still holds the record, which the caller releases with free.
    platform::LONG MapMemorySpace(void* pPhysicalAddress, platform::DWORD dwLength,
                                  void** ppMapping);
    // Frees the record whatever the driver answers.
    platform::LONG UnmapMemorySpace(void* pMapping);
    platform::LONG ReadMemory(void* pMappedAddress, void* pBuffer, platform::DWORD dwLength);
    platform::LONG WriteMemory(void* pMappedAddress, void* pData, platform::DWORD dwLength);
    // The device name is at most 49 characters; a read must return exactly dwLength bytes.
    platform::LONG ReadPCIConfig(const wchar_t* szDeviceName, platform::DWORD dwOffset,
                                 void* pBuffer, platform::DWORD dwLength);
    platform::LONG WritePCIConfig(const wchar_t* szDeviceName, platform::DWORD dwOffset,
                                  void* pData, platform::DWORD dwLength);
    platform::LONG GetDeviceProperty(platform::DWORD dwProperty, wchar_t* szDeviceName,
                                     void* pBuffer, platform::DWORD dwLength);
    // The device object name of a PCI address into szName (nNameSize characters, more than 50).
    platform::LONG GetDeviceName(platform::DWORD dwBus, platform::DWORD dwDevice,
                                 platform::DWORD dwFunction, wchar_t* szName,
                                 platform::DWORD nNameSize);

    platform::DWORD GetVersion() override;

  protected:
    // Fills the process's device-name table from the driver's properties; always 0.
    platform::LONG InitDevicePropTable();

    bool m_bOpen;
};
