/*
 * Builds the security descriptor that the boards are created with. It initializes the descriptor
 * and an access list inside the object's own buffer, and adds a GENERIC_ALL allow entry for the
 * service SID. It adds a second entry for this process's account when that differs. It then sets
 * the list as the DACL and only then fills the attributes that point at the descriptor. Until
 * Build succeeds, Attributes() returns zeroed attributes.
 */
#include "board_security.h"

#include "platform/identity.h"
#include "platform/sid.h"
#include "platform/text.h"

namespace schemesvc {

namespace {

std::string SystemError(const char* step) {
    return std::string(step) + " failed with error " + std::to_string(platform::GetLastError());
}

}  // namespace

// Converts the SID string to binary and appends an allow entry to the list in m_acl; the entry has
// to fit in the room left there.
bool BoardSecurity::Allow(const std::wstring& sid, std::string* error) {
    auto binary = platform::SidFromString(sid);
    if (!binary) {
        *error = "malformed SID " + platform::ToUtf8(sid);
        return false;
    }
    if (!platform::AddAccessAllowedAce(Acl(), platform::ACL_REVISION, platform::GENERIC_ALL,
                                       binary->data())) {
        *error = SystemError("AddAccessAllowedAce");
        return false;
    }
    return true;
}

bool BoardSecurity::Build(std::string* error) {
    if (!platform::InitializeSecurityDescriptor(&m_descriptor,
                                                platform::SECURITY_DESCRIPTOR_REVISION)) {
        *error = SystemError("InitializeSecurityDescriptor");
        return false;
    }
    if (!platform::InitializeAcl(Acl(), static_cast<platform::DWORD>(m_acl.size()),
                                 platform::ACL_REVISION)) {
        *error = SystemError("InitializeAcl");
        return false;
    }
    if (!Allow(platform::kServiceSid, error))
        return false;
    auto account = platform::ProcessAccount();
    // An account that cannot be found is not an error, and a process already running as the
    // service SID gets no duplicate entry.
    if (account && account->sid != platform::kServiceSid && !Allow(account->sid, error))
        return false;
    if (!platform::SetSecurityDescriptorDacl(&m_descriptor, platform::TRUE, Acl(),
                                             platform::FALSE)) {
        *error = SystemError("SetSecurityDescriptorDacl");
        return false;
    }
    // Filled last, so a failed step leaves the attributes zeroed; bInheritHandle FALSE keeps
    // created handles out of child processes.
    m_attributes = {sizeof(m_attributes), &m_descriptor, platform::FALSE};
    return true;
}

}  // namespace schemesvc
