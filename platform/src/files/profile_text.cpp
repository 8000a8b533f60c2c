/*
 * Turns an INI file's bytes into lines, each classified as a section header, an entry or other
 * text. Each line keeps its raw bytes and its line end, so Serialize gives the file back unchanged
 * except for the lines an edit replaced. Parse and ParseUtf16 fill m_lines, then Reindex builds
 * the header and section indexes. Value, KeyNames and the edits find their lines through
 * FindSection and FindKey on those indexes, and each edit brings the indexes up to date itself
 * instead of parsing again. New lines come from NewLine, which encodes the text in the file's
 * encoding and classifies the decoded bytes.
 */
#include "profile_text.h"

#include "platform/codepage.h"
#include "platform/text.h"

namespace platform::detail {

namespace {

// A carriage return counts as blank, so a "\r" left in a line's text, as on a last line without
// "\n", never becomes part of a name or a value.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r';
}

std::wstring Trim(std::wstring_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::wstring(text.substr(begin, end - begin));
}

// Only a matching pair at both ends is removed: "\"a\"" gives a, while "\"a'" and a lone quote
// (size 1) stay as they are.
std::wstring StripQuotes(std::wstring value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The text of the UTF-16 bytes of a line, in either byte order.
std::wstring DecodeUtf16(std::string_view raw, bool big) {
    std::u16string text;
    text.reserve(raw.size() / 2);
    // The loop takes whole pairs of bytes only, so an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(raw[i]);
        auto b1 = static_cast<unsigned char>(raw[i + 1]);
        // For example, the bytes 0x41 0x00 give the unit 0x0041 in little-endian order and 0x4100
        // in big-endian order.
        text.push_back(static_cast<char16_t>(big ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    return FromUtf16(text);
}

}  // namespace

// Only a byte-order mark selects UTF-16; any other input is read as ANSI, and empty bytes give no
// lines at all.
ProfileText ProfileText::Parse(std::string_view bytes) {
    if (bytes.starts_with("\xff\xfe"))
        return ParseUtf16(bytes, Encoding::Utf16Little);
    if (bytes.starts_with("\xfe\xff"))
        return ParseUtf16(bytes, Encoding::Utf16Big);
    ProfileText profile;
    std::size_t pos = 0;
    // A line end byte is never part of a double-byte character, so lines split on the raw bytes.
    while (pos < bytes.size()) {
        std::size_t newline = bytes.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        std::string_view raw = bytes.substr(pos, end - pos);
        // A last line without "\n" gets an empty ending, so Serialize adds no line end the file
        // did not have.
        std::string ending = newline == std::string_view::npos ? "" : "\n";
        // Only a "\r" directly before "\n" belongs to the ending; on an unterminated last line it
        // stays in raw.
        if (!ending.empty() && !raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            ending = "\r\n";
        }
        Line line = Classify(AnsiToWide(raw));
        line.raw = std::string(raw);
        line.ending = std::move(ending);
        profile.m_lines.push_back(std::move(line));
        // This steps past the "\n". For "a\n" the position becomes 2, which equals the size, so no
        // empty extra line is made; without a "\n", end + 1 passes the size and the loop ends.
        pos = end + 1;
    }
    profile.Reindex();
    return profile;
}

ProfileText ProfileText::ParseUtf16(std::string_view bytes, Encoding encoding) {
    ProfileText profile;
    profile.m_encoding = encoding;
    // The mark is kept apart from the lines, and Serialize writes it first.
    profile.m_mark = std::string(bytes.substr(0, 2));
    const bool big = encoding == Encoding::Utf16Big;
    // An odd last byte is no character; it is kept as it was.
    std::size_t units = (bytes.size() - 2) / 2;
    auto unit = [&](std::size_t i) {
        auto b0 = static_cast<unsigned char>(bytes[2 + 2 * i]);
        auto b1 = static_cast<unsigned char>(bytes[3 + 2 * i]);
        return static_cast<char16_t>(big ? (b0 << 8) | b1 : (b1 << 8) | b0);
    };
    std::size_t begin = 0;
    while (begin < units) {
        std::size_t end = begin;
        while (end < units && unit(end) != u'\n')
            ++end;
        bool terminated = end < units;
        std::size_t textEnd = end;
        if (terminated && textEnd > begin && unit(textEnd - 1) == u'\r')
            --textEnd;
        // Offsets are in bytes: unit i begins at 2 + 2 * i, just past the mark.
        std::string_view raw = bytes.substr(2 + 2 * begin, 2 * (textEnd - begin));
        Line line = Classify(DecodeUtf16(raw, big));
        line.raw = std::string(raw);
        // The ending holds the file's own bytes for "\r\n" or "\n" in its byte order: 4 or 2
        // bytes.
        line.ending = terminated
                          ? std::string(bytes.substr(2 + 2 * textEnd, 2 * (end + 1 - textEnd)))
                          : std::string();
        profile.m_lines.push_back(std::move(line));
        begin = end + 1;
    }
    if ((bytes.size() - 2) % 2 != 0)
        profile.m_tail = std::string(1, bytes.back());
    profile.Reindex();
    return profile;
}

// UTF-16 units are split into bytes in the file's byte order. No mark is written here; only m_mark
// supplies it.
std::string ProfileText::Encode(std::wstring_view text) const {
    if (m_encoding == Encoding::Ansi)
        return WideToAnsi(text);
    std::string out;
    for (char16_t unit : ToUtf16(text)) {
        auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        if (m_encoding == Encoding::Utf16Big) {
            out += high;
            out += low;
        } else {
            out += low;
            out += high;
        }
    }
    return out;
}

std::string ProfileText::Serialize() const {
    std::string out = m_mark;
    for (const auto& line : m_lines) {
        out += line.raw;
        out += line.ending;
    }
    out += m_tail;
    return out;
}

// This reads back bytes that Encode made, so NewLine sees what the written file will hold.
std::wstring ProfileText::Decode(std::string_view raw) const {
    if (m_encoding == Encoding::Ansi)
        return AnsiToWide(raw);
    return DecodeUtf16(raw, m_encoding == Encoding::Utf16Big);
}

bool ProfileText::Exact() const {
    return m_tail.empty();
}

// The kind is decided on the trimmed text. A blank line, or one whose first non-blank is ';',
// stays Other. A header without "]" takes the rest of the line as its name, so "[ab" gives ab, and
// "[a]b" gives a. An entry without "=" is a key with an empty value.
ProfileText::Line ProfileText::Classify(std::wstring text) {
    Line line;
    std::wstring trimmed = Trim(text);
    line.text = std::move(text);
    if (trimmed.empty() || trimmed.front() == L';')
        return line;
    if (trimmed.front() == L'[') {
        std::size_t close = trimmed.find(L']', 1);
        line.kind = Kind::Section;
        // For example, "[ x ]" has its close at 4; substr(1, 3) is " x ", which trims to x.
        line.name = Trim(std::wstring_view(trimmed).substr(
            1, close == std::wstring::npos ? std::wstring::npos : close - 1));
        return line;
    }
    line.kind = Kind::Entry;
    std::size_t equals = trimmed.find(L'=');
    if (equals == std::wstring::npos) {
        line.name = trimmed;
    } else {
        line.name = Trim(std::wstring_view(trimmed).substr(0, equals));
        line.value = Trim(std::wstring_view(trimmed).substr(equals + 1));
    }
    return line;
}

ProfileText::Line ProfileText::NewLine(std::wstring_view text) const {
    // The line holds what its bytes say, as a parse of the written file gives it: a character
    // that the file's encoding lacks reads as the file has it.
    std::string raw = Encode(text);
    Line line = Classify(Decode(raw));
    line.raw = std::move(raw);
    // This is 2 bytes in ANSI and 4 in UTF-16.
    line.ending = Encode(L"\r\n");
    return line;
}

// The scan runs from the line after the header to the next section. emplace keeps the first of any
// repeated keys, and FindKey adds that key's distance to header.line.
void ProfileText::IndexKeys(Header& header) const {
    header.keys.clear();
    std::size_t end = m_lines.size();
    for (std::size_t i = header.line + 1; i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section)
            break;
        if (line.kind == Kind::Entry)
            header.keys.emplace(Upcase(line.name), i - header.line);
    }
}

// emplace keeps the first header of each folded name, so a repeated section name always finds its
// first occurrence.
void ProfileText::IndexSections() {
    m_sections.clear();
    for (std::size_t i = 0; i < m_headers.size(); ++i)
        m_sections.emplace(m_headers[i].fold, i);
}

// Entries before the first header belong to no section and go into no index, so no lookup ever
// finds them.
void ProfileText::Reindex() {
    m_headers.clear();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section) {
            m_headers.push_back(Header{i, Upcase(line.name), {}});
        } else if (line.kind == Kind::Entry && !m_headers.empty()) {
            Header& header = m_headers.back();
            header.keys.emplace(Upcase(line.name), i - header.line);
        }
    }
    IndexSections();
}

