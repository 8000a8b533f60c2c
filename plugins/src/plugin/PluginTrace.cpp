/*
 * Formats one wide line, adds "\n" and appends it to a fixed log file opened per call.
 */
#include "PluginTrace.h"

#include <cstdarg>
#include <cwchar>

#include "platform/files.h"
#include "platform/format.h"

void PluginTrace(const wchar_t* szFormat, ...) {
    // 254 characters, "\n" and the NUL: a line buffer of 256.
    wchar_t szLine[PLUGIN_TRACE_MAX_CHARS + 2] = {};
    va_list args;
    va_start(args, szFormat);
    // A size of 255 keeps one slot free for the "\n" added below.
    platform::VFormatW(szLine, PLUGIN_TRACE_MAX_CHARS + 1, szFormat, args);
    va_end(args);
    wcscat(szLine, L"\n");

    std::FILE* pFile = platform::fopen("C:/temp1234567890/mirelpm.log", "a");
    if (pFile == nullptr)
        return;
    platform::fwprintf(pFile, L"%s", szLine);
    std::fclose(pFile);
}
