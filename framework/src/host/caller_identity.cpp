#include "caller_identity.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "mirel/wire.h"
#include "platform/codepage.h"
#include "platform/identity.h"

namespace mirel::host {

std::optional<PeerCredentials> PeerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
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
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_name && *found->pw_name) {
            name = found->pw_name;
        } else {
            name = std::to_string(uid);
        }
    }
    if (name.size() > wire::kMaxAccountName)
        name.resize(wire::kMaxAccountName);
    return name;
}

bool MayAssumeAccount(bool optionEnabled, uid_t peerUid, uid_t hostUid) {
    return optionEnabled && peerUid == hostUid;
}

bool ValidAssumedName(const std::string& name) {
    return !name.empty() && name.size() <= wire::kMaxAccountName &&
           name.find('\0') == std::string::npos;
}

}  // namespace mirel::host
