// Who may open the kernel objects a board is made of.
#pragma once

#include <cstdint>

#include "platform/base.h"
#include "platform/security.h"

// The access list of a created board object: the service account, which runs the scheme service
// and the service host that loads the plugin, and the creating process's own account.
class CBoardSecurity {
  public:
    // 0 when the descriptor stands, else the system error (after the debugger line).
    platform::DWORD Build();

    platform::SECURITY_ATTRIBUTES* Attributes() { return &m_Attributes; }

    // One line for a debugger: szFormat filled with the system error.
    static void DebugLine(const wchar_t* szFormat, platform::DWORD dwError);

  private:
    bool BuildAcl();
    bool AllowSid(const wchar_t* szSid);

    platform::SECURITY_DESCRIPTOR m_Descriptor = {};
    platform::SECURITY_ATTRIBUTES m_Attributes = {};
    // Room for the list header and two entries of the longest SID.
    alignas(std::uint32_t) platform::BYTE
        m_Acl[sizeof(platform::ACL) + 2 * (8 + platform::SECURITY_MAX_SID_SIZE)] = {};
};
