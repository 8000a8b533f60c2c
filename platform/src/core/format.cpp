/*
 * Formats wide-character printf-style text with Windows conventions. VFormatToString walks the
 * format and copies plain text. At each '%', ParseConversion fills a Conversion with flags, width,
 * precision, length and type, and Emit picks an emitter by type. Numbers and floats are rebuilt as
 * a narrow snprintf format from the parsed parts and then widened; characters, strings and
 * pointers are padded here. One va_list copy is passed by address, so every step consumes
 * arguments in format order. FormatToString, FormatW and swprintf are variadic front ends, and the
 * buffer versions truncate.
 */
#include "platform/format.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/codepage.h"

namespace platform {

namespace {

// Which argument size a modifier asks for; Size stands for "I", "z", "j" and "t", read as a
// pointer-sized ptrdiff_t or size_t.
enum class Length { None, Short, Char, Long, LongLong, Size, LongDouble };

// One conversion of a format: "%-08.3lld" and its parts. Width and precision taken from the
// arguments ("*") are filled in by the parser.
struct Conversion {
    // Flag characters in the order written, kept narrow so Printf can paste them into a snprintf
    // format; a negative "*" width adds '-' here.
    std::string flags;
    // -1 means none was given, and Printf then leaves the part out.
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    wchar_t conversion = 0;

    bool Left() const { return flags.find('-') != std::string::npos; }
    // The conversion for snprintf without its length and type: "%-08.3".
    std::string Printf() const {
        std::string text = "%" + flags;
        if (width >= 0)
            text += std::to_string(width);
        if (precision >= 0)
            text += "." + std::to_string(precision);
        return text;
    }
};

// Leaves p on the first non-digit; with no digits it returns 0, so "%.d" gets precision 0.
int ParseNumber(const wchar_t*& p) {
    int value = 0;
    while (*p >= L'0' && *p <= L'9')
        value = value * 10 + (*p++ - L'0');
    return value;
}

// Peeks ahead for two-letter modifiers: "hh" gives Char and "ll" gives LongLong. "I64" and "I32"
// are tested before the bare "I", which would otherwise become Size and leave "64" to be read as
// the type.
Length ParseLength(const wchar_t*& p) {
    if (*p == L'h') {
        ++p;
        if (*p != L'h')
            return Length::Short;
        ++p;
        return Length::Char;
    }
    if (*p == L'l') {
        ++p;
        if (*p != L'l')
            return Length::Long;
        ++p;
        return Length::LongLong;
    }
    if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
        p += 3;
        return Length::LongLong;
    }
    if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
        p += 3;
        return Length::Long;
    }
    if (*p == L'I' || *p == L'z' || *p == L'j' || *p == L't') {
        ++p;
        return Length::Size;
    }
    if (*p == L'L') {
        ++p;
        return Length::LongDouble;
    }
    return Length::None;
}

// Parses the conversion after its "%" and moves p past it; false when the format ends first.
bool ParseConversion(const wchar_t*& p, va_list* args, Conversion* conv) {
    // Parsing follows printf's order: flags, width, precision, length, type. For example
    // "-08.3lld" gives flags "-0", width 8, precision 3, LongLong and 'd', since a '0' right after
    // the flags counts as a flag.
    while (*p && std::wcschr(L"-+ #0", *p))
        conv->flags.push_back(static_cast<char>(*p++));
    // A "*" width takes its int argument at once, before the value it applies to. A negative one
    // means left-justify, so -5 becomes flag '-' with width 5.
    if (*p == L'*') {
        conv->width = va_arg(*args, int);
        if (conv->width < 0) {
            conv->flags.push_back('-');
            conv->width = -conv->width;
        }
        ++p;
    } else if (*p >= L'0' && *p <= L'9') {
        conv->width = ParseNumber(p);
    }
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            // A negative "*" precision is stored as it is; Printf omits any precision below 0, so
            // it acts as none.
            conv->precision = va_arg(*args, int);
            ++p;
        } else {
            conv->precision = ParseNumber(p);
        }
    }
    conv->length = ParseLength(p);
    // The type character is not checked here; Emit decides whether it is known. Reaching the
    // string's terminator instead gives 0 and fails.
    conv->conversion = *p;
    if (!conv->conversion)
        return false;
    ++p;
    return true;
}

