/*
 * Converts GUIDs to and from the 36-character text form with five dash-separated hex groups,
 * optionally in braces, and makes random ones. GuidToString prints the fields in uppercase hex.
 * GuidFromString checks the length and dash positions, then reads each field at fixed offsets
 * through HexRun. StringFromGUID2 copies the braced form into a caller's buffer, and CoCreateGuid
 * fills a GUID from a per-thread generator.
 */
#include "platform/guid.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <random>

namespace platform {

std::wstring GuidToString(const GUID& g, bool braces) {
    wchar_t text[40];
    // 32 digits and four dashes make 36 characters, so 40 leaves room for the terminator.
    std::swprintf(text, 40, L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return braces ? L"{" + std::wstring(text) + L"}" : std::wstring(text);
}

namespace {

// Reads count digits of either case, most significant first. It does no bounds check, so callers
// must make sure s is long enough. Any other character fails without writing out.
bool HexRun(const std::wstring& s, std::size_t at, std::size_t count, unsigned long long* out) {
    unsigned long long v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        wchar_t c = s[at + i];
        int d;
        if (c >= L'0' && c <= L'9') {
            d = c - L'0';
        } else if (c >= L'a' && c <= L'f') {
            d = c - L'a' + 10;
        } else if (c >= L'A' && c <= L'F') {
            d = c - L'A' + 10;
        } else {
            return false;
        }
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = v;
    return true;
}

}  // namespace

bool GuidFromString(const std::wstring& input, GUID* guid) {
    std::wstring s = input;
    // Braces are stripped only when both are present around exactly 36 characters.
    if (s.size() == 38 && s.front() == L'{' && s.back() == L'}') {
        s = s.substr(1, 36);
    }
    if (s.size() != 36 || s[8] != L'-' || s[13] != L'-' || s[18] != L'-' || s[23] != L'-') {
        return false;
    }
    GUID g{};
    unsigned long long v;
    if (!HexRun(s, 0, 8, &v))
        return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!HexRun(s, 9, 4, &v))
        return false;
    g.Data2 = static_cast<WORD>(v);
    if (!HexRun(s, 14, 4, &v))
        return false;
    g.Data3 = static_cast<WORD>(v);
    // Offsets of Data4's bytes: two after the third dash (19, 21), then six after the fourth, two
    // digits apart.
    const std::size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!HexRun(s, at[i], 2, &v))
            return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    // guid may be null to validate only.
    if (guid)
        *guid = g;
    return true;
}

int StringFromGUID2(const GUID& guid, wchar_t* buffer, int cch) {
    // 38 characters of braced text plus the terminator need 39; the return value counts the
    // terminator, so it is 39.
    if (!buffer || cch < 39) {
        return 0;
    }
    std::wstring text = GuidToString(guid, true);
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid)
        return E_INVALIDARG;
    // One engine per thread, seeded once, so threads neither share state nor lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    *guid = GUID{};
    guid->Data1 = static_cast<DWORD>(high >> 32);
    guid->Data2 = static_cast<WORD>(high >> 16);
    // Data3 keeps high's low 12 bits under a version nibble of 4; Data2 takes bits 16-31 and Data1
    // the top 32.
    guid->Data3 = static_cast<WORD>((high & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<BYTE>(low >> (56 - 8 * i));
    // The top two bits become 10, the standard variant; the other six stay random.
    guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

}  // namespace platform
