// Security descriptors and access-control lists for the objects the layer hands out.
//
// A creator describes who may open an object with a SECURITY_ATTRIBUTES record whose descriptor
// carries a discretionary access-control list (DACL): a list of accounts (SIDs, see sid.h) and the
// rights each is allowed. The layer keeps the list with the object and checks it whenever a process
// opens the object by name:
//   - no descriptor, or a descriptor without a DACL: the default list, which allows the creating
//     process's account, the service account SYSTEM and the Administrators group;
//   - a descriptor whose DACL is present but null: everyone may open the object;
//   - otherwise only the accounts and groups the list names, with the rights it gives them.
// A process belongs to its own account's SID, Everyone (S-1-1-0), Authenticated Users (S-1-5-11),
// Users (S-1-5-32-545) for user accounts and Administrators (S-1-5-32-544) for administrator
// accounts and SYSTEM. A process whose uid maps to no account belongs to Everyone only.
//
// The records have Windows' documented layout so that code may build them field by field, but the
// functions below are the way to fill them.
#pragma once

#include "platform/base.h"
#include "platform/sid.h"

namespace platform {

using ACCESS_MASK = DWORD;

// Rights every kind of object shares.
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
constexpr ACCESS_MASK WRITE_DAC = 0x00040000;
constexpr ACCESS_MASK WRITE_OWNER = 0x00080000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr ACCESS_MASK STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr ACCESS_MASK STANDARD_RIGHTS_ALL = 0x001F0000;

// Generic rights; each kind of object maps them onto its own rights.
constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;

constexpr DWORD ERROR_UNKNOWN_REVISION = 1305;
constexpr DWORD ERROR_INVALID_ACL = 1336;
constexpr DWORD ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;

constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;  // bytes of the whole list, header included
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

// An entry that allows Mask to the SID stored from SidStart on (the SID's first four bytes overlay
// SidStart, the rest follows).
struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};

using SECURITY_DESCRIPTOR_CONTROL = WORD;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_DEFAULTED = 0x0008;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;

// The absolute form: the lists are pointers into the caller's memory, which must stay valid while
// the descriptor is used.
struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
using PSECURITY_DESCRIPTOR = void*;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

// bInheritHandle is accepted and has no effect: the layer starts no child processes that could
// inherit handles.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// An empty descriptor: no owner, no group, no DACL. revision must be SECURITY_DESCRIPTOR_REVISION
// (ERROR_UNKNOWN_REVISION otherwise).
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);

// Sets or clears the descriptor's DACL. present FALSE: the object gets the default list. present
// TRUE with a null dacl: everyone may open it. The list is not copied.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted);

// An empty list in length bytes of the caller's memory (at least sizeof(ACL), at most 65535).
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);

// Appends an entry that allows mask to sid. ERROR_INVALID_SID for a malformed SID,
// ERROR_INVALID_ACL for a list that InitializeAcl did not make, ERROR_ALLOTTED_SPACE_EXCEEDED when
// the list's length has no room for the entry (8 bytes plus the SID's length).
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);

}  // namespace platform
