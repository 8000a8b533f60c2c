// pavra-rc: builds the data of the resource library from its text sources.
//
//   pavra-rc --root <resources folder> --out <folder> [--named-strings <file>]...
//
// reads strings.txt, dialogs.txt and pictures.txt of the resources folder (and the strings that
// the installed configuration files name, from the installer's list), renders every picture
// from its SVG layers at the sizes the manifest gives, and writes resource_data.cpp (the tables
// the library serves) and, for review, each picture as a PNG in pictures/ with a contact sheet of
// all of them. Any fault in a source stops the build with the file, line and reason.
//
// pictures.txt, one picture a line:
//
//   bitmap <id> <width>x<height> [options] : <layer> <layer> ...
//   icon   <id> <size>,<size>,...  [options] : <layer> <layer> ...
//
// A layer is an SVG file of the art folder, drawn over the layers before it, optionally with
// values for the ${name} placeholders of the file and with the place it is drawn on:
// "art/tile.svg{color=#2563a8,@inset=4}" or "art/bolt.svg{@at=28,26,18,18}" (pixels at the
// picture's first size). Options: key (pixels that stay empty become magenta, 0xFF00FF, for
// pictures drawn with that colour key; the others are made opaque), matte=#rrggbb (the colour
// that edges are blended with, where the picture is made opaque; white when not given). Bitmaps
// are always opaque; icons keep their transparency unless key or matte is given.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime_folder.h"
#include "platform/ui/dialog_template.h"

namespace {

// Thrown for any fault found in a source or while rendering; main catches it, prints "pavra-rc: "
// and the message, and exits with 1.
struct Fault {
    std::string message;
};

// Builds "file:line: reason", e.g. "strings.txt:12: unknown escape", and throws it, so callers
// need no return value after a call.
[[noreturn]] void Fail(const std::string& where, int line, const std::string& why) {
    throw Fault{where + ":" + std::to_string(line) + ": " + why};
}

// Read in binary mode, so '\r' survives here and Lines strips it. A missing or unreadable file
// throws, which Run relies on when it looks for an earlier resource_data.cpp.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Fault{"cannot read " + path.string()};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Blank and comment lines are kept in the result, so a caller's index plus one is the real line
// number used in messages. One trailing '\r' is dropped per line, so CRLF sources read the same as
// LF ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Only spaces and tabs are trimmed; a line of only blanks gives an empty string.
std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The whole text must be a decimal number from 1 to 65535. "0", "70000", "12a" and "" all end in
// "bad id", because the conversion exceptions of stoul are folded into the same message.
unsigned ParseId(const std::string& text, const std::string& where, int line) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 10);
        if (used != text.size() || value == 0 || value > 0xFFFF) {
            throw std::invalid_argument(text);
        }
        return static_cast<unsigned>(value);
    } catch (const std::exception&) {
        Fail(where, line, "bad id '" + text + "'");
    }
}

// Declared ahead because ReadNamedStrings uses it before its definition among the picture helpers.
std::vector<std::string> Split(const std::string& text, char separator);

// --- strings
// --------------------------------------------------------------------------------------

std::map<unsigned, std::u32string> ReadStrings(const std::filesystem::path& path) {
    // An ordered map, so kStrings is later written sorted by id.
    std::map<unsigned, std::u32string> strings;
    const std::string where = path.filename().string();
    int number = 0;
    for (const std::string& raw : Lines(ReadFile(path))) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The id runs up to the first space or tab; everything after it, trimmed, must be one
        // quoted text.
        const auto space = line.find_first_of(" \t");
        if (space == std::string::npos) {
            Fail(where, number, "a string line is '<id> \"<text>\"'");
        }
        const unsigned id = ParseId(line.substr(0, space), where, number);
        const std::string rest = Trim(line.substr(space));
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
            Fail(where, number, "the text must be in double quotes");
        }
        std::string utf8;
        for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
            if (rest[i] == '\\') {
                if (i + 2 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\')) {
                    Fail(where, number, "unknown escape");
                }
                ++i;
            } else if (rest[i] == '"') {
                Fail(where, number, "a quote inside the text needs a backslash");
            }
            utf8.push_back(rest[i]);
        }
        // Ids must be unique within strings.txt.
        if (strings.count(id) != 0) {
            Fail(where, number, "string " + std::to_string(id) + " is there twice");
        }
        // The collected bytes are taken as UTF-8 and kept as UTF-32, the form WideLiteral writes
        // out.
        strings[id] = QString::fromUtf8(utf8.c_str()).toStdU32String();
    }
    return strings;
}

