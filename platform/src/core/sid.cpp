/*
 * Reads, checks, compares and converts binary security identifiers laid out as a revision byte, a
 * sub-authority count byte, a six-byte big-endian authority and then four-byte sub-authorities.
 * GetLengthSid is the one validity check: IsValidSid, EqualSid and SidToString refuse anything it
 * sizes as zero, and SidFromString builds the same layout from text.
 */
#include "platform/sid.h"

#include <cstring>
#include <cwchar>

namespace platform {

DWORD GetLengthSid(const void* sid) {
    if (!sid)
        return 0;
    auto* s = static_cast<const SID*>(sid);
    if (s->Revision != 1 || s->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES)
        return 0;
    // The header takes 8 bytes and each sub-authority adds 4, so a SID with 2 sub-authorities is
    // 16 bytes long.
    return 8 + 4u * s->SubAuthorityCount;
}

BOOL IsValidSid(const void* sid) {
    return GetLengthSid(sid) != 0;
}

BOOL EqualSid(const void* a, const void* b) {
    DWORD n = GetLengthSid(a);
    // A zero length for a rejects a null or invalid SID at once; b must have the same length
    // before any bytes are compared.
    return n != 0 && n == GetLengthSid(b) && std::memcmp(a, b, n) == 0;
}

std::optional<std::vector<BYTE>> SidFromString(const std::wstring& text) {
    if (text.size() < 4 || (text[0] != L'S' && text[0] != L's') || text[1] != L'-') {
        return std::nullopt;
    }
    std::vector<unsigned long long> parts;
    std::size_t pos = 2;
    // Splits the text on '-' into decimal parts. The <= makes a trailing '-' produce an empty
    // part, and an empty part, a non-digit or more than 20 digits rejects the whole text.
    while (pos <= text.size()) {
        std::size_t end = text.find(L'-', pos);
        if (end == std::wstring::npos)
            end = text.size();
        if (end == pos || end - pos > 20)
            return std::nullopt;
        unsigned long long v = 0;
        for (std::size_t i = pos; i < end; ++i) {
            if (text[i] < L'0' || text[i] > L'9')
                return std::nullopt;
            v = v * 10 + static_cast<unsigned>(text[i] - L'0');
        }
        parts.push_back(v);
        pos = end + 1;
    }
    // Revision, authority, then 1 to 15 sub-authorities.
    if (parts.size() < 3 || parts.size() > 2 + SID_MAX_SUB_AUTHORITIES || parts[0] != 1 ||
        parts[1] >= (1ULL << 48)) {
        return std::nullopt;
    }
    // For "S-1-5-32-544" the parts are {1, 5, 32, 544}, giving 16 bytes, a count of 2, authority
    // bytes 00 00 00 00 00 05, and then 32 and 544 copied in host byte order.
    std::vector<BYTE> out(8 + 4 * (parts.size() - 2));
    out[0] = 1;
    out[1] = static_cast<BYTE>(parts.size() - 2);
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<BYTE>(parts[1] >> (8 * (5 - i)));
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] > 0xFFFFFFFFULL)
            return std::nullopt;
        auto v = static_cast<DWORD>(parts[i]);
        std::memcpy(out.data() + 8 + 4 * (i - 2), &v, 4);
    }
    return out;
}

std::optional<std::wstring> SidToString(const void* sid) {
    DWORD n = GetLengthSid(sid);
    if (!n)
        return std::nullopt;
    auto* b = static_cast<const BYTE*>(sid);
    unsigned long long authority = 0;
    // The authority is read back big-endian from bytes 2 to 7, the same layout SidFromString
    // writes.
    for (int i = 0; i < 6; ++i)
        authority = (authority << 8) | b[2 + i];
    std::wstring out = L"S-1-" + std::to_wstring(authority);
    for (DWORD i = 0; i < b[1]; ++i) {
        DWORD v;
        std::memcpy(&v, b + 8 + 4 * i, 4);
        out += L"-" + std::to_wstring(v);
    }
    return out;
}

}  // namespace platform
