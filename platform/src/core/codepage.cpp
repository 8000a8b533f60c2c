#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/machine.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr UINT kDefaultAnsiCodePage = 1252;
constexpr UINT kThreadAcp = 3;
constexpr std::uint32_t kReplacement = 0xFFFD;

// The encoded form of a text and the length of its longest prefix of whole characters that fits
// the caller's buffer, so that a cut never splits a double-byte character.
struct EncodedText {
    std::string bytes;
    std::size_t limit = 0;
    std::size_t fitting = 0;
    bool usedDefault = false;

    void EndCharacter() {
        if (bytes.size() <= limit)
            fitting = bytes.size();
    }
};

// A single- or double-byte code page as lookup tables. The tables are filled through iconv once
// per process and code page; afterwards every thread converts without locks or iconv state, which
// matters because every log line goes through here.
class TableCodePage {
  public:
    static std::unique_ptr<TableCodePage> Build(UINT codePage);

    // Appends the decoded text; false when some bytes were invalid (they became U+FFFD).
    bool Decode(std::string_view in, std::wstring& out) const {
        bool valid = true;
        const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
        std::size_t i = 0;
        while (i < in.size()) {
            std::uint32_t c = m_single[bytes[i]];
            if (c < kLead) {
                out.push_back(static_cast<wchar_t>(c));
                ++i;
                continue;
            }
            if (c == kLead && i + 1 < in.size()) {
                std::uint32_t pair = m_pairs[(bytes[i] << 8) | bytes[i + 1]];
                if (pair != kInvalid) {
                    out.push_back(static_cast<wchar_t>(pair));
                    i += 2;
                    continue;
                }
            }
            // An invalid byte, or a lead byte without a valid trail byte: only this byte is
            // replaced, so that a following ASCII character (a line end, say) survives.
            out.push_back(static_cast<wchar_t>(kReplacement));
            valid = false;
            ++i;
        }
        return valid;
    }

    void Encode(std::wstring_view in, std::string_view defaultChar, EncodedText& out) const {
        for (wchar_t wc : in) {
            auto c = static_cast<std::uint32_t>(wc);
            if (c < 0x80 && m_asciiIdentity) {
                out.bytes.push_back(static_cast<char>(c));
            } else if (auto it = m_reverse.find(c); it != m_reverse.end()) {
                if (it->second > 0xFF)
                    out.bytes.push_back(static_cast<char>(it->second >> 8));
                out.bytes.push_back(static_cast<char>(it->second & 0xFF));
            } else {
                out.bytes.append(defaultChar);
                out.usedDefault = true;
            }
            out.EndCharacter();
        }
    }

    bool IsLeadByte(unsigned char b) const { return m_single[b] == kLead; }

  private:
    static constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
    static constexpr std::uint32_t kLead = 0xFFFFFFFE;

    std::array<std::uint32_t, 256> m_single{};
    std::vector<std::uint32_t> m_pairs;  // indexed by lead << 8 | trail; double-byte pages only
    // Character to its byte (below 0x100) or its lead << 8 | trail pair.
    std::unordered_map<std::uint32_t, std::uint16_t> m_reverse;
    bool m_asciiIdentity = true;
};

// iconv's name for a Windows code page.
iconv_t OpenIconv(UINT codePage) {
    for (const char* pattern : {"CP%u", "WINDOWS-%u"}) {
        char name[32];
        std::snprintf(name, sizeof name, pattern, codePage);
        iconv_t cd = ::iconv_open("WCHAR_T", name);
        if (cd != reinterpret_cast<iconv_t>(-1))
            return cd;
    }
    return reinterpret_cast<iconv_t>(-1);
}