std::optional<std::size_t> ProfileText::FindSection(std::wstring_view name) const {
    // Names are trimmed and upper-cased the way the indexes were built, so " foo " finds [FOO].
    auto it = m_sections.find(Upcase(Trim(name)));
    if (it == m_sections.end())
        return std::nullopt;
    return it->second;
}

std::size_t ProfileText::SectionEnd(std::size_t header) const {
    // For the last header, the section runs to the end of the lines.
    return header + 1 < m_headers.size() ? m_headers[header + 1].line : m_lines.size();
}

std::optional<std::size_t> ProfileText::FindKey(std::size_t header, std::wstring_view key) const {
    const Header& at = m_headers[header];
    auto it = at.keys.find(Upcase(Trim(key)));
    if (it == at.keys.end())
        return std::nullopt;
    return at.line + it->second;
}

void ProfileText::EndLastLineBefore(std::size_t position) {
    // Without this, a line placed after an unterminated last line would run into it when
    // serialized.
    if (position > 0 && m_lines[position - 1].ending.empty())
        m_lines[position - 1].ending = Encode(L"\r\n");
}

// Only later headers move. This header's line and every key distance stay, because distances count
// from their own header.
void ProfileText::ShiftHeadersAfter(std::size_t header, std::ptrdiff_t delta) {
    for (std::size_t i = header + 1; i < m_headers.size(); ++i)
        m_headers[i].line =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_headers[i].line) + delta);
}

