// Who may open the boards the service creates.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/security.h"

namespace schemesvc {

// A security descriptor whose access list admits the service account (the scheme service and
// the service host that loads the plugin run as it) and this process's own account.
class BoardSecurity {
  public:
    // False, with the system error in the reason, when the descriptor cannot be built.
    bool Build(std::string* error);
    platform::SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

    BoardSecurity() = default;
    BoardSecurity(const BoardSecurity&) = delete;
    BoardSecurity& operator=(const BoardSecurity&) = delete;

  private:
    bool Allow(const std::wstring& sid, std::string* error);

    platform::SECURITY_DESCRIPTOR m_descriptor{};
    platform::SECURITY_ATTRIBUTES m_attributes{};
    // The list header and two entries of the longest SID; the list must stay where it is while
    // the descriptor points to it.
    using AclBuffer = std::array<platform::BYTE,
                                 sizeof(platform::ACL) + 2 * (8 + platform::SECURITY_MAX_SID_SIZE)>;
    platform::PACL Acl() { return reinterpret_cast<platform::PACL>(m_acl.data()); }

    alignas(std::uint32_t) AclBuffer m_acl{};
};

}  // namespace schemesvc