std::unique_ptr<TableCodePage> TableCodePage::Build(UINT codePage) {
    // Unicode forms and stateful encodings are not byte tables.
    if (codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001 ||
        codePage == 65000 || codePage == CP_UTF8) {
        return nullptr;
    }
    iconv_t cd = OpenIconv(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    struct Closer {
        iconv_t cd;
        ~Closer() { ::iconv_close(cd); }
    } closer{cd};

    // Converts one character's bytes: 0 and the character, or the iconv error (EINVAL: the input
    // is the start of a longer character; EILSEQ: invalid).
    auto convert = [cd](const unsigned char* in, std::size_t length, std::uint32_t* out) {
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        std::size_t left = length;
        wchar_t produced[4];
        char* dst = reinterpret_cast<char*>(produced);
        std::size_t room = sizeof produced;
        if (::iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1)) {
            return errno == EINVAL ? EINVAL : EILSEQ;
        }
        if (left != 0 || sizeof produced - room != sizeof(wchar_t))
            return EILSEQ;
        *out = static_cast<std::uint32_t>(produced[0]);
        return 0;
    };

    auto table = std::unique_ptr<TableCodePage>(new TableCodePage);
    bool doubleByte = false;
    for (unsigned b = 0; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        std::uint32_t c = 0;
        int result = convert(&byte, 1, &c);
        table->m_single[b] = result == 0 ? c : result == EINVAL ? kLead : kInvalid;
        if (result == EINVAL)
            doubleByte = true;
        if (b < 0x80 && (result != 0 || c != b))
            table->m_asciiIdentity = false;
    }
    if (codePage == 1252) {
        // Windows gives the five bytes that 1252 leaves undefined the C1 controls of the same
        // value, so that every byte survives a round trip.
        for (unsigned b = 0x80; b < 0xA0; ++b) {
            if (table->m_single[b] == kInvalid)
                table->m_single[b] = b;
        }
    }
    if (doubleByte) {
        table->m_pairs.assign(0x10000, kInvalid);
        for (unsigned lead = 0; lead < 256; ++lead) {
            if (table->m_single[lead] != kLead)
                continue;
            for (unsigned trail = 0; trail < 256; ++trail) {
                unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(trail)};
                std::uint32_t c = 0;
                int result = convert(pair, 2, &c);
                // Characters of more than two bytes (GB18030, say) do not fit these tables.
                if (result == EINVAL)
                    return nullptr;
                if (result == 0)
                    table->m_pairs[(lead << 8) | trail] = c;
            }
        }
    }
    // The reverse direction prefers single bytes, then the lowest pair, as the code pages' own
    // tables do for the few characters that have two forms.
    for (unsigned b = 0; b < 256; ++b) {
        if (table->m_single[b] < kLead) {
            table->m_reverse.emplace(table->m_single[b], static_cast<std::uint16_t>(b));
        }
    }
    for (std::size_t i = 0; i < table->m_pairs.size(); ++i) {
        if (table->m_pairs[i] != kInvalid) {
            table->m_reverse.emplace(table->m_pairs[i], static_cast<std::uint16_t>(i));
        }
    }
    return table;
}

// The table of a code page, built on first use and kept for the life of the process; null when
// the host cannot convert that code page.
const TableCodePage* FindTable(UINT codePage) {
    static std::mutex mutex;
    static auto* tables = new std::map<UINT, std::unique_ptr<TableCodePage>>;
    std::lock_guard lock(mutex);
    auto it = tables->find(codePage);
    if (it == tables->end())
        it = tables->emplace(codePage, TableCodePage::Build(codePage)).first;
    return it->second.get();
}

// UTF-8 with Windows' handling of invalid input: each maximal invalid subsequence (overlong
// forms, encoded surrogates, values above U+10FFFF, cut sequences) becomes one U+FFFD.
bool DecodeUtf8(std::string_view in, std::wstring& out) {
    bool valid = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned b0 = bytes[i];
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int need = 0;
        std::uint32_t c = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            if (b0 == 0xF4)
                hi = 0x8F;
        }
        std::size_t j = i + 1;
        bool ok = need > 0;
        for (int k = 0; ok && k < need; ++k) {
            if (j >= in.size() || bytes[j] < lo || bytes[j] > hi) {
                ok = false;
                break;
            }
            c = (c << 6) | (bytes[j] & 0x3F);
            ++j;
            lo = 0x80;
            hi = 0xBF;
        }
        out.push_back(static_cast<wchar_t>(ok ? c : kReplacement));
        if (!ok)
            valid = false;
        i = j;
    }
    return valid;
}

void EncodeUtf8(std::wstring_view in, EncodedText& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<std::uint32_t>(in[i]);
        // A surrogate pair stored in two units is one character (a lone one becomes U+FFFD).
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() &&
            static_cast<std::uint32_t>(in[i + 1]) >= 0xDC00 &&
            static_cast<std::uint32_t>(in[i + 1]) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
            ++i;
        }
        wchar_t character = static_cast<wchar_t>(c);
        out.bytes += ToUtf8(std::wstring_view(&character, 1));
        out.EndCharacter();
    }
}

// A resolved code page: UTF-8 or a table. Invalid when neither.
struct Converter {
    bool utf8 = false;
    const TableCodePage* table = nullptr;

    bool Valid() const { return utf8 || table; }

    bool Decode(std::string_view in, std::wstring& out) const {
        return utf8 ? DecodeUtf8(in, out) : table->Decode(in, out);
    }
};

struct AcpCache {
    const Machine* machine = nullptr;
    unsigned generation = 0;
    UINT codePage = kDefaultAnsiCodePage;
    Converter converter;
};

