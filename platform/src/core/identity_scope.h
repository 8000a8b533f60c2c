// The layer's own work on behalf of the system.
//
// Windows creates profiles, loads hives at logon and sets a machine up in its own system processes,
// whatever the account of the program that asked for it. The layer does that work in the calling
// process, so while a SystemIdentityScope lives the calling thread acts as the service account: the
// registry's and the other areas' access checks then see SYSTEM. Other threads keep their identity.
#pragma once

namespace platform::detail {

class SystemIdentityScope {
  public:
    SystemIdentityScope();
    ~SystemIdentityScope();
    SystemIdentityScope(const SystemIdentityScope&) = delete;
    SystemIdentityScope& operator=(const SystemIdentityScope&) = delete;
};

}  // namespace platform::detail
