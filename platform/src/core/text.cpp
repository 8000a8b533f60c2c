/*
 * Converts between wide strings and UTF-16 or UTF-8, and compares wide strings without regard to
 * case. Each converter treats one wchar_t as one code point. It never fails: lone surrogates,
 * values above 0x10FFFF and malformed bytes become U+FFFD. Case-insensitive comparison upcases
 * both sides one unit at a time through UpcaseChar, and EqualsNoCase and wcsicmp both rest on
 * CompareNoCase.
 */
#include "platform/text.h"

#include <locale.h>

#include <algorithm>
#include <cwctype>

namespace platform {

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(u'\uFFFD');
        } else if (c > 0xFFFF) {
            if (c > 0x10FFFF) {
                out.push_back(u'\uFFFD');
                continue;
            }
            // For U+1F600 the offset is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
            // low unit is 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // Only a high surrogate followed directly by a low one is joined into one code point. An
        // unpaired high or low surrogate becomes U+FFFD, and the unit after it is read on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        // U+00E9 falls in the two-byte range: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            // A continuation byte met where a lead byte should be, or a byte of 0xF8 and above,
            // becomes a single U+FFFD.
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        // A sequence cut short by the end of the text yields one U+FFFD and stops decoding, so its
        // remaining bytes are dropped.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            out.push_back(L'\uFFFD');
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
        // new lead.
        if (!ok) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

wchar_t UpcaseChar(wchar_t c) {
    // ASCII is folded directly, so its case never depends on the locale below.
    if (c < 0x80) {
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    }
    // Windows folds names with a Unicode table, independent of the process's locale; the UTF-8
    // C locale gives the same table without touching the process's own setting.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // If the UTF-8 locale cannot be created, non-ASCII characters are returned unchanged.
    if (utf8 == static_cast<locale_t>(0))
        return c;
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

std::wstring Upcase(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out)
        c = UpcaseChar(c);
    return out;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t x = UpcaseChar(a[i]);
        wchar_t y = UpcaseChar(b[i]);
        // The order follows the numeric values of the upcased units, not any collation.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one string is a prefix of the other, the shorter one sorts first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // Checking the sizes first skips the walk for strings that cannot be equal.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

int wcsicmp(const wchar_t* a, const wchar_t* b) {
    // A null string equals only another null and sorts before any non-null string.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return CompareNoCase(a, b);
}

}  // namespace platform