// The strings that the installed configuration files name: "<id>\t<text>\t<where used>" a
// line, '#' for comments. The installer's list is the one place these texts are written.
void ReadNamedStrings(const std::filesystem::path& path,
                      std::map<unsigned, std::u32string>* strings) {
    // Strings found here are added to the map that strings.txt filled, so ids are checked against
    // that file and against earlier named-strings files.
    const std::string where = path.filename().string();
    int number = 0;
    for (const std::string& line : Lines(ReadFile(path))) {
        ++number;
        if (Trim(line).empty() || Trim(line)[0] == '#') {
            continue;
        }
        // Fields are split on tabs. Only the id and the text are read, so the "where used" field
        // may be missing. The text is checked for emptiness after trimming but stored untrimmed.
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() < 2 || Trim(fields[1]).empty()) {
            Fail(where, number, "a line is '<id> <tab> <text> <tab> <where used>'");
        }
        const unsigned id = ParseId(Trim(fields[0]), where, number);
        // A named string may not reuse an id that strings.txt or an earlier named-strings file
        // already holds.
        if (strings->count(id) != 0) {
            Fail(where, number, "string " + std::to_string(id) + " is in strings.txt already");
        }
        (*strings)[id] = QString::fromUtf8(fields[1].c_str()).toStdU32String();
    }
}

// --- pictures
// -------------------------------------------------------------------------------------

struct Layer {
    // Path of the SVG file, relative to the resources folder.
    std::string file;
    // Placeholder values, keyed by the name inside ${...}; a repeated name keeps its last value.
    std::map<std::string, std::string> values;
    // Pixels, at the picture's first size, by which the drawing rectangle shrinks on every side.
    int inset = 0;
    // Drawing rectangle in pixels at the picture's first size; the whole image when absent.
    std::optional<QRect> at;
};

// One line of pictures.txt after parsing.
struct Picture {
    bool icon = false;
    unsigned id = 0;
    // A bitmap has exactly one size. An icon has one or more square sizes in the order written,
    // and the first is the base that @at and @inset are measured in.
    std::vector<QSize> sizes;
    bool key = false;
    std::optional<QColor> matte;
    std::vector<Layer> layers;
    // Source line, kept so that render faults can be reported against pictures.txt.
    int line = 0;
};

// Built on getline, so empty middle parts are kept but a trailing separator adds none. "a,,b"
// gives a, "", b; "a," gives only a; "" gives nothing.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// Splits on any whitespace, dropping empty words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Accepts a signed decimal int that uses the whole text. Overflow (out_of_range) and junk both end
// in "bad number".
int Number(const std::string& text, const std::string& where, int line) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size()) {
            throw std::invalid_argument(text);
        }
        return value;
    } catch (const std::exception&) {
        Fail(where, line, "bad number '" + text + "'");
    }
}

// QColor accepts names and short forms too, so the length and '#' checks narrow the input to
// exactly #rrggbb; "red" and "#fff" are rejected.
QColor Colour(const std::string& text, const std::string& where, int line) {
    const QColor colour(QString::fromStdString(text));
    if (!colour.isValid() || text.size() != 7 || text[0] != '#') {
        Fail(where, line, "bad colour '" + text + "' (#rrggbb)");
    }
    return colour;
}

