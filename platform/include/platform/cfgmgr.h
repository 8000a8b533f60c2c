// The configuration manager: the device tree's nodes, walked from the root, their registry
// properties, instance ids and status.
//
// The tree holds the devices that are present; a device that is not present has no node in it
// (CM_Locate_DevNodeW finds it only with CM_LOCATE_DEVNODE_PHANTOM). DevInst numbers are never
// reused: a number from a tree that has since been replaced answers CR_NO_SUCH_DEVNODE.
#pragma once

#include "platform/base.h"

namespace platform {

using CONFIGRET = DWORD;
using DEVINST = DWORD;
using PDEVINST = DEVINST*;

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_INVALID_PROPERTY = 0x35;
constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
constexpr CONFIGRET CR_NO_SUCH_DEVINST = CR_NO_SUCH_DEVNODE;

constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0x0;
constexpr ULONG CM_LOCATE_DEVNODE_PHANTOM = 0x1;

// Registry properties of a node: the SetupAPI property number + 1.
constexpr ULONG CM_DRP_DEVICEDESC = 0x01;
constexpr ULONG CM_DRP_HARDWAREID = 0x02;
constexpr ULONG CM_DRP_CLASS = 0x08;
constexpr ULONG CM_DRP_CLASSGUID = 0x09;
constexpr ULONG CM_DRP_DRIVER = 0x0A;
constexpr ULONG CM_DRP_FRIENDLYNAME = 0x0D;

// Status bits (CM_Get_DevNode_Status).
constexpr ULONG DN_ROOT_ENUMERATED = 0x00000001;
constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
constexpr ULONG DN_STARTED = 0x00000008;
constexpr ULONG DN_HAS_PROBLEM = 0x00000400;
constexpr ULONG DN_DISABLEABLE = 0x00002000;

// Problem numbers.
constexpr ULONG CM_PROB_DISABLED = 22;
constexpr ULONG CM_PROB_HARDWARE_DISABLED = 29;

// The node of instanceId (compared without regard to case), or the root when it is null or empty.
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, const wchar_t* instanceId, ULONG flags);
// The first child, the next sibling and the parent of a node; CR_NO_SUCH_DEVNODE when there is
// none.
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);

// A string property (REG_SZ, when regType is given) into buffer; *length is its capacity in
// Windows bytes on entry and the bytes of the value with its NUL on return, also when the buffer
// is too small (CR_BUFFER_SMALL, nothing written). CR_NO_SUCH_VALUE when the node has no such
// property, CR_INVALID_PROPERTY for a number that names none.
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType,
                                            void* buffer, PULONG length, ULONG flags);

// The instance id's length in characters, without the NUL.
CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG flags);
// The instance id into buffer (bufferLength characters): with its NUL when there is room, without
// it when it fills the buffer exactly, and cut short with CR_BUFFER_SMALL when it does not fit.
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG bufferLength, ULONG flags);

// The node's status bits and, when it has DN_HAS_PROBLEM, its problem number (0 otherwise).
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags);

}  // namespace platform
