/*
 * Converts texts between wide characters and the ANSI code page into caller buffers. ToAnsi makes
 * the two usual calls: a size query with no buffer, then the conversion itself. StoreAnsiText
 * converts the whole text once and rebuilds it one character at a time only when that overflows;
 * StoreWideText converts and then cuts by characters. Both always write a NUL and report the
 * stored length and whether anything was left out.
 */
#include "AnsiText.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "platform/codepage.h"

namespace {

// The ANSI form of cchSrc characters; characters the code page lacks become "?".
std::string ToAnsi(const wchar_t* szSrc, int cchSrc) {
    if (cchSrc <= 0)
        return {};
    int cbNeeded = platform::WideCharToMultiByte(platform::CP_ACP, 0, szSrc, cchSrc, nullptr, 0,
                                                 nullptr, nullptr);
    if (cbNeeded <= 0)
        return {};
    std::string sText(static_cast<std::size_t>(cbNeeded), '\0');
    int cbDone = platform::WideCharToMultiByte(platform::CP_ACP, 0, szSrc, cchSrc, sText.data(),
                                               cbNeeded, nullptr, nullptr);
    // A failed second conversion leaves an empty text rather than cbNeeded NUL bytes.
    sText.resize(cbDone > 0 ? static_cast<std::size_t>(cbDone) : 0);
    return sText;
}

}  // namespace

int StoreAnsiText(const wchar_t* szSrc, std::size_t cchSrc, char* szDst, int cbDst, bool* pbCut) {
    // With cbDst 4 there is room for 3 bytes. A text of three double-byte characters (6 bytes)
    // overflows, so the loop keeps the first (2 bytes) and stops at the second (4 > 3). It then
    // answers 2, with the NUL at szDst[2].
    const std::size_t cbRoom = static_cast<std::size_t>(cbDst - 1);
    std::string sText = ToAnsi(szSrc, static_cast<int>(cchSrc));
    bool bCut = false;
    if (sText.size() > cbRoom) {
        // Rebuilt character by character (only for texts that do not fit), so the cut falls
        // between two characters of a multi-byte code page.
        bCut = true;
        std::string sFitting;
        for (std::size_t i = 0; i < cchSrc; ++i) {
            std::string sChar = ToAnsi(szSrc + i, 1);
            if (sFitting.size() + sChar.size() > cbRoom)
                break;
            sFitting += sChar;
        }
        sText.swap(sFitting);
    }
    std::memcpy(szDst, sText.data(), sText.size());
    szDst[sText.size()] = '\0';
    if (pbCut != nullptr)
        *pbCut = bCut;
    return static_cast<int>(sText.size());
}

int StoreWideText(const char* szSrc, std::size_t cbSrc, wchar_t* szDst, int cchDst, bool* pbCut) {
    std::wstring sText;
    int cchNeeded = cbSrc == 0 ? 0
                               : platform::MultiByteToWideChar(platform::CP_ACP, 0, szSrc,
                                                               static_cast<int>(cbSrc), nullptr, 0);
    if (cchNeeded > 0) {
        sText.resize(static_cast<std::size_t>(cchNeeded));
        int cchDone = platform::MultiByteToWideChar(
            platform::CP_ACP, 0, szSrc, static_cast<int>(cbSrc), sText.data(), cchNeeded);
        sText.resize(cchDone > 0 ? static_cast<std::size_t>(cchDone) : 0);
    }
    // One wide character is one character here, so any cut is a character boundary.
    const std::size_t cchRoom = static_cast<std::size_t>(cchDst - 1);
    // With cchDst 3, "abcd" is cut to "ab" and 2 is answered.
    bool bCut = sText.size() > cchRoom;
    if (bCut)
        sText.resize(cchRoom);
    std::wmemcpy(szDst, sText.data(), sText.size());
    szDst[sText.size()] = L'\0';
    if (pbCut != nullptr)
        *pbCut = bCut;
    return static_cast<int>(sText.size());
}
