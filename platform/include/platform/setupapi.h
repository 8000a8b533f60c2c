// SetupAPI: device information lists and sets, device interfaces, registry properties, the class
// keys of the installer and the class installer's state changes, over the notebook's device tree.
//
// A device information list (HDEVINFO) is the calling process's own object: a set of elements,
// each naming one device node of the tree by its DevInst number. Lists made by
// SetupDiGetClassDevsW hold a snapshot of the devices that matched; the properties and the state
// are read from the tree at every call, so a change another process made shows at once. A device
// that has gone from the tree (another preset was switched to) fails with ERROR_NO_SUCH_DEVINST.
//
// Sizes: registry properties are strings sized in Windows bytes, like registry data (a capacity
// of c bytes receives at most c / 2 characters; see registry.h). The interface detail record is a
// memory layout of this host: its size counts the record's header and wchar_t characters, as the
// size probe answers it.
//
// Changing a device's state (SetupDiChangeState, SetupDiCallClassInstaller) needs an
// administrator or the service account as the process account; others get ERROR_ACCESS_DENIED.
// Setting the class-install parameters needs no rights: only carrying them out does.
#pragma once

#include <cstddef>

#include "platform/base.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/ui/types.h"

namespace platform {

using HDEVINFO = void*;
using DEVINST = DWORD;
using DI_FUNCTION = UINT;

// SetupAPI's own error numbers (customer bit and the setup facility).
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_INVALID_COMPUTERNAME = 1210;
constexpr DWORD ERROR_CLASS_MISMATCH = 0xE0000203;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr DWORD ERROR_INVALID_CLASS_INSTALLER = 0xE000020D;
constexpr DWORD ERROR_NO_CLASSINSTALL_PARAMS = 0xE0000215;
constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;
constexpr DWORD ERROR_NOT_DISABLEABLE = 0xE0000231;

// The setup class of network adapters.
inline constexpr GUID GUID_DEVCLASS_NET{
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// SetupDiGetClassDevsW flags.
constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Registry properties of a device (SetupDiGetDeviceRegistryPropertyW).
constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;

// SetupDiOpenClassRegKeyExW flags.
constexpr DWORD DIOCR_INSTALLER = 0x01;
constexpr DWORD DIOCR_INTERFACE = 0x02;

// The class installer's functions; the default installer carries out DIF_PROPERTYCHANGE only.
constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;

// State changes (SP_PROPCHANGE_PARAMS::StateChange) and their scopes.
constexpr DWORD DICS_ENABLE = 1;
constexpr DWORD DICS_DISABLE = 2;
constexpr DWORD DICS_PROPCHANGE = 3;
constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x2;

// SP_DEVICE_INTERFACE_DATA::Flags.
constexpr DWORD SPINT_ACTIVE = 0x1;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// The path that CreateFileW opens a device interface by, as a variable-length record: cbSize is
// sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), the path follows in as many characters as it needs.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;

constexpr DWORD SP_MAX_MACHINENAME_LENGTH = MAX_PATH + 3;

struct SP_DEVINFO_LIST_DETAIL_DATA_W {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    WCHAR RemoteMachineName[SP_MAX_MACHINENAME_LENGTH];
};
using PSP_DEVINFO_LIST_DETAIL_DATA_W = SP_DEVINFO_LIST_DETAIL_DATA_W*;

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};
using PSP_CLASSINSTALL_HEADER = SP_CLASSINSTALL_HEADER*;

struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
};
using PSP_PROPCHANGE_PARAMS = SP_PROPCHANGE_PARAMS*;

// A list of the devices of one setup class (classGuid), or of every class (DIGCF_ALLCLASSES); with
// DIGCF_DEVICEINTERFACE, of the devices that expose an interface of class classGuid (of any
// interface with DIGCF_ALLCLASSES). DIGCF_PRESENT leaves out devices that are not present. The
// enumerator must be null (ERROR_INVALID_PARAMETER otherwise, also for a null class without
// DIGCF_ALLCLASSES). INVALID_HANDLE_VALUE on failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);

// An empty list, of one class when classGuid is given (only devices of that class may be opened
// into it). Remote machines are not served.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);

// Frees a list and everything it holds. FALSE with ERROR_INVALID_HANDLE for an unknown list.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);

