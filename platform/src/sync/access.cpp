/*
 * Builds and checks the access lists of named synchronization objects and mappings.
 * BuildStoredDacl turns a caller's SECURITY_ATTRIBUTES into a fixed-size list of allowing entries
 * with generic rights mapped to the object kind, or into the creator/system/administrators
 * default. Admits compares such a list with the SIDs from ProcessSids, while FileAccessOf turns
 * the same list into owner, others and uid permissions. MayCreateGlobal decides who may make
 * global names. A list is either the everyone flag or up to kMaxStoredAces entries; it never holds
 * denying entries.
 */
#include "access.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>

#include "platform/identity.h"
#include "platform/sid.h"
#include "platform/sync.h"

namespace platform::sync_detail {

namespace {

constexpr wchar_t kEveryoneSid[] = L"S-1-1-0";
constexpr wchar_t kAuthenticatedUsersSid[] = L"S-1-5-11";
constexpr wchar_t kUsersSid[] = L"S-1-5-32-545";
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";

struct GenericMapping {
    ACCESS_MASK read, write, execute, all;
};

// The mutex's write mapping adds no object-specific right. The default branch also covers any kind
// not listed.
GenericMapping MappingOf(StoredKind kind) {
    switch (kind) {
        case StoredKind::Event:
            return {STANDARD_RIGHTS_READ | EVENT_QUERY_STATE,
                    STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,
                    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, EVENT_ALL_ACCESS};
        case StoredKind::Semaphore:
            return {STANDARD_RIGHTS_READ | SEMAPHORE_QUERY_STATE,
                    STANDARD_RIGHTS_WRITE | SEMAPHORE_MODIFY_STATE,
                    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, SEMAPHORE_ALL_ACCESS};
        case StoredKind::Mutex:
            return {STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
                    STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS};
        case StoredKind::Mapping:
        default:
            return {STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ,
                    STANDARD_RIGHTS_WRITE | SECTION_MAP_WRITE,
                    STANDARD_RIGHTS_EXECUTE | SECTION_MAP_EXECUTE, SECTION_ALL_ACCESS};
    }
}

// A zero length marks a SID GetLengthSid rejects. The count is advanced only for an entry that
// passes every check, so a failed add leaves the list as it was.
bool AddStoredAce(StoredDacl* dacl, ACCESS_MASK mask, const void* sid, DWORD* error) {
    DWORD length = GetLengthSid(sid);
    if (length == 0 || length > SECURITY_MAX_SID_SIZE || dacl->count >= kMaxStoredAces) {
        *error = ERROR_INVALID_ACL;
        return false;
    }
    StoredAce& ace = dacl->aces[dacl->count++];
    ace.mask = mask;
    std::memcpy(ace.sid, sid, length);
    return true;
}

// A SID text that does not parse adds nothing, and the error is dropped.
bool AddStoredAce(StoredDacl* dacl, ACCESS_MASK mask, const wchar_t* sidText) {
    auto sid = SidFromString(sidText);
    DWORD ignored = 0;
    return sid && AddStoredAce(dacl, mask, sid->data(), &ignored);
}

// Windows' default list: the creator, the system and the administrators get every right.
void DefaultDacl(StoredKind kind, StoredDacl* out) {
    // A process with no account gets only the service and administrators entries.
    ACCESS_MASK all = AllAccess(kind);
    if (auto account = ProcessAccount())
        AddStoredAce(out, all, account->sid.c_str());
    AddStoredAce(out, all, kServiceSid);
    AddStoredAce(out, all, kAdministratorsSid);
}

}  // namespace

ACCESS_MASK AllAccess(StoredKind kind) {
    return MappingOf(kind).all;
}

ACCESS_MASK MapGenericRights(ACCESS_MASK mask, StoredKind kind) {
    GenericMapping m = MappingOf(kind);
    // Generic bits are replaced by the kind's specific rights and every other bit passes through.
    // For example, GENERIC_READ on an event becomes STANDARD_RIGHTS_READ | EVENT_QUERY_STATE.
    ACCESS_MASK out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (mask & GENERIC_READ)
        out |= m.read;
    if (mask & GENERIC_WRITE)
        out |= m.write;
    if (mask & GENERIC_EXECUTE)
        out |= m.execute;
    if (mask & GENERIC_ALL)
        out |= m.all;
    return out;
}

bool WalkAcl(const ACL* acl, const std::function<void(const ACE_HEADER&)>& visit, DWORD* end,
             DWORD* error) {
    *error = ERROR_INVALID_ACL;
    // The error is set up front, so every early false reports ERROR_INVALID_ACL.
    if (!acl || (acl->AclRevision != ACL_REVISION && acl->AclRevision != ACL_REVISION_DS) ||
        acl->AclSize < sizeof(ACL)) {
        return false;
    }
    auto* bytes = reinterpret_cast<const BYTE*>(acl);
    DWORD offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        // Each header, and then each whole entry, is bounds-checked against AclSize before it is
        // read or visited. The header is copied out so the check does not rely on the entry's
        // alignment.
        if (offset + sizeof(ACE_HEADER) > acl->AclSize)
            return false;
        ACE_HEADER header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl->AclSize) {
            return false;
        }
        if (header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
            // The SID must fit inside the entry before anyone reads its length.
            constexpr DWORD kSidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
            // A SID has an 8-byte fixed part (revision, sub-authority count, 6-byte authority)
            // followed by 4 bytes per sub-authority, and sid[1] is that count. For example, two
            // sub-authorities need kSidOffset + 16 bytes in the entry.
            if (header.AceSize < kSidOffset + 8)
                return false;
            const BYTE* sid = bytes + offset + kSidOffset;
            if (sid[1] > SID_MAX_SUB_AUTHORITIES ||
                kSidOffset + 8u + 4u * sid[1] > header.AceSize || !IsValidSid(sid)) {
                return false;
            }
        }
        visit(*reinterpret_cast<const ACE_HEADER*>(bytes + offset));
        offset += header.AceSize;
    }
    *end = offset;
    *error = ERROR_SUCCESS;
    return true;
}

