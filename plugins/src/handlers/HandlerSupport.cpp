/*
 * Helpers shared by the request handlers: converting fixed-size narrow text fields to and from
 * wide text through the ANSI code page, and checking and filling a request's parameter and result
 * buffers. Handlers first check with RequestParams, ResultFits or WantedResultFits, then read with
 * ParamInt and write with WriteResult, WriteIntResult or WriteWantedInt. The writers do not check
 * the buffer again, so that check must come first.
 */
#include "HandlerSupport.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"

void NarrowFieldToWide(const char* pField, std::size_t nMaxBytes, wchar_t* szOut,
                       std::size_t nOutChars) {
    // With no room at all, nothing is stored, not even a terminator.
    if (nOutChars == 0)
        return;
    szOut[0] = L'\0';
    if (pField == nullptr)
        return;
    // strnlen stops at nMaxBytes, so a field with no NUL is read only up to its declared size.
    int cbText = static_cast<int>(strnlen(pField, nMaxBytes));
    if (cbText == 0)
        return;
    // The first call, given a null destination, only measures how many wide characters the text
    // needs.
    int cchNeeded = platform::MultiByteToWideChar(platform::CP_ACP, 0, pField, cbText, nullptr, 0);
    if (cchNeeded <= 0)
        return;
    std::wstring sWide(static_cast<std::size_t>(cchNeeded), L'\0');
    int cchDone =
        platform::MultiByteToWideChar(platform::CP_ACP, 0, pField, cbText, sWide.data(), cchNeeded);
    // A failed second conversion leaves an empty string rather than partial text.
    std::size_t nChars = cchDone > 0 ? static_cast<std::size_t>(cchDone) : 0;
    // For example, 300 converted characters into a 256-character buffer keep 255 characters and
    // the terminating NUL.
    if (nChars > nOutChars - 1)
        nChars = nOutChars - 1;
    std::wmemcpy(szOut, sWide.data(), nChars);
    szOut[nChars] = L'\0';
}

int WideToNarrowField(const wchar_t* szText, char* pField, std::size_t nFieldBytes) {
    if (nFieldBytes == 0)
        return 0;
    // Zeroing the whole field first leaves no stale bytes after the text.
    std::memset(pField, 0, nFieldBytes);
    // The length of -1 makes the measured size include the NUL. It is returned even when the
    // stored text was cut short.
    int cbNeeded = platform::WideCharToMultiByte(platform::CP_ACP, 0, szText, -1, nullptr, 0,
                                                 nullptr, nullptr);
    // Character by character, so that the text is cut between characters: a conversion into too
    // small a destination stores only whole characters and fails.
    std::size_t nLimit = nFieldBytes - 1;
    std::size_t nUsed = 0;
    // Each pass converts one wide character into the space that remains. A character that does not
    // fit makes the call fail and ends the loop.
    for (const wchar_t* p = szText; *p != L'\0' && nUsed < nLimit; ++p) {
        int cb = platform::WideCharToMultiByte(platform::CP_ACP, 0, p, 1, pField + nUsed,
                                               static_cast<int>(nLimit - nUsed), nullptr, nullptr);
        if (cb <= 0)
            break;
        nUsed += static_cast<std::size_t>(cb);
    }
    // nUsed never exceeds nFieldBytes - 1, so the terminator always lands inside the field.
    pField[nUsed] = '\0';
    return cbNeeded;
}

const void* RequestParams(const MirelRequest* pRequest, std::uint32_t nBytes) {
    // A block shorter than requested is treated the same as no block at all.
    if (pRequest->params == nullptr || pRequest->paramsLen < nBytes)
        return nullptr;
    return pRequest->params;
}

bool ResultFits(const MirelRequest* pRequest, std::uint32_t nBytes) {
    // A missing result pointer, a missing length pointer or a capacity below nBytes each refuse
    // the result.
    return pRequest->result != nullptr && pRequest->resultLen != nullptr &&
           *pRequest->resultLen >= nBytes;
}

bool ResultWanted(const MirelRequest* pRequest) {
    return pRequest->result != nullptr && pRequest->resultLen != nullptr &&
           *pRequest->resultLen > 0;
}

bool WantedResultFits(const MirelRequest* pRequest, std::uint32_t nBytes) {
    // Passes when the caller asked for no result; otherwise the buffer must take nBytes.
    return !ResultWanted(pRequest) || ResultFits(pRequest, nBytes);
}

void WriteWantedInt(MirelRequest* pRequest, int nValue) {
    if (ResultWanted(pRequest))
        WriteIntResult(pRequest, nValue);
}

void WriteResult(MirelRequest* pRequest, const void* pData, std::uint32_t nBytes) {
    // No capacity check here: the caller must already have confirmed with ResultFits or
    // WantedResultFits.
    std::memcpy(pRequest->result, pData, nBytes);
    *pRequest->resultLen = nBytes;
}

void WriteIntResult(MirelRequest* pRequest, int nValue) {
    // Stored as a fixed 32-bit value, so the size on the wire matches INT_RESULT_BYTES whatever
    // the width of int.
    std::int32_t nWire = nValue;
    WriteResult(pRequest, &nWire, sizeof(nWire));
}

int ParamInt(const void* pParams) {
    std::int32_t nValue = 0;
    // Copied with memcpy, so the parameter block need not be aligned for int32_t.
    std::memcpy(&nValue, pParams, sizeof(nValue));
    return nValue;
}
