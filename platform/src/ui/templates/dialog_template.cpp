/*
 * Parses a line-based text format describing dialogs into DialogTemplate values. ReadBlocks
 * tokenizes each line into words and double-quoted texts, drops '#' comments, and groups the lines
 * between "dialog <id>" and "end", recording each block's byte range. ParseOne turns a block into
 * a template from its title, size, font and style lines and treats any other line as a control,
 * which ParseControl builds from the control-type table and the common option table. Each error is
 * thrown as a Failure carrying its line number and caught only by the two public functions, which
 * turn it into an error string and an empty result. ParseDialogTemplate requires exactly one
 * dialog; SplitDialogTemplates accepts any number, refuses repeated ids and returns each dialog's
 * id with its source text.
 */
#include "platform/ui/dialog_template.h"

#include <charconv>
#include <map>

#include "platform/text.h"
#include "platform/ui/messages.h"

namespace platform::ui {
namespace {

// Limits that keep a damaged template from making absurd windows.
constexpr std::size_t kMaxText = 1024;
// ParseOne refuses the control line that would be the 257th.
constexpr std::size_t kMaxControls = 256;
// Positions lie in [-16384, 16384] and sizes in [0, 16384], so x + width stays within 32768 and
// fits a LONG.
constexpr long kMaxCoordinate = 16384;

// quoted separates texts from words: a quoted "0x10" is never a number, and an unquoted word is
// never a text.
struct Token {
    std::string text;
    bool quoted = false;
};

class Failure {
  public:
    Failure(int line, std::string message) : m_line(line), m_message(std::move(message)) {}
    std::string What() const { return "line " + std::to_string(m_line) + ": " + m_message; }