// SetValue calls this only when no header of that name exists, so the emplace always adds the new
// section.
void ProfileText::AppendSection(Line line) {
    EndLastLineBefore(m_lines.size());
    m_headers.push_back(Header{m_lines.size(), Upcase(line.name), {}});
    m_sections.emplace(m_headers.back().fold, m_headers.size() - 1);
    m_lines.push_back(std::move(line));
}

// Keys at or after the insertion point move down by one. For example, with a header at 10 and
// entries at distances 1 and 2, an insert at 12 has distance 2, so the old distance 2 becomes 3.
// The new key's distance replaces an existing one of the same key only when it is nearer.
void ProfileText::InsertEntry(std::size_t header, std::size_t position, Line line) {
    EndLastLineBefore(position);
    Header& at = m_headers[header];
    // position must lie after at.line, or the unsigned distance wraps around.
    const std::size_t distance = position - at.line;
    for (auto& [key, offset] : at.keys) {
        if (offset >= distance)
            ++offset;
    }
    std::wstring fold = Upcase(line.name);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(position), std::move(line));
    auto [it, added] = at.keys.emplace(std::move(fold), distance);
    if (!added && it->second > distance)
        it->second = distance;
    ShiftHeadersAfter(header, 1);
}

// Every header is listed in file order, repeated names included, spelt as in the file.
std::vector<std::wstring> ProfileText::SectionNames() const {
    std::vector<std::wstring> names;
    for (const auto& line : m_lines) {
        if (line.kind == Kind::Section)
            names.push_back(line.name);
    }
    return names;
}

