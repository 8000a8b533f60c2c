#include "platform/format.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/codepage.h"

namespace platform {

namespace {

enum class Length { None, Short, Char, Long, LongLong, Size, LongDouble };

void Widen(std::wstring& out, const char* text) {
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
}

void PutPadded(std::wstring& out, std::wstring_view text, int width, bool left) {
    int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
    if (!left)
        out.append(static_cast<std::size_t>(pad), L' ');
    out.append(text);
    if (left)
        out.append(static_cast<std::size_t>(pad), L' ');
}

}  // namespace

std::wstring VFormatToString(const wchar_t* format, va_list args) {
    std::wstring out;
    if (!format)
        return out;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::wcschr(L"-+ #0", *p))
            flags.push_back(static_cast<char>(*p++));
        int width = -1;
        if (*p == L'*') {
            width = va_arg(args, int);
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            width = 0;
            while (*p >= L'0' && *p <= L'9')
                width = width * 10 + (*p++ - L'0');
        }
        int precision = -1;
        if (*p == L'.') {
            ++p;
            precision = 0;
            if (*p == L'*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9')
                    precision = precision * 10 + (*p++ - L'0');
            }
        }
        Length length = Length::None;
        if (*p == L'h') {
            ++p;
            length = Length::Short;
            if (*p == L'h') {
                ++p;
                length = Length::Char;
            }
        } else if (*p == L'l') {
            ++p;
            length = Length::Long;
            if (*p == L'l') {
                ++p;
                length = Length::LongLong;
            }
        } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
            p += 3;
            length = Length::LongLong;
        } else if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
            length = Length::Long;
        } else if (*p == L'I' || *p == L'z' || *p == L'j' || *p == L't') {
            ++p;
            length = Length::Size;
        } else if (*p == L'L') {
            ++p;
            length = Length::LongDouble;
        }
        wchar_t conv = *p;
        if (!conv) {
            out.append(start);
            break;
        }
        ++p;
        bool left = flags.find('-') != std::string::npos;
        std::string conversion = "%" + flags;
        if (width >= 0)
            conversion += std::to_string(width);
        if (precision >= 0)
            conversion += "." + std::to_string(precision);
        char number[512];
        switch (conv) {
            case L'd':
            case L'i': {
                long long v;
                if (length == Length::LongLong) {
                    v = va_arg(args, long long);
                } else if (length == Length::Size) {
                    v = static_cast<long long>(va_arg(args, std::ptrdiff_t));
                } else {
                    // Windows' long is 32 bits, so %ld reads an int here.
                    v = va_arg(args, int);
                    if (length == Length::Short)
                        v = static_cast<short>(v);
                    if (length == Length::Char)
                        v = static_cast<signed char>(v);
                }
                std::snprintf(number, sizeof number, (conversion + "lld").c_str(), v);
                Widen(out, number);
                break;
            }
            case L'u':
            case L'x':
            case L'X':
            case L'o': {
                unsigned long long v;
                if (length == Length::LongLong) {
                    v = va_arg(args, unsigned long long);
                } else if (length == Length::Size) {
                    v = va_arg(args, std::size_t);
                } else {
                    v = va_arg(args, unsigned int);
                    if (length == Length::Short)
                        v = static_cast<unsigned short>(v);
                    if (length == Length::Char)
                        v = static_cast<unsigned char>(v);
                }
                char c = static_cast<char>(conv);
                std::snprintf(number, sizeof number, (conversion + "ll" + c).c_str(), v);
                Widen(out, number);
                break;
            }
            case L'p': {
                void* v = va_arg(args, void*);
                std::snprintf(number, sizeof number, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v)));
                PutPadded(out, std::wstring(number, number + std::strlen(number)), width, left);
                break;
            }
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A': {
                double v = length == Length::LongDouble
                               ? static_cast<double>(va_arg(args, long double))
                               : va_arg(args, double);
                char c = static_cast<char>(conv);
                std::snprintf(number, sizeof number, (conversion + c).c_str(), v);
                Widen(out, number);
                break;
            }
            case L'c':
            case L'C': {
                bool narrow = (conv == L'C') != (length == Length::Short);
                wchar_t ch;
                if (narrow) {
                    char n = static_cast<char>(va_arg(args, int));
                    std::wstring w = AnsiToWide(std::string_view(&n, 1));
                    ch = w.empty() ? L'?' : w[0];
                } else {
                    ch = static_cast<wchar_t>(va_arg(args, wint_t));
                }
                PutPadded(out, std::wstring_view(&ch, 1), width, left);
                break;
            }
            case L's':
            case L'S': {
                // In a wide format "%s" is a wide string; "%S" and "%hs" are narrow ones, "%ls"
                // wide.
                bool narrow = length == Length::Short || (conv == L'S' && length != Length::Long);
                std::wstring text;
                if (narrow) {
                    const char* s = va_arg(args, const char*);
                    if (!s)
                        s = "(null)";
                    std::size_t n = precision >= 0 ? strnlen(s, static_cast<std::size_t>(precision))
                                                   : std::strlen(s);
                    text = AnsiToWide(std::string_view(s, n));
                } else {
                    const wchar_t* s = va_arg(args, const wchar_t*);
                    if (!s)
                        s = L"(null)";
                    std::size_t n = std::wcslen(s);
                    if (precision >= 0 && static_cast<std::size_t>(precision) < n) {
                        n = static_cast<std::size_t>(precision);
                    }
                    text.assign(s, n);
                }
                PutPadded(out, text, width, left);
                break;
            }
            case L'n':
                // Writing through a format argument is never allowed; the argument is skipped.
                (void)va_arg(args, void*);
                break;
            default:
                out.append(start, p);
                break;
        }
    }
    return out;
}

std::wstring FormatToString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = VFormatToString(format, args);
    va_end(args);
    return text;
}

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

int swprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormatW(buffer, count, format, args);
    va_end(args);
    return n;
}

}  // namespace platform