  private:
    int m_line;
    std::string m_message;
};

// Splits one line on spaces, tabs and carriage returns; a word ends at whitespace, a quote or '#',
// and a '#' outside a text ends the line.
std::vector<Token> Tokenize(std::string_view line, int number) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            break;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // Only backslash-quote and backslash-backslash are escapes; a backslash at the
                    // end of the line also fails.
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        throw Failure(number, "unknown escape in a text");
                    }
                    token.text.push_back(line[i++]);
                    continue;
                }
                token.text.push_back(d);
            }
            if (!closed) {
                throw Failure(number, "a text is not closed");
            }
            // Measured in UTF-8 bytes, before conversion.
            if (token.text.size() > kMaxText) {
                throw Failure(number, "a text is too long");
            }
        } else {
            // A quote directly after a word starts a new token, so abc"x" gives the word abc and
            // the text x.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"' && line[i] != '#') {
                token.text.push_back(line[i++]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Accepts the whole token as decimal or as 0x/0X hexadecimal within [min, max]; e.g. 0x1F gives
// 31, while 12a fails because parsing stops before the end, and a quoted token fails even when it
// holds digits.
long Number(const Token& token, int line, long min, long max, const char* what) {
    long value = 0;
    const std::string& t = token.text;
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const char* begin = t.data() + (hex ? 2 : 0);
    const char* end = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (token.quoted || t.empty() || ec != std::errc() || ptr != end || value < min ||
        value > max) {
        throw Failure(line, std::string("bad ") + what + " '" + t + "'");
    }
    return value;
}

// Only a hexadecimal-looking word counts as a raw style number, so among options 0x80 is ORed in
// while 128 is looked up as a name and refused.
bool IsNumber(const Token& token) {
    return !token.quoted && token.text.size() > 2 && token.text[0] == '0' &&
           (token.text[1] == 'x' || token.text[1] == 'X');
}

std::wstring Text(const Token& token, int line) {
    if (!token.quoted) {
        throw Failure(line, "a text must be in double quotes");
    }
    return FromUtf8(token.text);
}

// Table entry for one control word: window class, default type bits, whether WS_TABSTOP is added,
// and named option bits.
struct ControlType {
    const wchar_t* className;
    DWORD style;
    bool tabStop;
    std::map<std::string, DWORD> options;
    DWORD replaceMask;  // option bits that replace rather than add to the type's bits
};

// Keyed by a control line's first word; several words share a window class and differ in default
// bits, e.g. checkbox and radio are both Button.
const std::map<std::string, ControlType>& ControlTypes() {
    static const std::map<std::string, ControlType> types = {
        {"static",
         {L"Static",
          SS_LEFT,
          false,
          {{"left", SS_LEFT},
           {"center", SS_CENTER},
           {"right", SS_RIGHT},
           {"simple", SS_SIMPLE},
           {"nowrap", SS_LEFTNOWORDWRAP},
           {"noprefix", SS_NOPREFIX},
           {"notify", SS_NOTIFY},
           {"centerimage", SS_CENTERIMAGE},
           {"sunken", SS_SUNKEN},
           {"endellipsis", SS_ENDELLIPSIS},
           {"pathellipsis", SS_PATHELLIPSIS},
           {"wordellipsis", SS_WORDELLIPSIS}},
          SS_TYPEMASK}},
        {"button",
         {L"Button",
          BS_PUSHBUTTON,
          true,
          {{"default", BS_DEFPUSHBUTTON}, {"ownerdraw", BS_OWNERDRAW}, {"multiline", BS_MULTILINE}},
          BS_TYPEMASK}},
        {"checkbox",
         {L"Button",
          BS_AUTOCHECKBOX,
          true,
          {{"auto", BS_AUTOCHECKBOX},
           {"manual", BS_CHECKBOX},
           {"3state", BS_AUTO3STATE},
           {"lefttext", BS_LEFTTEXT}},
          BS_TYPEMASK}},
        {"radio",
         {L"Button",
          BS_AUTORADIOBUTTON,
          true,
          {{"auto", BS_AUTORADIOBUTTON}, {"manual", BS_RADIOBUTTON}},
          BS_TYPEMASK}},
        {"group", {L"Button", BS_GROUPBOX, false, {}, BS_TYPEMASK}},
        {"edit",
         {L"Edit",
          ES_LEFT | ES_AUTOHSCROLL,
          true,
          {{"readonly", ES_READONLY},
           {"password", ES_PASSWORD},
           {"number", ES_NUMBER},
           {"center", ES_CENTER},
           {"right", ES_RIGHT},
           {"multiline", ES_MULTILINE}},
          0x3}},
        {"combo",
         {L"ComboBox",
          CBS_DROPDOWNLIST,
          true,
          {{"dropdownlist", CBS_DROPDOWNLIST},
           {"dropdown", CBS_DROPDOWN},
           {"simple", CBS_SIMPLE},
           {"sort", CBS_SORT}},
          0x3}},
        {"list",
         {L"SysListView32",
          LVS_REPORT,
          true,
          {{"report", LVS_REPORT},
           {"icon", LVS_ICON},
           {"smallicon", LVS_SMALLICON},
           {"list", LVS_LIST},
           {"singlesel", LVS_SINGLESEL},
           {"showselalways", LVS_SHOWSELALWAYS},
           {"nocolumnheader", LVS_NOCOLUMNHEADER},
           {"nosortheader", LVS_NOSORTHEADER}},
          LVS_TYPEMASK}},
    };
    return types;
}

// Options every control takes: style bits, or extended style bits when ex is set.
struct CommonOption {
    DWORD bits;
    bool ex;
    // Clears the bits instead of setting them, e.g. hidden removes WS_VISIBLE.
    bool remove;
};

const std::map<std::string, CommonOption>& CommonOptions() {
    static const std::map<std::string, CommonOption> options = {
        {"hidden", {WS_VISIBLE, false, true}},
        {"disabled", {WS_DISABLED, false, false}},
        {"tabstop", {WS_TABSTOP, false, false}},
        {"notabstop", {WS_TABSTOP, false, true}},
        {"group", {WS_GROUP, false, false}},
        {"border", {WS_BORDER, false, false}},
        {"vscroll", {WS_VSCROLL, false, false}},
        {"hscroll", {WS_HSCROLL, false, false}},
        {"clientedge", {WS_EX_CLIENTEDGE, true, false}},
        {"staticedge", {WS_EX_STATICEDGE, true, false}},
        {"rightalign", {WS_EX_RIGHT, true, false}},
        {"rtlreading", {WS_EX_RTLREADING, true, false}},
    };
    return options;
}

// Line layout: type, id, text, x, y, width, height, then options; the type is looked up first, so
// an unknown first word is reported as such even on a short line.
DialogControl ParseControl(const std::vector<Token>& tokens, int line) {
    const auto& types = ControlTypes();
    auto type = types.find(tokens[0].text);
    if (type == types.end()) {
        throw Failure(line, "unknown control type '" + tokens[0].text + "'");
    }
    if (tokens.size() < 7) {
        throw Failure(line, "a control needs an id, a text and x, y, width and height");
    }
    DialogControl control;
    control.className = type->second.className;
    control.id = static_cast<UINT>(Number(tokens[1], line, 0, 0xFFFF, "control id"));
    control.text = Text(tokens[2], line);
    const long x = Number(tokens[3], line, -kMaxCoordinate, kMaxCoordinate, "x");
    const long y = Number(tokens[4], line, -kMaxCoordinate, kMaxCoordinate, "y");
    const long w = Number(tokens[5], line, 0, kMaxCoordinate, "width");
    const long h = Number(tokens[6], line, 0, kMaxCoordinate, "height");
    // Right and bottom are derived from the size, e.g. 10 20 50 14 gives {10, 20, 60, 34}.
    control.rect = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w),
                        static_cast<LONG>(y + h)};
    // Controls start as visible children with their type's default bits.
    control.style = WS_CHILD | WS_VISIBLE | type->second.style;
    if (type->second.tabStop) {
        control.style |= WS_TABSTOP;
    }
    for (std::size_t i = 7; i < tokens.size(); ++i) {
        const Token& option = tokens[i];
        if (IsNumber(option)) {
            control.style |= static_cast<DWORD>(Number(option, line, 0, 0xFFFFFFFFL, "style"));
            continue;
        }
        // An option whose bits lie wholly inside replaceMask replaces the type bits, e.g. checkbox
        // manual clears the BS_TYPEMASK part of BS_AUTOCHECKBOX before adding BS_CHECKBOX, and a
        // zero-valued option such as left clears them; other options, such as lefttext, are ORed
        // in.
        if (auto it = type->second.options.find(option.text); it != type->second.options.end()) {
            const DWORD mask = type->second.replaceMask;
            if (mask != 0 && (it->second & ~mask) == 0) {
                control.style = (control.style & ~mask) | it->second;
            } else {
                control.style |= it->second;
            }
            continue;
        }
        // Type-specific names are looked up before the common ones.
        auto common = CommonOptions().find(option.text);
        if (option.quoted || common == CommonOptions().end()) {
            throw Failure(line, "unknown option '" + option.text + "' for " + tokens[0].text);
        }
        // ex selects the extended style word instead of the style.
        DWORD& target = common->second.ex ? control.exStyle : control.style;
        target = common->second.remove ? (target & ~common->second.bits)
                                       : (target | common->second.bits);
    }
    return control;
}