// A repeated key is listed each time it appears in the section.
std::optional<std::vector<std::wstring>> ProfileText::KeyNames(std::wstring_view section) const {
    auto header = FindSection(section);
    if (!header)
        return std::nullopt;
    std::vector<std::wstring> names;
    for (std::size_t i = m_headers[*header].line + 1, end = SectionEnd(*header); i < end; ++i) {
        if (m_lines[i].kind == Kind::Entry)
            names.push_back(m_lines[i].name);
    }
    return names;
}

std::optional<std::wstring> ProfileText::Value(std::wstring_view section,
                                               std::wstring_view key) const {
    auto header = FindSection(section);
    if (!header)
        return std::nullopt;
    auto entry = FindKey(*header, key);
    if (!entry)
        return std::nullopt;
    return StripQuotes(m_lines[*entry].value);
}

bool ProfileText::SetValue(std::wstring_view section, std::wstring_view key,
                           std::wstring_view value) {
    auto header = FindSection(section);
    // A missing section is appended at the end of the text, holding this one entry.
    if (!header) {
        AppendSection(NewLine(L"[" + std::wstring(section) + L"]"));
        InsertEntry(m_headers.size() - 1, m_lines.size(),
                    NewLine(std::wstring(key) + L"=" + std::wstring(value)));
        return true;
    }
    if (auto entry = FindKey(*header, key)) {
        // The key keeps the spelling it has in the file, so the indexes stay as they are.
        Line line = NewLine(m_lines[*entry].name + L"=" + std::wstring(value));
        // When the new bytes equal the current ones, the text is left alone and the answer is
        // false.
        if (m_lines[*entry].raw == line.raw)
            return false;
        m_lines[*entry] = std::move(line);
        return true;
    }
    // A new key goes after the section's last line that is not blank, so that blank lines before
    // the next section stay where they are.
    const std::size_t first = m_headers[*header].line + 1;
    std::size_t position = SectionEnd(*header);
    while (position > first && m_lines[position - 1].kind == Kind::Other &&
           Trim(m_lines[position - 1].text).empty()) {
        --position;
    }
    InsertEntry(*header, position, NewLine(std::wstring(key) + L"=" + std::wstring(value)));
    return true;
}

bool ProfileText::DeleteKey(std::wstring_view section, std::wstring_view key) {
    auto header = FindSection(section);
    if (!header)
        return false;
    auto entry = FindKey(*header, key);
    if (!entry)
        return false;
    // Only the first entry of the key is erased. Later sections' header lines move up by one, and
    // this section's distances are then rebuilt.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*entry));
    ShiftHeadersAfter(*header, -1);
    // A later entry of the same key, if any, is the one found now.
    IndexKeys(m_headers[*header]);
    return true;
}

bool ProfileText::DeleteSection(std::wstring_view section) {
    auto header = FindSection(section);
    if (!header)
        return false;
    // Only the first section of that name is removed: its header through its last line, including
    // comments and blank lines.
    const std::size_t begin = m_headers[*header].line, end = SectionEnd(*header);
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    // The shift runs before the erase, while *header still names this section.
    ShiftHeadersAfter(*header, -static_cast<std::ptrdiff_t>(end - begin));
    // Erasing moves every later header down one place in m_headers, which leaves the indexes in
    // m_sections stale until they are rebuilt.
    m_headers.erase(m_headers.begin() + static_cast<std::ptrdiff_t>(*header));
    // A later section of the same name, if any, is the one found now.
    IndexSections();
    return true;
}

}  // namespace platform::detail
