// The tray application's two debug logs.

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "PavraUtils.h"
#include "platform/files.h"
#include "platform/format.h"

namespace {

// The text, its "\n" and the NUL share one line of this many characters.
const int LOG_LINE_CHARS = 1024;

const wchar_t s_szLogFile[] = L"C:/temp1234567890/pavra.log";
const wchar_t s_szLogFile2[] = L"C:/temp1234567890/pavra2.log";

// Opens and closes the file for every line, so lines of several threads never share a stream.
// A missing folder makes the open fail: logging is on only where the folder was made.
void AppendLogLine(const wchar_t* szFile, const wchar_t* szFormat, va_list args) {
    wchar_t szLine[LOG_LINE_CHARS];
    // One character short of the line, so a text that is too long is cut with room for "\n".
    platform::VFormatW(szLine, LOG_LINE_CHARS - 1, szFormat, args);
    std::size_t cchText = wcslen(szLine);
    szLine[cchText] = L'\n';
    szLine[cchText + 1] = L'\0';
    std::FILE* pFile = platform::_wfopen(szFile, L"a");
    if (pFile == nullptr)
        return;
    platform::fwprintf(pFile, L"%s", szLine);
    std::fclose(pFile);
}

}  // namespace

void WriteDebugLog(const wchar_t* szFormat, ...) {
    va_list args;
    va_start(args, szFormat);
    AppendLogLine(s_szLogFile, szFormat, args);
    va_end(args);
}

void WriteDebugLog2(const wchar_t* szFormat, ...) {
    va_list args;
    va_start(args, szFormat);
    AppendLogLine(s_szLogFile2, szFormat, args);
    va_end(args);
}