// The file name is everything before the first '{'. A layer without braces is just a file with no
// values, inset or placement.
Layer ParseLayer(const std::string& text, const std::string& where, int line) {
    Layer layer;
    const auto brace = text.find('{');
    layer.file = text.substr(0, brace);
    if (brace == std::string::npos) {
        return layer;
    }
    // A '{' requires the text to end in '}'; "x{}" is accepted and yields no values.
    if (text.back() != '}') {
        Fail(where, line, "a layer's values end with '}'");
    }
    // The inner text is split on commas, and empty items are skipped, so a trailing comma is
    // harmless.
    for (const std::string& item : Split(text.substr(brace + 1, text.size() - brace - 2), ',')) {
        if (item.empty()) {
            continue;
        }
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            Fail(where, line, "a layer value is name=value: '" + item + "'");
        }
        // The name ends at the first '=', so a value may itself contain '='.
        const std::string name = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        // @inset and @at are reserved; any other name becomes a placeholder value for the SVG.
        if (name == "@inset") {
            layer.inset = Number(value, where, line);
        } else if (name == "@at") {
            // x;y;w;h, since commas part the values.
            const std::vector<std::string> box = Split(value, ';');
            if (box.size() != 4) {
                Fail(where, line, "@at is x;y;width;height");
            }
            layer.at = QRect(Number(box[0], where, line), Number(box[1], where, line),
                             Number(box[2], where, line), Number(box[3], where, line));
        } else {
            layer.values[name] = value;
        }
    }
    return layer;
}

// Checks each picture line fully (kind, id, size, options and layers) before storing it, so the
// first bad field stops the build at its line.
std::vector<Picture> ReadPictures(const std::filesystem::path& path) {
    std::vector<Picture> pictures;
    const std::string where = path.filename().string();
    // Keyed by kind and id together, so a bitmap and an icon may share an id, but two of one kind
    // may not.
    std::map<std::pair<bool, unsigned>, int> seen;
    int number = 0;
    for (const std::string& raw : Lines(ReadFile(path))) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The head and the layers are parted by " : " with a space on each side, so a colon inside
        // a word does not split the line.
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) {
            Fail(where, number, "a picture line is '<kind> <id> <size> [options] : <layers>'");
        }
        const std::vector<std::string> head = Words(line.substr(0, colon));
        const std::vector<std::string> layers = Words(line.substr(colon + 3));
        if (head.size() < 3 || layers.empty()) {
            Fail(where, number, "a picture needs a kind, an id, a size and layers");
        }
        Picture picture;
        picture.line = number;
        if (head[0] != "bitmap" && head[0] != "icon") {
            Fail(where, number, "unknown kind '" + head[0] + "'");
        }
        picture.icon = head[0] == "icon";
        picture.id = ParseId(head[1], where, number);
        if (picture.icon) {
            // Icon sizes are a comma list of square sides from 8 to 256; e.g. "32,16" gives 32x32
            // then 16x16, with 32 as the base.
            for (const std::string& size : Split(head[2], ',')) {
                const int side = Number(size, where, number);
                if (side < 8 || side > 256) {
                    Fail(where, number, "an icon size is from 8 to 256");
                }
                picture.sizes.emplace_back(side, side);
            }
        } else {
            // A bitmap size is one "<width>x<height>", e.g. "164x314", each side from 1 to 2048.
            const std::vector<std::string> wh = Split(head[2], 'x');
            if (wh.size() != 2) {
                Fail(where, number, "a bitmap size is <width>x<height>");
            }
            const int width = Number(wh[0], where, number);
            const int height = Number(wh[1], where, number);
            if (width < 1 || height < 1 || width > 2048 || height > 2048) {
                Fail(where, number, "a bitmap is from 1 to 2048 pixels each way");
            }
            picture.sizes.emplace_back(width, height);
        }
        for (std::size_t i = 3; i < head.size(); ++i) {
            if (head[i] == "key") {
                picture.key = true;
            } else if (head[i].rfind("matte=", 0) == 0) {
                picture.matte = Colour(head[i].substr(6), where, number);
            } else {
                Fail(where, number, "unknown option '" + head[i] + "'");
            }
        }
        for (const std::string& layer : layers) {
            picture.layers.push_back(ParseLayer(layer, where, number));
        }
        // The duplicate check comes after the whole line has parsed, so a bad field on a repeated
        // line is reported first.
        const auto key = std::make_pair(picture.icon, picture.id);
        if (seen.count(key) != 0) {
            Fail(where, number, head[0] + " " + head[1] + " is there twice");
        }
        seen[key] = number;
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Copies the SVG text, replacing each ${name} with its value. With color=#2563a8, fill="${color}"
// becomes fill="#2563a8". Scanning resumes after the closing brace, so inserted values are never
// scanned again. Values that the file never names are ignored; a placeholder without a value is a
// fault that names the SVG file only, and Run adds the pictures.txt line.
std::string Substitute(const std::string& svg, const std::map<std::string, std::string>& values,
                       const std::string& file) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const auto start = svg.find("${", pos);
        if (start == std::string::npos) {
            out.append(svg, pos, std::string::npos);
            return out;
        }
        const auto end = svg.find('}', start);
        if (end == std::string::npos) {
            throw Fault{file + ": a placeholder is not closed"};
        }
        const std::string name = svg.substr(start + 2, end - start - 2);
        auto it = values.find(name);
        if (it == values.end()) {
            throw Fault{file + ": no value for ${" + name + "}"};
        }
        out.append(svg, pos, start - pos);
        out.append(it->second);
        pos = end + 1;
    }
}

