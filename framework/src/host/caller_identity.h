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
// account is stamped with UnmappedAccountName, never with its Linux login name: a Linux user
// called "system" or "anna" must not pass as the machine's account of that name.
std::string AccountNameForUid(uid_t uid);

// "*uid-1001": the '*' is never part of an account's name, so no look-up finds an account for it
// and every request that needs one is refused.
std::string UnmappedAccountName(uid_t uid);

// Whether a peer may name its own account (AssumeAccount): only with the host's test option, and
// only for a peer that runs as the host's own uid.
bool MayAssumeAccount(bool optionEnabled, uid_t peerUid, uid_t hostUid);

// Whether a name given with AssumeAccount can be stamped: 1 to 255 bytes, no NUL.
bool ValidAssumedName(const std::string& name);

}  // namespace mirel::host
