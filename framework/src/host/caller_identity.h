// Who is calling: the account that the host stamps on every request of a connection.
//
// The stamp comes from the kernel's word about the peer (its uid from SO_PEERCRED), never from
// anything the client sends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace mirel::host {

struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};

// The connected peer's credentials, or none when the kernel does not give them.
std::optional<PeerCredentials> PeerOf(int fd);

// The account name for a peer uid, narrow in the machine's ANSI code page, at most 255 bytes.
//
// The machine's account for the uid is named "DOMAIN\name" (the machine's name for local accounts).
// The plugin resolves the name with LookupAccountNameW, which accepts the qualified form, and the
// qualified form stays unambiguous when a domain account and a local account share a bare name;
// it is also what callers show and store as the user's name. A uid that the machine maps to no
// account is stamped with its Linux user name (or the uid in decimal when it has none), so the
// plugin's lookup fails for it just as it does for any unknown account.
std::string AccountNameForUid(uid_t uid);

// Whether a peer may name its own account (AssumeAccount): only with the host's test option, and
// only for a peer that runs as the host's own uid.
bool MayAssumeAccount(bool optionEnabled, uid_t peerUid, uid_t hostUid);

// Whether a name given with AssumeAccount can be stamped: 1 to 255 bytes, no NUL.
bool ValidAssumedName(const std::string& name);

}  // namespace mirel::host