// Draws every layer, in order, onto one transparent image of the requested size. Bitmaps, and
// icons with key or matte, are then made opaque.
QImage Render(const Picture& picture, const QSize& size, const std::filesystem::path& root) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Scale from the base size to this size: for an icon "32,16" rendered at 16, sx = sy = 0.5, so
    // @at=28;26;18;18 becomes 14,13,9,9.
    const QSize base = picture.sizes.front();
    const double sx = static_cast<double>(size.width()) / base.width();
    const double sy = static_cast<double>(size.height()) / base.height();
    for (const Layer& layer : picture.layers) {
        // Each SVG is read and filled in again for every size of the picture, and a fault here
        // names the layer's file.
        const std::string svg = Substitute(ReadFile(root / layer.file), layer.values, layer.file);
        QSvgRenderer renderer(QByteArray::fromStdString(svg));
        if (!renderer.isValid()) {
            throw Fault{layer.file + ": not a valid SVG picture"};
        }
        QRectF place(0, 0, size.width(), size.height());
        if (layer.at) {
            place = QRectF(layer.at->x() * sx, layer.at->y() * sy, layer.at->width() * sx,
                           layer.at->height() * sy);
        }
        // The inset is applied after @at and scaled the same way. An inset of 4 with base 32,
        // rendered at 64, shrinks the place by 8 pixels on each side.
        if (layer.inset != 0) {
            place.adjust(layer.inset * sx, layer.inset * sy, -layer.inset * sx, -layer.inset * sy);
        }
        // The renderer stretches the SVG's view box to fill the place.
        renderer.render(&painter, place);
    }
    // The painter must finish before the pixels are converted and rewritten below.
    painter.end();

    const bool bitmap = !picture.icon;
    // Only icons without key or matte keep their transparency.
    if (!picture.key && !picture.matte && !bitmap) {
        return image;
    }
    const QColor matte = picture.matte.value_or(QColor(255, 255, 255));
    // Converted from premultiplied to straight ARGB, so the colour channels can be blended with
    // the matte directly.
    QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb pixel = row[x];
            const int alpha = qAlpha(pixel);
            // With a key, pixels under half coverage become the key colour, and the rest are
            // blended and made opaque.
            if (picture.key && alpha < 128) {
                row[x] = qRgb(255, 0, 255);
                continue;
            }
            // Edges are blended with the colour the picture is drawn on, so no fringe shows.
            const auto mix = [&](int colour, int under) {
                return (colour * alpha + under * (255 - alpha)) / 255;
            };
            QRgb opaque = qRgb(mix(qRed(pixel), matte.red()), mix(qGreen(pixel), matte.green()),
                               mix(qBlue(pixel), matte.blue()));
            // A drawn pixel must never be taken for the key.
            if (picture.key && (opaque & 0x00FFFFFF) == 0x00FF00FF) {
                opaque = qRgb(254, 0, 255);
            }
            row[x] = opaque;
        }
    }
    return flat;
}