// The ANSI code page of the current machine with its converter. Cached per thread and machine:
// the lookup runs for every log line, and the setting lives in machine.db.
const AcpCache& CurrentAcp() {
    thread_local AcpCache cache;
    Machine* machine = Machine::Current();
    if (!machine) {
        if (cache.machine || !cache.converter.Valid()) {
            cache = AcpCache{};
            cache.converter.table = FindTable(kDefaultAnsiCodePage);
        }
        return cache;
    }
    if (cache.machine != machine || cache.generation != machine->Generation() ||
        !cache.converter.Valid()) {
        long long setting = machine->SettingInt("codepage", kDefaultAnsiCodePage);
        UINT codePage = kDefaultAnsiCodePage;
        Converter converter;
        if (setting == CP_UTF8) {
            codePage = CP_UTF8;
            converter.utf8 = true;
        } else if (setting > kThreadAcp && setting <= std::numeric_limits<std::uint16_t>::max() &&
                   FindTable(static_cast<UINT>(setting))) {
            codePage = static_cast<UINT>(setting);
            converter.table = FindTable(codePage);
        } else {
            converter.table = FindTable(kDefaultAnsiCodePage);
        }
        cache = AcpCache{machine, machine->Generation(), codePage, converter};
    }
    return cache;
}

UINT OemFor(UINT ansi) {
    switch (ansi) {
        case 1250:
            return 852;
        case 1251:
            return 866;
        case 1253:
            return 737;
        case 1254:
            return 857;
        case 1255:
            return 862;
        case 1256:
            return 720;
        case 1257:
            return 775;
        case 874:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1258:
        case CP_UTF8:
            return ansi;
        default:
            return 437;
    }
}

Converter Resolve(UINT codePage) {
    if (codePage == CP_ACP || codePage == kThreadAcp)
        return CurrentAcp().converter;
    if (codePage == CP_OEMCP)
        codePage = GetOEMCP();
    Converter converter;
    if (codePage == CP_UTF8) {
        converter.utf8 = true;
    } else {
        converter.table = FindTable(codePage);
    }
    return converter;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

UINT GetACP() {
    return CurrentAcp().codePage;
}

UINT GetOEMCP() {
    return OemFor(GetACP());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte,
                        wchar_t* wide, int cchWideChar) {
    if (!multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !wide) ||
        (cchWideChar > 0 && static_cast<const void*>(multiByte) == static_cast<void*>(wide))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Converter converter = Resolve(codePage);
    if (!converter.Valid())
        return Fail(ERROR_INVALID_PARAMETER);
    std::size_t length =
        cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(cbMultiByte);
    std::wstring out;
    out.reserve(length);
    bool valid = converter.Decode(std::string_view(multiByte, length), out);
    if (!valid && (flags & MB_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int needed = static_cast<int>(out.size());
    if (cchWideChar == 0)
        return needed;
    if (needed > cchWideChar) {
        std::wmemcpy(wide, out.data(), static_cast<std::size_t>(cchWideChar));
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::wmemcpy(wide, out.data(), out.size());
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const wchar_t* wide, int cchWideChar,
                        char* multiByte, int cbMultiByte, const char* defaultChar,
                        BOOL* usedDefaultChar) {
    if (!wide || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !multiByte) ||
        (cbMultiByte > 0 && static_cast<const void*>(wide) == static_cast<void*>(multiByte))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Converter converter = Resolve(codePage);
    if (!converter.Valid())
        return Fail(ERROR_INVALID_PARAMETER);
    // UTF-8 can encode every character, so Windows refuses a default character for it.
    if (converter.utf8 && (defaultChar || usedDefaultChar))
        return Fail(ERROR_INVALID_PARAMETER);
    std::size_t length =
        cchWideChar == -1 ? std::wcslen(wide) + 1 : static_cast<std::size_t>(cchWideChar);
    std::wstring_view in(wide, length);

    EncodedText out;
    out.limit = static_cast<std::size_t>(cbMultiByte);
    out.bytes.reserve(length);
    if (converter.utf8) {
        EncodeUtf8(in, out);
    } else {
        std::string_view fallback = "?";
        if (defaultChar && *defaultChar) {
            bool pair = converter.table->IsLeadByte(static_cast<unsigned char>(defaultChar[0])) &&
                        defaultChar[1] != '\0';
            fallback = std::string_view(defaultChar, pair ? 2 : 1);
        }
        converter.table->Encode(in, fallback, out);
    }
    if (usedDefaultChar)
        *usedDefaultChar = out.usedDefault ? TRUE : FALSE;
    if (out.bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int needed = static_cast<int>(out.bytes.size());
    if (cbMultiByte == 0)
        return needed;
    if (needed > cbMultiByte) {
        std::memcpy(multiByte, out.bytes.data(), out.fitting);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(multiByte, out.bytes.data(), out.bytes.size());
    return needed;
}

std::wstring AnsiToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    CurrentAcp().converter.Decode(text, out);
    return out;
}

std::string WideToAnsi(std::wstring_view text) {
    const Converter& converter = CurrentAcp().converter;
    EncodedText out;
    out.bytes.reserve(text.size());
    if (converter.utf8) {
        EncodeUtf8(text, out);
    } else {
        converter.table->Encode(text, "?", out);
    }
    return std::move(out.bytes);
}

}  // namespace platform