// Each byte becomes one wchar_t through unsigned char, without the code-page conversion that
// EmitChar and EmitString use.
void Widen(std::wstring& out, const char* text) {
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
}

// Pads with spaces only, on the side chosen by left; text at least width long is not cut.
void PutPadded(std::wstring& out, std::wstring_view text, int width, bool left) {
    int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
    if (!left)
        out.append(static_cast<std::size_t>(pad), L' ');
    out.append(text);
    if (left)
        out.append(static_cast<std::size_t>(pad), L' ');
}

// %d %i
void EmitSigned(std::wstring& out, const Conversion& conv, va_list* args) {
    long long v;
    if (conv.length == Length::LongLong) {
        v = va_arg(*args, long long);
    } else if (conv.length == Length::Size) {
        v = static_cast<long long>(va_arg(*args, std::ptrdiff_t));
    } else {
        // Windows' long is 32 bits, so %ld reads an int here.
        v = va_arg(*args, int);
        // The int read above is narrowed for "h" and "hh": 70000 under %hd prints 4464, and 200
        // under %hhd prints -56.
        if (conv.length == Length::Short)
            v = static_cast<short>(v);
        if (conv.length == Length::Char)
            v = static_cast<signed char>(v);
    }
    char number[512];
    // Every signed value is printed as long long, so "lld" follows the rebuilt prefix, e.g.
    // "%-08.3lld"; snprintf cuts output longer than 511 characters.
    std::snprintf(number, sizeof number, (conv.Printf() + "lld").c_str(), v);
    Widen(out, number);
}

// %u %x %X %o
void EmitUnsigned(std::wstring& out, const Conversion& conv, va_list* args) {
    unsigned long long v;
    if (conv.length == Length::LongLong) {
        v = va_arg(*args, unsigned long long);
    } else if (conv.length == Length::Size) {
        v = va_arg(*args, std::size_t);
    } else {
        v = va_arg(*args, unsigned int);
        if (conv.length == Length::Short)
            v = static_cast<unsigned short>(v);
        if (conv.length == Length::Char)
            v = static_cast<unsigned char>(v);
    }
    char number[512];
    const char type = static_cast<char>(conv.conversion);
    // The original letter (u, x, X or o) stays after "ll", so "%#x" becomes "%#llx".
    std::snprintf(number, sizeof number, (conv.Printf() + "ll" + type).c_str(), v);
    Widen(out, number);
}

// %p: all the pointer's hexadecimal digits, as Windows prints it.
void EmitPointer(std::wstring& out, const Conversion& conv, va_list* args) {
    void* v = va_arg(*args, void*);
    char number[64];
    // Always pads with zeros to twice the pointer size, which is 16 digits on a 64-bit build, so
    // 0x1234 prints as 0000000000001234. Only width and '-' are applied afterwards.
    std::snprintf(number, sizeof number, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v)));
    PutPadded(out, std::wstring(number, number + std::strlen(number)), conv.width, conv.Left());
}

// %f %F %e %E %g %G %a %A
void EmitFloat(std::wstring& out, const Conversion& conv, va_list* args) {
    // A long double is narrowed to double because the rebuilt format carries no 'L'.
    double v = conv.length == Length::LongDouble ? static_cast<double>(va_arg(*args, long double))
                                                 : va_arg(*args, double);
    char number[512];
    const char type = static_cast<char>(conv.conversion);
    std::snprintf(number, sizeof number, (conv.Printf() + type).c_str(), v);
    Widen(out, number);
}

// %c %C: in a wide format "%c" is a wide character, "%C" and "%hc" a narrow one.
void EmitChar(std::wstring& out, const Conversion& conv, va_list* args) {
    // The inequality toggles the default: %c is wide, %hc narrow, %C narrow and %hC wide. A narrow
    // byte goes through the ANSI code page, and one that converts to nothing prints '?'.
    bool narrow = (conv.conversion == L'C') != (conv.length == Length::Short);
    wchar_t ch;
    if (narrow) {
        char n = static_cast<char>(va_arg(*args, int));
        std::wstring w = AnsiToWide(std::string_view(&n, 1));
        ch = w.empty() ? L'?' : w[0];
    } else {
        ch = static_cast<wchar_t>(va_arg(*args, wint_t));
    }
    PutPadded(out, std::wstring_view(&ch, 1), conv.width, conv.Left());
}

