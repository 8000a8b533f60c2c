/*
 * Turns a connected peer's kernel credentials into the account name that the host stamps on its
 * requests, and checks the names a peer may assume instead.
 */
#include "caller_identity.h"

#include <sys/socket.h>
#include <unistd.h>

#include "mirel/wire.h"
#include "platform/codepage.h"
#include "platform/identity.h"

namespace mirel::host {

std::optional<PeerCredentials> PeerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // A reply of another size counts as a failure, so the caller never sees partly filled
    // credentials.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.uid, credentials.pid};
}

std::string AccountNameForUid(uid_t uid) {
    std::string name;
    if (auto account = platform::FindAccountByUid(static_cast<unsigned>(uid))) {
        std::wstring qualified =
            account->domain.empty() ? account->name : account->domain + L"\\" + account->name;
        name = platform::WideToAnsi(qualified);
    } else {
        name = UnmappedAccountName(uid);
    }
    // The cut keeps the first kMaxAccountName bytes and applies to mapped and unmapped names
    // alike.
    if (name.size() > wire::kMaxAccountName)
        name.resize(wire::kMaxAccountName);
    return name;
}

std::string UnmappedAccountName(uid_t uid) {
    return "*uid-" + std::to_string(uid);
}

bool MayAssumeAccount(bool optionEnabled, uid_t peerUid, uid_t hostUid) {
    // Both conditions must hold; the option alone never lets another uid choose its account.
    return optionEnabled && peerUid == hostUid;
}

bool ValidAssumedName(const std::string& name) {
    return !name.empty() && name.size() <= wire::kMaxAccountName &&
           name.find('\0') == std::string::npos;
}

}  // namespace mirel::host
