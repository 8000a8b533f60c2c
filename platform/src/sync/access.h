// Who may open an object: building an object's access list from its creator's security attributes
// and checking a process against it.
#pragma once

#include <functional>
#include <vector>

#include "file_acl.h"
#include "object_layout.h"
#include "platform/security.h"

namespace platform::sync_detail {

// Every right of a kind of object (what Create* hands its caller).
ACCESS_MASK AllAccess(StoredKind kind);

// mask with its generic rights replaced by the kind's own rights.
ACCESS_MASK MapGenericRights(ACCESS_MASK mask, StoredKind kind);

// Calls visit for each entry of a list made by InitializeAcl, checking that every entry and its SID
// lie within the list. False (with ERROR_INVALID_ACL in *error) for a malformed list; *end is the
// offset just past the last entry.
bool WalkAcl(const ACL* acl, const std::function<void(const ACE_HEADER&)>& visit, DWORD* end,
             DWORD* error);

// The list a fresh object keeps (see security.h for the rules). False with the Windows error for a
// malformed descriptor or list.
bool BuildStoredDacl(const SECURITY_ATTRIBUTES* security, StoredKind kind, StoredDacl* out,
                     DWORD* error);

// The SIDs (binary) that the calling process counts as: its account and its groups.
std::vector<std::vector<BYTE>> ProcessSids();

// The file permissions that carry an access list: the creator owns the file, the accounts of the
// list get their uids, Everyone and the users' groups make it open to all.
detail::FileAccess FileAccessOf(const StoredDacl& dacl);

// Whether this process may create "Global\" objects: every process of the service session (the
// service uid, whose local names are the global ones) and, from other uids, administrators.
bool MayCreateGlobal();

// Whether a process with these SIDs may open the object with the desired rights.
bool Admits(const StoredDacl& dacl, StoredKind kind, ACCESS_MASK desired,
            const std::vector<std::vector<BYTE>>& sids);

}  // namespace platform::sync_detail
