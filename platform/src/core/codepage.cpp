// Placeholder conversions (ISO 8859-1) until the iconv-based code pages land.
#include "platform/codepage.h"

namespace platform {

UINT GetACP() { return 1252; }

std::wstring AnsiToWide(std::string_view text) {
    std::wstring out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

std::string WideToAnsi(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 256 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace platform
