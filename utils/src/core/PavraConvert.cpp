// The conversions of every text the tray application sends to the service or takes from it.

#include <cstring>
#include <cwchar>

#include "AnsiText.h"
#include "PavraUtils.h"
#include "platform/codepage.h"

namespace {

// Texts of this many characters or more are never converted.
const std::size_t MAX_CONVERTED_LEN = 255;

}  // namespace

int WidetoMultiStringFitting(const wchar_t* szSrc, char* szDst, int nCapacity, bool* pbCut) {
    if (szSrc == nullptr || szDst == nullptr || nCapacity <= 0)
        return -1;
    std::size_t cchSrc = wcslen(szSrc);
    if (cchSrc >= MAX_CONVERTED_LEN) {
        WriteDebugLog(L"the src string is too long.");
        return -1;
    }
    StoreAnsiText(szSrc, cchSrc, szDst, nCapacity, pbCut);
    return 0;
}

int WidetoMultiString(const wchar_t* szSrc, char* szDst, int nCapacity) {
    return WidetoMultiStringFitting(szSrc, szDst, nCapacity, nullptr);
}

int MultitoWideString(const char* szSrc, wchar_t* szDst, int nCapacity) {
    if (szSrc == nullptr || szDst == nullptr || nCapacity <= 0)
        return -1;
    std::size_t cbSrc = strlen(szSrc);
    if (cbSrc >= MAX_CONVERTED_LEN) {
        WriteDebugLog(L"the src string is too long.");
        return -1;
    }
    WriteDebugLog(L"MultitoWideString: deslen=%d, srclen=%d", nCapacity, static_cast<int>(cbSrc));
    // The characters needed with the NUL, as the conversion reports them.
    int cchNeeded = platform::MultiByteToWideChar(platform::CP_ACP, 0, szSrc, -1, nullptr, 0);
    WriteDebugLog(L"MultitoWideString: need desination len=%d", cchNeeded);
    StoreWideText(szSrc, cbSrc, szDst, nCapacity, nullptr);
    return 0;
}
