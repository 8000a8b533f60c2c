// The client scheme record and the wire record of the scheme requests.

#include <cstring>
#include <cwchar>

#include "AnsiText.h"
#include "PavraScheme.h"
#include "PavraUtils.h"

namespace {

// The description goes out as at most 254 bytes and its NUL, although its field is larger.
const int DESC_SENT_BYTES = 255;
// Texts come back as at most 255 characters and the NUL.
const int TEXT_TAKEN_CHARS = 256;

// A text field up to its first NUL (or its end, for a field without one), as wide text.
template <std::size_t N>
std::wstring FieldText(const char (&field)[N]) {
    wchar_t szText[TEXT_TAKEN_CHARS];
    StoreWideText(field, strnlen(field, N), szText, TEXT_TAKEN_CHARS, nullptr);
    return szText;
}

}  // namespace

int CSchemeEx::ToSchemeData(const PWRSCHEMEREC& src, PM_Power_Scheme_Data_ALL& dst) {
    std::memset(&dst, 0, sizeof(dst));
    int nResult = 1;
    if (!src.name.empty()) {
        // A name whose ANSI form is longer than 31 bytes is cut within its field, at a character.
        if (WidetoMultiString(src.name.c_str(), dst.name, sizeof(dst.name)) != 0)
            nResult = 0;
        if (WidetoMultiString(src.desc.c_str(), dst.desc, DESC_SENT_BYTES) != 0)
            nResult = 0;
    }
    dst.id = src.id;
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        dst.AC[i] = src.AC[i];
        dst.DC[i] = src.DC[i];
    }
    dst.IfDefault = src.IfDefault;
    dst.IconNum = src.IconNum;
    dst.IfShow = src.IfShow;
    return nResult;
}

int CSchemeEx::FromSchemeData(const PM_Power_Scheme_Data_ALL& src, PWRSCHEMEREC& dst) {
    dst.name = FieldText(src.name);
    dst.desc = FieldText(src.desc);
    dst.id = src.id;
    for (int i = 0; i < PM_ITEM_COUNT; ++i) {
        dst.AC[i] = src.AC[i];
        dst.DC[i] = src.DC[i];
    }
    dst.IfDefault = src.IfDefault;
    dst.IconNum = src.IconNum;
    dst.IfShow = src.IfShow;
    return 1;
}
