// The text of an INI file as lines: parsed for lookups, and kept byte for byte so that a rewrite
// changes only the lines it edits.
#pragma once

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
    // Whether the text is what a parse of Serialize() gives, so that it may stand for the file
    // written from it: not for a UTF-16 file with an odd last byte, which stays at the end.
    bool Exact() const;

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
        std::wstring text;   // the whole line, decoded
        std::wstring name;   // a section's name or an entry's key, without blanks around it
        std::wstring value;  // an entry's value, without blanks around it
        std::string raw;     // the bytes read, without the line end
        std::string ending;  // the bytes of "\r\n", "\n", or "" for a last line without one
    };

    // The index of one section header: its line, its upper-cased name, and the first entry of
    // each upper-cased key below it, by its distance from the header. Distances stay right when
    // lines come or go in other sections, so an edit re-indexes only its own section.
    struct Header {
        std::size_t line = 0;
        std::wstring fold;
        std::unordered_map<std::wstring, std::size_t> keys;
    };

    static ProfileText ParseUtf16(std::string_view bytes, Encoding encoding);
    std::string Encode(std::wstring_view text) const;
    static Line Classify(std::wstring text);
    std::wstring Decode(std::string_view raw) const;
    // A line written anew, in the file's encoding, with "\r\n".
    Line NewLine(std::wstring_view text) const;
    // The first header of the section name, as an index into m_headers.
    std::optional<std::size_t> FindSection(std::wstring_view name) const;
    // The line after the last of the section of that header.
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, std::wstring_view key) const;
    // A last line without its line end gets one before anything follows it.
    void EndLastLineBefore(std::size_t position);
    void AppendSection(Line line);
    // Puts an entry line at position, which lies within the section of header.
    void InsertEntry(std::size_t header, std::size_t position, Line line);
    // Moves the lines of the headers after header by delta.
    void ShiftHeadersAfter(std::size_t header, std::ptrdiff_t delta);
    void IndexKeys(Header& header) const;
    void IndexSections();
    // Builds the indexes from m_lines.
    void Reindex();

    Encoding m_encoding = Encoding::Ansi;
    std::string m_mark;  // the byte-order mark the file starts with
    std::string m_tail;  // an odd last byte of a UTF-16 file, kept at its end
    std::vector<Line> m_lines;
    // A kept text answers many lookups and takes many edits, so they go through indexes by the
    // upper-cased names: every header in the order of the file, and the first header of each
    // section name.
    std::vector<Header> m_headers;
    std::unordered_map<std::wstring, std::size_t> m_sections;
};

}  // namespace platform::detail