// Encodes in memory; these bytes are what the generated arrays embed.
QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// --- output
// ---------------------------------------------------------------------------------------

std::string WideLiteral(const std::u32string& text) {
    std::string out = "L\"";
    for (char32_t c : text) {
        if (c == U'"' || c == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof(buffer), "\\U%08X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out + "\"";
}

// Writes a narrow literal for a dialog template. Each newline becomes \n, closes the literal and
// opens a new one on the next line, and adjacent literals join back into one string. Other bytes
// outside printable ASCII take three-digit octal escapes (0xC3 becomes \303), which cannot absorb
// a digit that follows.
std::string NarrowLiteral(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n\"\n    \"";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\%03o", c);
            out += buffer;
        }
    }
    return out + "\"";
}

// Emits a byte array in decimal, twenty values per line.
void WriteBytes(std::ostream& out, const std::string& name, const QByteArray& bytes) {
    out << "const unsigned char " << name << "[] = {";
    for (int i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) {
            out << "\n   ";
        }
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    out << "\n};\n";
}

// Points into Run's pictures vector, which is const and outlives every Rendered. The images are in
// the same order as picture.sizes.
struct Rendered {
    const Picture* picture;
    std::vector<QImage> images;
};

// How a picture looks where the program draws it: keyed pictures over their matte, without the key.
QImage Preview(const Picture& picture, const QImage& image) {
    if (!picture.key) {
        return image;
    }
    const QColor matte = picture.matte.value_or(QColor(255, 255, 255));
    QImage shown = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            if ((row[x] & 0x00FFFFFF) == 0x00FF00FF) {
                row[x] = matte.rgb();
            }
        }
    }
    return shown;
}

// One sheet with every picture, for review: small ones also three times enlarged, keyed ones as
// they look where they are drawn.
void WriteSheet(const std::vector<Rendered>& all, const std::filesystem::path& file) {
    const int cellWidth = 220;
    const int cellHeight = 170;
    const int columns = 6;
    std::vector<const Rendered*> small;
    std::vector<const Rendered*> large;
    for (const Rendered& r : all) {
        const QImage& last = r.images.back();
        (last.width() <= 64 && last.height() <= 64 ? small : large).push_back(&r);
    }
    // Grid rows are rounded up: seven small pictures take two rows.
    const int rows = (static_cast<int>(small.size()) + columns - 1) / columns;
    int height = rows * cellHeight + 10;
    for (const Rendered* r : large) {
        // Each large picture adds its height plus 26 pixels: the label line, the 18-pixel offset
        // of the image and a gap.
        height += r->images.back().height() + 26;
    }
    QImage sheet(columns * cellWidth, height, QImage::Format_ARGB32);
    sheet.fill(QColor(0xD8, 0xDC, 0xE0));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (std::size_t i = 0; i < small.size(); ++i) {
        const Rendered& r = *small[i];
        const int x = static_cast<int>(i % columns) * cellWidth;
        const int y = static_cast<int>(i / columns) * cellHeight;
        // Every size is drawn left to right, 4 pixels apart, in the order of the sizes.
        int at = x + 6;
        for (const QImage& image : r.images) {
            const QImage shown = Preview(*r.picture, image);
            painter.drawImage(at, y + 6, shown);
            at += image.width() + 4;
        }
        const QImage big = Preview(*r.picture, r.images.back());
        // The enlargement of the last image depends on its width: up to 24 pixels it is shown 4x,
        // up to 48 pixels 2x, otherwise as is. A 32-pixel icon is shown at 64x64.
        const int scale = big.width() <= 24 ? 4 : (big.width() <= 48 ? 2 : 1);
        painter.drawImage(QRect(x + 6, y + 58, big.width() * scale, big.height() * scale), big);
        painter.setPen(Qt::black);
        painter.drawText(
            QRect(x, y + cellHeight - 16, cellWidth, 14), Qt::AlignCenter,
            QString("%1 %2").arg(r.picture->icon ? "icon" : "bitmap").arg(r.picture->id));
    }
    int y = rows * cellHeight + 10;
    for (const Rendered* r : large) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(5, y, 300, 16), Qt::AlignLeft,
                         QString("bitmap %1").arg(r->picture->id));
        painter.drawImage(5, y + 18, Preview(*r->picture, r->images.back()));
        y += r->images.back().height() + 26;
    }
    painter.end();
    sheet.save(QString::fromStdString(file.string()), "PNG");
}