// *out is cleared first, so a refused list leaves an empty list rather than a partial one.
bool BuildStoredDacl(const SECURITY_ATTRIBUTES* security, StoredKind kind, StoredDacl* out,
                     DWORD* error) {
    *out = StoredDacl{};
    auto* descriptor = security
                           ? static_cast<const SECURITY_DESCRIPTOR*>(security->lpSecurityDescriptor)
                           : nullptr;
    // Without a descriptor, or with no DACL present, the default list applies.
    if (!descriptor) {
        DefaultDacl(kind, out);
        return true;
    }
    if (descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        *error = ERROR_INVALID_SECURITY_DESCR;
        return false;
    }
    if (!(descriptor->Control & SE_DACL_PRESENT)) {
        DefaultDacl(kind, out);
        return true;
    }
    // A present but null DACL sets the everyone flag, which admits any request.
    if (!descriptor->Dacl) {
        out->everyone = 1;
        return true;
    }
    DWORD entryError = ERROR_SUCCESS;
    DWORD end = 0;
    bool walked = WalkAcl(
        descriptor->Dacl,
        [&](const ACE_HEADER& header) {
            // After the first bad entry the rest are ignored; the walk goes on only to finish its
            // own bounds checks.
            if (entryError != ERROR_SUCCESS)
                return;
            // Only allowing entries are kept; a list that would deny someone is refused rather
            // than kept without its denial.
            if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
                entryError = ERROR_INVALID_ACL;
                return;
            }
            auto& ace = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
            // Entries beyond kMaxStoredAces make AddStoredAce fail with ERROR_INVALID_ACL.
            AddStoredAce(out, MapGenericRights(ace.Mask, kind), &ace.SidStart, &entryError);
        },
        &end, error);
    // A walk error has already been written by WalkAcl; an entry error replaces the ERROR_SUCCESS
    // the walk left on success.
    if (walked && entryError != ERROR_SUCCESS)
        *error = entryError;
    return walked && entryError == ERROR_SUCCESS;
}