// Each entry here only adds bits.
const std::map<std::string, CommonOption>& DialogStyles() {
    static const std::map<std::string, CommonOption> styles = {
        {"popup", {WS_POPUP, false, false}},
        {"child", {WS_CHILD, false, false}},
        {"caption", {WS_CAPTION, false, false}},
        {"sysmenu", {WS_SYSMENU, false, false}},
        {"border", {WS_BORDER, false, false}},
        {"modalframe", {DS_MODALFRAME, false, false}},
        {"visible", {WS_VISIBLE, false, false}},
        {"disabled", {WS_DISABLED, false, false}},
        {"center", {DS_CENTER, false, false}},
        {"topmost", {WS_EX_TOPMOST, true, false}},
        {"toolwindow", {WS_EX_TOOLWINDOW, true, false}},
        {"noactivate", {WS_EX_NOACTIVATE, true, false}},
        {"controlparent", {WS_EX_CONTROLPARENT, true, false}},
    };
    return styles;
}

// ReadBlocks has already checked that the header line holds exactly two tokens; the dialog id must
// be 1 to 65535, while a control id may be 0.
DialogTemplate ParseOne(const std::vector<std::pair<int, std::vector<Token>>>& lines) {
    DialogTemplate dialog;
    const auto& [firstLine, header] = lines.front();
    dialog.id = static_cast<UINT>(Number(header.at(1), firstLine, 1, 0xFFFF, "dialog id"));
    // Defaults used when no font line is given.
    dialog.fontFace = L"MS Shell Dlg";
    dialog.fontHeight = 13;
    bool styled = false;
    bool sized = false;
    // Keywords may repeat: later title, size and font lines overwrite earlier ones, while style
    // lines add their bits together.
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const auto& [line, tokens] = lines[n];
        const std::string& keyword = tokens[0].text;
        if (tokens[0].quoted) {
            throw Failure(line, "a line must start with a word");
        }
        if (keyword == "title") {
            if (tokens.size() != 2) {
                throw Failure(line, "title takes one text");
            }
            dialog.title = Text(tokens[1], line);
        } else if (keyword == "size") {
            if (tokens.size() != 3) {
                throw Failure(line, "size takes a width and a height");
            }
            dialog.width = static_cast<int>(Number(tokens[1], line, 1, kMaxCoordinate, "width"));
            dialog.height = static_cast<int>(Number(tokens[2], line, 1, kMaxCoordinate, "height"));
            sized = true;
        } else if (keyword == "font") {
            if (tokens.size() < 3 || tokens.size() > 4) {
                throw Failure(line, "font takes a face, a height and maybe a weight");
            }
            dialog.fontFace = Text(tokens[1], line);
            // Counted in wide characters after conversion.
            if (dialog.fontFace.size() >= 32) {
                throw Failure(line, "the font face is too long");
            }
            dialog.fontHeight = static_cast<int>(Number(tokens[2], line, 1, 200, "font height"));
            if (tokens.size() == 4) {
                dialog.fontWeight = static_cast<int>(Number(tokens[3], line, 1, 1000, "weight"));
            }
        } else if (keyword == "style") {
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                if (IsNumber(tokens[i])) {
                    dialog.style |=
                        static_cast<DWORD>(Number(tokens[i], line, 0, 0xFFFFFFFFL, "style"));
                    continue;
                }
                auto it = DialogStyles().find(tokens[i].text);
                if (tokens[i].quoted || it == DialogStyles().end()) {
                    throw Failure(line, "unknown dialog style '" + tokens[i].text + "'");
                }
                (it->second.ex ? dialog.exStyle : dialog.style) |= it->second.bits;
            }
            styled = true;
        } else {
            // Any other first word is a control line, so an unknown keyword is reported by
            // ParseControl as an unknown control type.
            if (dialog.controls.size() >= kMaxControls) {
                throw Failure(line, "too many controls");
            }
            dialog.controls.push_back(ParseControl(tokens, line));
        }
    }
    // Size is the only line a dialog must have.
    if (!sized) {
        throw Failure(firstLine, "the dialog has no size");
    }
    // Without a style line, or with one naming neither popup nor child, the dialog becomes a
    // popup.
    if (!styled || !(dialog.style & (WS_POPUP | WS_CHILD))) {
        dialog.style |= WS_POPUP;
    }
    // Set on every template since fontFace always has a value.
    dialog.style |= DS_SETFONT;
    return dialog;
}

