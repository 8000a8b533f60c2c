// The access list of the board objects the library creates.

#include "BoardSecurity.h"

#include <optional>
#include <vector>

#include "platform/debug.h"
#include "platform/format.h"
#include "platform/identity.h"
#include "platform/sid.h"

platform::DWORD CBoardSecurity::Build() {
    if (!platform::InitializeSecurityDescriptor(&m_Descriptor,
                                                platform::SECURITY_DESCRIPTOR_REVISION)) {
        platform::DWORD dwError = platform::GetLastError();
        DebugLine(L"Cannot InitializeSecurityDescriptor for 0x%x", dwError);
        return dwError;
    }
    // When BuildAcl fails, the && short-circuits past SetSecurityDescriptorDacl, so GetLastError
    // reports the error of the step inside BuildAcl that failed. For example, it reports
    // ERROR_INVALID_SID set by AllowSid. The same log line is written for both causes.
    if (!BuildAcl() || !platform::SetSecurityDescriptorDacl(&m_Descriptor, platform::TRUE,
                                                            reinterpret_cast<platform::PACL>(m_Acl),
                                                            platform::FALSE)) {
        platform::DWORD dwError = platform::GetLastError();
        DebugLine(L"Cannot SetSecurityDescriptorDacl for 0x%x", dwError);
        return dwError;
    }
    // The attributes hold the address of m_Descriptor, which holds the address of m_Acl.
    // Attributes() is therefore usable only while this object lives where Build ran.
    m_Attributes.nLength = sizeof(m_Attributes);
    m_Attributes.lpSecurityDescriptor = &m_Descriptor;
    // Handles created with these attributes can be inherited by child processes.
    m_Attributes.bInheritHandle = platform::TRUE;
    return 0;
}

void CBoardSecurity::DebugLine(const wchar_t* szFormat, platform::DWORD dwError) {
    wchar_t szLine[128];
    platform::FormatW(szLine, 128, szFormat, dwError);
    platform::OutputDebugStringW(szLine);
}

// The service SID always gets the first entry. The process account gets a second entry only when
// its SID string differs, so the two-entry buffer is never asked for a third. If no account is
// found, the list holds the service entry alone and still succeeds.
bool CBoardSecurity::BuildAcl() {
    if (!platform::InitializeAcl(reinterpret_cast<platform::PACL>(m_Acl), sizeof(m_Acl),
                                 platform::ACL_REVISION))
        return false;
    if (!AllowSid(platform::kServiceSid))
        return false;
    std::optional<platform::Account> account = platform::ProcessAccount();
    if (account && account->sid != platform::kServiceSid)
        return AllowSid(account->sid.c_str());
    return true;
}

bool CBoardSecurity::AllowSid(const wchar_t* szSid) {
    std::optional<std::vector<platform::BYTE>> sid = platform::SidFromString(szSid);
    if (!sid) {
        // A set error lets Build read a meaningful code through GetLastError instead of whatever
        // an earlier call left behind.
        platform::SetLastError(platform::ERROR_INVALID_SID);
        return false;
    }
    // Each entry grants GENERIC_ALL, so every listed account may do anything with the board
    // objects.
    return platform::AddAccessAllowedAce(reinterpret_cast<platform::PACL>(m_Acl),
                                         platform::ACL_REVISION, platform::GENERIC_ALL,
                                         sid->data()) != 0;
}
