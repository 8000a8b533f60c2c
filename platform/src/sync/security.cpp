/*
 * Implements the Windows security-descriptor and access-list calls on the platform's own
 * structures, each failing with FALSE and the reason in the last error. A descriptor is zeroed and
 * stamped with its revision by InitializeSecurityDescriptor, which must come first, since
 * SetSecurityDescriptorDacl refuses any other revision before it sets the list pointer and its
 * control flags. An access list is a header from InitializeAcl, to which AddAccessAllowedAce
 * appends one entry at a time at the end that WalkAcl reports.
 */
#include "platform/security.h"

#include <cstddef>
#include <cstring>

#include "access.h"

namespace platform {

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (!descriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    *sd = SECURITY_DESCRIPTOR{};
    sd->Revision = static_cast<BYTE>(revision);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    // Both flags are cleared first so that a later call with present or defaulted false drops what
    // an earlier call set.
    sd->Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (!present) {
        // Without a present list the dacl argument is ignored.
        sd->Dacl = nullptr;
        return TRUE;
    }
    sd->Control |= SE_DACL_PRESENT;
    if (defaulted)
        sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = dacl;
    return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    // AclSize is a WORD, so 0xFFFF is the largest length it can hold.
    if (!acl || length > 0xFFFF || (revision != ACL_REVISION && revision != ACL_REVISION_DS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (length < sizeof(ACL)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = static_cast<BYTE>(revision);
    // Entries are laid out on 4-byte boundaries, so the usable length is too.
    acl->AclSize = static_cast<WORD>(length & ~3u);
    // For a length of 30 the stored size is 28, and AddAccessAllowedAce refuses any entry that
    // would end past byte 28.
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
    if (revision != ACL_REVISION && revision != ACL_REVISION_DS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // WalkAcl with an empty visitor only finds in end the offset just past the last entry, where
    // the new one goes, or fails with the error to report.
    DWORD end = 0;
    DWORD error = ERROR_SUCCESS;
    if (!sync_detail::WalkAcl(
            acl, [](const ACE_HEADER&) {}, &end, &error)) {
        SetLastError(error);
        return FALSE;
    }
    DWORD sidLength = GetLengthSid(sid);
    // The fixed part before SidStart plus the SID's own length.
    DWORD aceSize = static_cast<DWORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart)) + sidLength;
    // AceCount is a WORD, so 0xFFFF entries is the most a list can hold.
    if (end + aceSize > acl->AclSize || acl->AceCount == 0xFFFF) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    auto* place = reinterpret_cast<BYTE*>(acl) + end;
    // Each field is copied to its offset, so no entry object is formed at place, which need not be
    // aligned.
    ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(aceSize)};
    std::memcpy(place, &header, sizeof header);
    std::memcpy(place + offsetof(ACCESS_ALLOWED_ACE, Mask), &mask, sizeof mask);
    std::memcpy(place + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, sidLength);
    ++acl->AceCount;
    // The revision is only raised, so an ACL_REVISION entry added to an ACL_REVISION_DS list keeps
    // it DS.
    if (revision > acl->AclRevision)
        acl->AclRevision = static_cast<BYTE>(revision);
    return TRUE;
}

}  // namespace platform