// Element index of the list, in the order the devices were added. cbSize must be
// sizeof(SP_DEVINFO_DATA) (ERROR_INVALID_USER_BUFFER); ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device);

// Adds the device with this instance id (compared without regard to case) to the list, or finds
// it there already, and fills device when given. ERROR_NO_SUCH_DEVINST for an unknown id,
// ERROR_CLASS_MISMATCH when the list is of another class.
BOOL SetupDiOpenDeviceInfoW(HDEVINFO list, LPCWSTR instanceId, HWND parent, DWORD openFlags,
                            PSP_DEVINFO_DATA device);

// The instance id into buffer (size characters with the NUL). requiredSize, when given, receives
// the characters needed with the NUL; a buffer that is too small fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO list, PSP_DEVINFO_DATA device, LPWSTR buffer, DWORD size,
                                 LPDWORD requiredSize);

// A string property (REG_SZ) of the device. bufferSize and requiredSize are Windows bytes.
// ERROR_INVALID_DATA when the device has no such property, ERROR_INSUFFICIENT_BUFFER (with
// requiredSize) when it does not fit.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                                       LPDWORD regType, PBYTE buffer, DWORD bufferSize,
                                       LPDWORD requiredSize);

// The list's class (GUID_NULL for none) and machine (always the local one). cbSize must be
// sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W).
BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO list, PSP_DEVINFO_LIST_DETAIL_DATA_W detail);

// Interface index of class interfaceClass, over the devices of the list in order (or of device
// alone when given). ERROR_NO_MORE_ITEMS past the last.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);

// The interface's device path. The size probe (detail null and detailSize 0, or a detailSize
// that is too small) fails with ERROR_INSUFFICIENT_BUFFER and gives requiredSize; a record whose
// cbSize is not sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) fails with ERROR_INVALID_USER_BUFFER.
// device, when given, receives the device that exposes the interface.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      LPDWORD requiredSize, PSP_DEVINFO_DATA device);

// Opens "SYSTEM\CurrentControlSet\Control\Class\{GUID}" under HKEY_LOCAL_MACHINE (DIOCR_INSTALLER)
// or "...\DeviceClasses\{GUID}" (DIOCR_INTERFACE) with the rights asked for, as RegOpenKeyExW
// would. INVALID_HANDLE_VALUE on failure with the last error: ERROR_INVALID_CLASS when the class
// has no key, the registry's error otherwise (ERROR_ACCESS_DENIED for write rights without an
// administrator), ERROR_INVALID_COMPUTERNAME for a remote machine.
HKEY SetupDiOpenClassRegKeyExW(const GUID* classGuid, REGSAM access, DWORD flags,
                               LPCWSTR machineName, void* reserved);

// Sets (params non-null) or clears the class-install parameters of the device, or of the list
// when device is null. DIF_PROPERTYCHANGE takes an SP_PROPCHANGE_PARAMS of its own size, with a
// state change DICS_ENABLE, DICS_DISABLE or DICS_PROPCHANGE and a scope DICS_FLAG_GLOBAL or
// DICS_FLAG_CONFIGSPECIFIC (ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS otherwise). The header's
// cbSize must be sizeof(SP_CLASSINSTALL_HEADER) (ERROR_INVALID_USER_BUFFER).
BOOL SetupDiSetClassInstallParamsW(HDEVINFO list, PSP_DEVINFO_DATA device,
                                   PSP_CLASSINSTALL_HEADER params, DWORD paramsSize);

// Carries out the device's state change (its own parameters, else the list's): enabling or
// disabling in the scope given (a device disabled in either scope has problem CM_PROB_DISABLED),
// or restarting it (DICS_PROPCHANGE, which a disabled device ignores). A device that
// is not present fails with ERROR_NO_SUCH_DEVINST; disabling one that cannot be disabled with
// ERROR_NOT_DISABLEABLE; no parameters with ERROR_NO_CLASSINSTALL_PARAMS; a caller without the
// rights with ERROR_ACCESS_DENIED.
BOOL SetupDiChangeState(HDEVINFO list, PSP_DEVINFO_DATA device);

// The class installer: DIF_PROPERTYCHANGE runs the default state change (SetupDiChangeState); any
// other function answers ERROR_DI_DO_DEFAULT.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO list, PSP_DEVINFO_DATA device);

}  // namespace platform