// The lines of each "dialog ... end" block, with their numbers.
using Block = std::vector<std::pair<int, std::vector<Token>>>;

// spans runs parallel to blocks: entry i is the byte range of block i in the text.
struct Blocks {
    std::vector<Block> blocks;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte ranges of the blocks
};

// Walks the lines split on '\n', numbered from 1; a '\r' before the newline is skipped by Tokenize
// as whitespace.
Blocks ReadBlocks(std::string_view text) {
    Blocks result;
    Block current;
    bool open = false;
    std::size_t start = 0;
    int number = 0;
    std::size_t pos = 0;
    // Runs through pos == size so that a text ending in '\n' still yields its empty last line.
    while (pos <= text.size()) {
        // find gives npos when no newline remains, which min turns into the end of the text.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        ++number;
        std::vector<Token> tokens = Tokenize(line, number);
        // Blank and comment-only lines give no tokens but still advance the line number.
        if (!tokens.empty()) {
            const bool keyword = !tokens[0].quoted;
            if (keyword && tokens[0].text == "dialog") {
                if (open) {
                    throw Failure(number, "a dialog starts before the last one ended");
                }
                if (tokens.size() != 2) {
                    throw Failure(number, "dialog takes one id");
                }
                open = true;
                start = pos;
                current.clear();
                current.emplace_back(number, std::move(tokens));
            } else if (keyword && tokens[0].text == "end") {
                if (!open || tokens.size() != 1) {
                    throw Failure(number, "'end' without a dialog");
                }
                open = false;
                result.blocks.push_back(std::move(current));
                // The span runs from the start of the dialog line to the end of the end line,
                // excluding its newline.
                result.spans.emplace_back(start, end);
                current.clear();
            } else {
                if (!open) {
                    throw Failure(number, "text outside a dialog");
                }
                current.emplace_back(number, std::move(tokens));
            }
        }
        if (end == text.size()) {
            break;
        }
        pos = end + 1;
    }
    if (open) {
        throw Failure(number, "the last dialog has no 'end'");
    }
    return result;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
    try {
        Blocks blocks = ReadBlocks(text);
        if (blocks.blocks.size() != 1) {
            throw Failure(1, "expected one dialog, found " + std::to_string(blocks.blocks.size()));
        }
        return ParseOne(blocks.blocks.front());
    } catch (const Failure& failure) {
        if (error != nullptr) {
            *error = failure.What();
        }
        return std::nullopt;
    }
}

// Every block is fully parsed, so one bad dialog fails the whole text; each returned source is the
// block's raw text from its span, comments included.
std::optional<std::vector<TemplateSource>> SplitDialogTemplates(std::string_view text,
                                                                std::string* error) {
    try {
        Blocks blocks = ReadBlocks(text);
        std::vector<TemplateSource> sources;
        std::map<UINT, int> seen;
        for (std::size_t i = 0; i < blocks.blocks.size(); ++i) {
            const DialogTemplate dialog = ParseOne(blocks.blocks[i]);
            // A repeated id is reported at the header line of its second dialog.
            if (seen.count(dialog.id) != 0) {
                throw Failure(blocks.blocks[i].front().first,
                              "dialog " + std::to_string(dialog.id) + " is there twice");
            }
            // Only the key matters; the value is never read.
            seen[dialog.id] = 1;
            const auto [from, to] = blocks.spans[i];
            sources.push_back(TemplateSource{dialog.id, std::string(text.substr(from, to - from))});
        }
        return sources;
    } catch (const Failure& failure) {
        if (error != nullptr) {
            *error = failure.What();
        }
        return std::nullopt;
    }
}

}  // namespace platform::ui