// Everyone is always included. With an account, the list is its own SID first, then Everyone and
// Authenticated Users, plus Users unless it is a service and Administrators unless it is limited.
// An administrator therefore gets five SIDs and a service four.
std::vector<std::vector<BYTE>> ProcessSids() {
    std::vector<const wchar_t*> texts{kEveryoneSid};
    std::optional<Account> account = ProcessAccount();
    std::vector<std::vector<BYTE>> sids;
    if (account) {
        if (auto own = SidFromString(account->sid))
            sids.push_back(std::move(*own));
        texts.push_back(kAuthenticatedUsersSid);
        if (account->kind != AccountKind::Service)
            texts.push_back(kUsersSid);
        if (account->kind != AccountKind::Limited)
            texts.push_back(kAdministratorsSid);
    }
    for (const wchar_t* text : texts)
        sids.push_back(*SidFromString(text));
    return sids;
}

detail::FileAccess FileAccessOf(const StoredDacl& dacl) {
    detail::FileAccess access;
    // The owner's permission is set in every case; only others and users depend on the list.
    access.owner = 6;
    if (dacl.everyone) {
        access.others = 6;
        return access;
    }
    // Clamping the count keeps a damaged count from reading past the entry array.
    std::uint32_t count = dacl.count < kMaxStoredAces ? dacl.count : kMaxStoredAces;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry with an empty mask grants nothing, so it opens the file to no one.
        if (dacl.aces[i].mask == 0)
            continue;
        std::optional<std::wstring> sid = SidToString(dacl.aces[i].sid);
        if (!sid)
            continue;
        // The broad groups open the file to others; Administrators maps to the privileged uids;
        // the service SID maps to the service uid when it is known. Any other SID counts only when
        // it is an account with a uid, and an unknown SID adds no one. A uid can appear in users
        // more than once.
        if (*sid == kEveryoneSid || *sid == kAuthenticatedUsersSid || *sid == kUsersSid) {
            access.others = 6;
        } else if (*sid == kAdministratorsSid) {
            for (uid_t uid : detail::PrivilegedUids())
                access.users.push_back(uid);
        } else if (*sid == kServiceSid) {
            uid_t uid = 0;
            if (detail::ServiceUid(&uid))
                access.users.push_back(uid);
        } else if (auto account = FindAccountBySid(*sid); account && account->uid) {
            access.users.push_back(static_cast<uid_t>(*account->uid));
        }
    }
    return access;
}

bool MayCreateGlobal() {
    // The service uid's processes form the service session, whose own names are the global ones.
    uid_t service = 0;
    if (detail::ServiceUid(&service) && service == ::getuid())
        return true;
    // Otherwise only administrators and services may create global names.
    std::optional<Account> account = ProcessAccount();
    return account && account->kind != AccountKind::Limited;
}

bool Admits(const StoredDacl& dacl, StoredKind kind, ACCESS_MASK desired,
            const std::vector<std::vector<BYTE>>& sids) {
    if (dacl.everyone)
        return true;
    // Generic bits are mapped before the comparison, so a request for GENERIC_READ is checked
    // against the specific rights the entries store.
    desired = MapGenericRights(desired, kind);
    ACCESS_MASK granted = 0;
    std::uint32_t count = dacl.count < kMaxStoredAces ? dacl.count : kMaxStoredAces;
    // The rights of every entry matching any process SID are combined, and every desired bit must
    // be covered. For example, an event list that grants Users EVENT_ALL_ACCESS admits
    // GENERIC_READ | SYNCHRONIZE from any non-service account.
    for (std::uint32_t i = 0; i < count; ++i) {
        const StoredAce& ace = dacl.aces[i];
        for (const auto& sid : sids) {
            if (EqualSid(ace.sid, sid.data()))
                granted |= ace.mask;
        }
    }
    return (desired & ~granted) == 0;
}

}  // namespace platform::sync_detail
