// The text of an INI file as lines: parsed for lookups, and kept byte for byte so that a rewrite
// changes only the lines it edits.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::detail {

class ProfileText {
  public:
    // bytes in the machine's ANSI code page, or in UTF-16 (either byte order) after a byte-order
    // mark, as Windows reads them. Serialize writes the text back in the encoding it was read in.
    static ProfileText Parse(std::string_view bytes);
    std::string Serialize() const;

    std::vector<std::wstring> SectionNames() const;
    // The keys of the section, or none when there is no such section.
    std::optional<std::vector<std::wstring>> KeyNames(std::wstring_view section) const;
    // The key's value without blanks around it and without enclosing quotes.
    std::optional<std::wstring> Value(std::wstring_view section, std::wstring_view key) const;

    // Each answers whether the text changed.
    bool SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    bool DeleteKey(std::wstring_view section, std::wstring_view key);
    bool DeleteSection(std::wstring_view section);

  private:
    enum class Encoding { Ansi, Utf16Little, Utf16Big };
    enum class Kind { Other, Section, Entry };
    struct Line {
        Kind kind = Kind::Other;
        std::wstring text;    // the whole line, decoded
        std::wstring name;    // a section's name or an entry's key, without blanks around it
        std::wstring value;   // an entry's value, without blanks around it
        std::string raw;      // the bytes read, without the line end
        std::string ending;   // the bytes of "\r\n", "\n", or "" for a last line without one
        bool edited = false;  // written anew (in the file's encoding, with "\r\n")
    };

    static ProfileText ParseUtf16(std::string_view bytes, Encoding encoding);
    std::string Encode(std::wstring_view text) const;
    static Line Classify(std::wstring text);
    static Line NewLine(std::wstring text);
    std::optional<std::size_t> FindSection(std::wstring_view name) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, std::wstring_view key) const;
    void InsertLine(std::size_t position, Line line);
    // Brings the indexes up to date with m_lines; every change of the lines ends with it.
    void Reindex();

    Encoding m_encoding = Encoding::Ansi;
    std::string m_mark;  // the byte-order mark the file starts with
    std::string m_tail;  // an odd last byte of a UTF-16 file, kept at its end
    std::vector<Line> m_lines;
    // A kept text answers many lookups, so they go through indexes by the upper-cased names: the
    // first header of each section name, and the first entry of each key below a header.
    std::unordered_map<std::wstring, std::size_t> m_sections;
    std::map<std::pair<std::size_t, std::wstring>, std::size_t> m_keys;
};

}  // namespace platform::detail