// %s %S: in a wide format "%s" is a wide string; "%S" and "%hs" are narrow ones, "%ls" wide.
void EmitString(std::wstring& out, const Conversion& conv, va_list* args) {
    // %s is wide, %hs narrow, %S narrow, and %lS and %ls wide.
    bool narrow =
        conv.length == Length::Short || (conv.conversion == L'S' && conv.length != Length::Long);
    std::wstring text;
    if (narrow) {
        const char* s = va_arg(*args, const char*);
        if (!s)
            s = "(null)";
        // For narrow strings precision limits the bytes read before conversion, so strnlen stops
        // there even without a terminator. The wide branch measures to the terminator and then
        // trims.
        std::size_t n = conv.precision >= 0 ? strnlen(s, static_cast<std::size_t>(conv.precision))
                                            : std::strlen(s);
        text = AnsiToWide(std::string_view(s, n));
    } else {
        const wchar_t* s = va_arg(*args, const wchar_t*);
        if (!s)
            s = L"(null)";
        std::size_t n = std::wcslen(s);
        if (conv.precision >= 0 && static_cast<std::size_t>(conv.precision) < n)
            n = static_cast<std::size_t>(conv.precision);
        text.assign(s, n);
    }
    PutPadded(out, text, conv.width, conv.Left());
}

// Emits one conversion; false for a conversion this formatter does not know.
bool Emit(std::wstring& out, const Conversion& conv, va_list* args) {
    switch (conv.conversion) {
        case L'd':
        case L'i':
            EmitSigned(out, conv, args);
            return true;
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            EmitUnsigned(out, conv, args);
            return true;
        case L'p':
            EmitPointer(out, conv, args);
            return true;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            EmitFloat(out, conv, args);
            return true;
        case L'c':
        case L'C':
            EmitChar(out, conv, args);
            return true;
        case L's':
        case L'S':
            EmitString(out, conv, args);
            return true;
        case L'n':
            // Writing through a format argument is never allowed; the argument is skipped.
            static_cast<void>(va_arg(*args, void*));
            return true;
        // The caller then copies the conversion's text as it stands.
        default:
            return false;
    }
}

}  // namespace

std::wstring VFormatToString(const wchar_t* format, va_list args) {
    std::wstring out;
    // A null format yields an empty string and consumes no arguments.
    if (!format)
        return out;
    // A copy of its own, which the parser and the emitters share by address.
    va_list rest;
    va_copy(rest, args);
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        // start is kept so an unknown or unfinished conversion can be copied literally; "%%" emits
        // a single '%'.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        Conversion conv;
        if (!ParseConversion(p, &rest, &conv)) {
            // The format ended inside a conversion, so the rest from '%' is copied and the loop
            // stops: "50%" yields "50%". Any "*" arguments it read stay consumed.
            out.append(start);
            break;
        }
        // An unknown conversion is copied as it stands.
        if (!Emit(out, conv, &rest))
            out.append(start, p);
    }
    va_end(rest);
    return out;
}

std::wstring FormatToString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = VFormatToString(format, args);
    va_end(args);
    return text;
}

// When the text does not fit, including when it is exactly capacity long, it writes capacity-1
// characters plus a terminator and returns -1. With capacity 4, "abcd" gives "abc". A null buffer
// or zero capacity writes nothing.
int VFormatW(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list args) {
    if (!buffer || capacity == 0)
        return -1;
    std::wstring text = VFormatToString(format, args);
    if (text.size() < capacity) {
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
    std::wmemcpy(buffer, text.c_str(), capacity - 1);
    buffer[capacity - 1] = L'\0';
    return -1;
}

int FormatW(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormatW(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// Same as FormatW, with count as the capacity in wchar_t, terminator included.
int swprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormatW(buffer, count, format, args);
    va_end(args);
    return n;
}

}  // namespace platform
