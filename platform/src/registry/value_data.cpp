#include "value_data.h"

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::detail {

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> EncodeValueData(DWORD type, const BYTE* data, DWORD size) {
    if (size == 0 || !data)
        return {};
    if (!IsStringType(type))
        return std::vector<BYTE>(data, data + size);
    std::wstring text((size + 1) / 2, L'\0');
    // The caller's pointer is a byte pointer to wchar_t text; copying avoids relying on alignment.
    std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    std::u16string units = ToUtf16(text);
    std::vector<BYTE> out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    // Characters beyond the BMP take two units, so the stored text may be longer than size; an odd
    // size keeps its odd byte count.
    if (size % 2 == 1 && !out.empty())
        out.pop_back();
    return out;
}

DWORD CopyValueData(DWORD type, const std::vector<BYTE>& stored, BYTE* data, DWORD* size) {
    DWORD needed = static_cast<DWORD>(stored.size());
    DWORD capacity = *size;
    *size = needed;
    if (!data)
        return ERROR_SUCCESS;
    if (capacity < needed)
        return ERROR_MORE_DATA;
    if (!IsStringType(type)) {
        if (needed > 0)
            std::memcpy(data, stored.data(), needed);
        return ERROR_SUCCESS;
    }
    std::u16string units((needed + 1) / 2, u'\0');
    for (DWORD i = 0; i < needed; ++i) {
        units[i / 2] = static_cast<char16_t>(units[i / 2] | (stored[i] << (8 * (i % 2))));
    }
    std::wstring text = FromUtf16(units);
    std::size_t room = capacity / 2;
    std::size_t count = std::min(text.size(), room);
    if (count > 0)
        std::memcpy(data, text.data(), count * sizeof(wchar_t));
    if (count < room && (count == 0 || text[count - 1] != L'\0')) {
        const wchar_t nul = L'\0';
        std::memcpy(data + count * sizeof(wchar_t), &nul, sizeof(wchar_t));
    }
    return ERROR_SUCCESS;
}

}  // namespace platform::detail