// Reads every source before any output is written, so a fault in strings, dialogs or pictures
// leaves resource_data.cpp untouched. It then renders all pictures, generates the tables, and
// writes the review PNGs and the sheet.
int Run(const std::filesystem::path& root, const std::filesystem::path& out,
        const std::vector<std::filesystem::path>& namedStrings) {
    // strings.txt goes into the map first, so the named-strings files are checked against it.
    std::map<unsigned, std::u32string> strings = ReadStrings(root / "strings.txt");
    for (const std::filesystem::path& file : namedStrings) {
        ReadNamedStrings(file, &strings);
    }

    std::string error;
    const std::string dialogText = ReadFile(root / "dialogs.txt");
    // The result is empty on failure, and error then holds the reason.
    const auto dialogs = platform::ui::SplitDialogTemplates(dialogText, &error);
    if (!dialogs) {
        throw Fault{"dialogs.txt: " + error};
    }

    const std::vector<Picture> pictures = ReadPictures(root / "pictures.txt");
    std::filesystem::create_directories(out / "pictures");
    std::vector<Rendered> rendered;
    for (const Picture& picture : pictures) {
        Rendered r{&picture, {}};
        for (const QSize& size : picture.sizes) {
            try {
                r.images.push_back(Render(picture, size, root));
            } catch (const Fault& fault) {
                Fail("pictures.txt", picture.line, fault.message);
            }
        }
        rendered.push_back(std::move(r));
    }

    std::ostringstream code;
    code << "// Made by pavra-rc from strings.txt, dialogs.txt, pictures.txt and art/. Do not "
            "edit.\n"
            "#include \"resource_data.h\"\n\nnamespace pavra_resource {\nnamespace {\n";
    // Byte arrays are named by kind, id and size index (icon_3_0, icon_3_1, bitmap_12_0) and kept
    // in an anonymous namespace. Each one is also saved for review as bitmap-12.png or
    // icon-3-32.png.
    for (const Rendered& r : rendered) {
        for (std::size_t i = 0; i < r.images.size(); ++i) {
            const std::string name = std::string(r.picture->icon ? "icon" : "bitmap") + "_" +
                                     std::to_string(r.picture->id) + "_" + std::to_string(i);
            WriteBytes(code, name, Png(r.images[i]));
            const QSize size = r.images[i].size();
            const std::string file =
                std::string(r.picture->icon ? "icon-" : "bitmap-") + std::to_string(r.picture->id) +
                (r.picture->icon ? "-" + std::to_string(size.width()) : "") + ".png";
            r.images[i].save(QString::fromStdString((out / "pictures" / file).string()), "PNG");
        }
    }
    // Each icon's Blob table refers to its byte arrays, so it is written after all of them.
    for (const Rendered& r : rendered) {
        if (!r.picture->icon) {
            continue;
        }
        code << "const Blob icon_" << r.picture->id << "[] = {";
        for (std::size_t i = 0; i < r.images.size(); ++i) {
            code << "{icon_" << r.picture->id << "_" << i << ", sizeof(icon_" << r.picture->id
                 << "_" << i << ")}, ";
        }
        code << "};\n";
    }
    code << "}  // namespace\n\n";

    code << "const StringEntry kStrings[] = {\n";
    for (const auto& [id, text] : strings) {
        code << "    {" << id << ", " << WideLiteral(text) << "},\n";
    }
    code << "};\nconst std::size_t kStringCount = " << strings.size() << ";\n\n";

    code << "const BitmapEntry kBitmaps[] = {\n";
    std::size_t bitmaps = 0;
    // Sorted by id across both kinds. Ids are unique within a kind, so each of the two tables
    // below comes out in id order.
    std::vector<const Rendered*> sorted;
    for (const Rendered& r : rendered) {
        sorted.push_back(&r);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Rendered* a, const Rendered* b) { return a->picture->id < b->picture->id; });
    for (const Rendered* r : sorted) {
        if (!r->picture->icon) {
            // A bitmap has one size, so only its _0 array is listed.
            code << "    {" << r->picture->id << ", {bitmap_" << r->picture->id
                 << "_0, sizeof(bitmap_" << r->picture->id << "_0)}},\n";
            ++bitmaps;
        }
    }
    code << "};\nconst std::size_t kBitmapCount = " << bitmaps << ";\n\n";

    code << "const IconEntry kIcons[] = {\n";
    std::size_t icons = 0;
    for (const Rendered* r : sorted) {
        if (r->picture->icon) {
            // An icon entry carries its id, its Blob table and the number of sizes in it.
            code << "    {" << r->picture->id << ", icon_" << r->picture->id << ", "
                 << r->images.size() << "},\n";
            ++icons;
        }
    }
    code << "};\nconst std::size_t kIconCount = " << icons << ";\n\n";

    // Dialog templates are sorted by id, and each text is written with a trailing newline.
    std::vector<platform::ui::TemplateSource> templates = *dialogs;
    std::sort(templates.begin(), templates.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    code << "const DialogEntry kDialogs[] = {\n";
    for (const auto& source : templates) {
        code << "    {" << source.id << ",\n    " << NarrowLiteral(source.text + "\n") << "},\n";
    }
    code << "};\nconst std::size_t kDialogCount = " << templates.size()
         << ";\n\n}  // namespace "
            "pavra_resource\n";

    const std::filesystem::path target = out / "resource_data.cpp";
    const std::string text = code.str();
    // The file is rewritten only when it changes, so that the library is rebuilt only then.
    std::string before;
    // A missing output file leaves before empty, so it is written.
    try {
        before = ReadFile(target);
    } catch (const Fault&) {
    }
    if (before != text) {
        std::ofstream file(target, std::ios::binary);
        file << text;
        if (!file) {
            throw Fault{"cannot write " + target.string()};
        }
    }
    // The review sheet is rewritten on every run, whatever happened to resource_data.cpp.
    WriteSheet(rendered, out / "pictures" / "sheet.png");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path root;
    std::filesystem::path out;
    std::vector<std::filesystem::path> namedStrings;
    // Arguments are read as option/value pairs. Unknown options are skipped with their value, and
    // a last option without a value is ignored. --named-strings may repeat; its files are read in
    // the order given.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--root") {
            root = argv[i + 1];
        } else if (option == "--out") {
            out = argv[i + 1];
        } else if (option == "--named-strings") {
            namedStrings.emplace_back(argv[i + 1]);
        }
    }
    if (root.empty() || out.empty()) {
        std::fprintf(stderr,
                     "usage: pavra-rc --root <resources folder> --out <folder> "
                     "[--named-strings <file>]...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    (void)platform::UsePrivateRuntimeFolder();
    // Qt is given only the program name, so it never sees the tool's own options. A
    // QGuiApplication is made because rendering uses QPainter, QSvgRenderer and fonts.
    int fakeArgc = 1;
    QGuiApplication app(fakeArgc, argv);
    try {
        // Only Fault is caught and turned into exit code 1.
        return Run(root, out, namedStrings);
    } catch (const Fault& fault) {
        std::fprintf(stderr, "pavra-rc: %s\n", fault.message.c_str());
        return 1;
    }
}
