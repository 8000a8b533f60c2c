// The kernel driver "\\.\pavlibebl": its I/O control codes and the library's three exported
// functions over the one connection of the process.
//
// On XP every agent opens the connection in its set-up and closes it in its clean-up; on Vista
// (major version 6 or more) the first open keeps it until the library is unloaded. An I/O control
// only tries the connection's lock: when another thread holds it, the call fails at once with
// E_FAIL.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"
#include "platform/files.h"

// Device type 0x8226, buffered, any access; the function number in bits 2 to 13.
#define IOCTL_PAVLIBEBL_CALL_METHOD 0x82260000u
#define IOCTL_PAVLIBEBL_MSR_READ 0x82260004u
#define IOCTL_PAVLIBEBL_MSR_WRITE 0x82260008u
#define IOCTL_READ_PCI_CONFIG 0x8226000Cu
#define IOCTL_WRITE_PCI_CONFIG 0x82260010u
#define IOCTL_PAVLIBEBL_PORT_READ 0x82260014u
#define IOCTL_WRITE_PORT 0x82260018u
#define IOCTL_MAP_MEMORY 0x8226001Cu
#define IOCTL_UNMAP_MEMEMORY 0x82260020u
#define IOCTL_READ_MEMORY 0x82260024u
#define IOCTL_WRITE_MEMORY 0x82260028u
#define IOCTL_GET_DEVICE_PROPERTY 0x8226002Cu

extern "C" {

// Opens the connection (on Vista only when none is held): 0, or the open's HRESULT.
WATTPLUG_API platform::LONG PavlibDrvOpen();
// Closes the connection on XP; leaves it open on Vista. Always 0.
WATTPLUG_API platform::LONG PavlibDrvClose();
// One I/O control on the process's connection: 0, E_FAIL when no connection is held or another
// thread is using it, or the driver's error as an HRESULT (E_FAIL when it gave none).
WATTPLUG_API platform::LONG PavlibDrvIoControl(platform::DWORD dwCode, const void* pInput,
                                               platform::DWORD dwInputBytes, void* pOutput,
                                               platform::DWORD dwOutputBytes,
                                               platform::DWORD* pdwBytesReturned,
                                               platform::OVERLAPPED* pOverlapped);
}
