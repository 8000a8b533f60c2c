#include "object_names.h"

#include <cstdint>
#include <string_view>

#include "platform/sync.h"
#include "platform/text.h"

namespace platform::sync_detail {

namespace {

// File names stay well below the 255 bytes a file system allows; longer encodings are replaced by
// a hash of the name, and the object keeps its full name to tell two names with one hash apart.
constexpr std::size_t kMaxReadableFileName = 200;

// A dot is kept only after the first character, so no encoded name starts with a dot.
bool KeptAsIs(wchar_t c, bool first) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
        return true;
    }
    return c == L'_' || c == L'-' || (c == L'.' && !first);
}

// Writes the low digits of value in uppercase hexadecimal, zero-padded; Hex(0x2F, 2) gives "2F".
std::string Hex(std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    }
    return out;
}

std::string Encode(std::wstring_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (KeptAsIs(c, i == 0)) {
            out += static_cast<char>(c);
            continue;
        }
        // Every other character becomes its UTF-8 bytes, each written as %XX: a space becomes
        // "%20" and 'é' becomes "%C3%A9".
        for (unsigned char byte : ToUtf8(std::wstring_view(&name[i], 1))) {
            out += '%';
            out += Hex(byte, 2);
        }
    }
    if (out.size() <= kMaxReadableFileName)
        return out;
    // FNV-1a over the code points.
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (wchar_t c : name) {
        // Each character enters the hash as four bytes, low byte first.
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (static_cast<std::uint32_t>(c) >> shift) & 0xFF;
            hash *= 0x100000001B3ULL;
        }
    }
    // '#' is always escaped in readable names, so a hashed name can never equal a readable one.
    return "#" + Hex(hash, 16);
}

bool IsCodePoint(wchar_t c) {
    auto v = static_cast<std::uint32_t>(c);
    // Refuses NUL, surrogate halves and values above 0x10FFFF.
    return v != 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

}  // namespace

std::optional<ObjectName> ParseObjectName(const wchar_t* text, DWORD* error) {
    std::wstring_view name(text);
    bool global = false;
    for (std::wstring_view prefix :
         {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
        if (name.starts_with(prefix)) {
            // The prefix test is case-sensitive: "global\x" keeps its backslash and is then
            // refused with ERROR_PATH_NOT_FOUND.
            global = prefix.front() == L'G';
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (name.find(L'\\') != std::wstring_view::npos) {
        *error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // The length is counted after the prefix is removed, in wchar_t units.
    if (name.size() > MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return std::nullopt;
    }
    if (name.empty()) {
        *error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    for (wchar_t c : name) {
        if (!IsCodePoint(c)) {
            *error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
    }
    return ObjectName{std::wstring(name), Encode(name), global};
}

}  // namespace platform::sync_detail
