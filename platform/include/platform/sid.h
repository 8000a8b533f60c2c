// Security identifiers: Windows' binary SID layout and its "S-1-5-21-…" string form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform {

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

// The variable-length binary SID as Windows lays it out: revision, count, the 48-bit authority in
// big-endian order, then the 32-bit sub-authorities.
struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};
using PSID = void*;

constexpr int SID_MAX_SUB_AUTHORITIES = 15;
constexpr DWORD SECURITY_MAX_SID_SIZE = 8 + 4 * SID_MAX_SUB_AUTHORITIES;

// The binary form of "S-1-…" text, or none when it is not a SID string.
[[nodiscard]] std::optional<std::vector<BYTE>> SidFromString(const std::wstring& text);
// The text form of a binary SID, or none when it is malformed.
[[nodiscard]] std::optional<std::wstring> SidToString(const void* sid);
// Bytes of a binary SID (8 + 4 × sub-authorities), 0 when malformed.
DWORD GetLengthSid(const void* sid);
BOOL IsValidSid(const void* sid);
BOOL EqualSid(const void* a, const void* b);

}  // namespace platform
