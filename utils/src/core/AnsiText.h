// Storing texts converted between wide characters and the ANSI code page into fixed buffers.
#pragma once

#include <cstddef>

// Converts cchSrc wide characters into szDst (cbDst bytes, at least 1) with the ANSI code page.
// When the result does not fit with its NUL it is cut after the last whole character that does,
// so a double-byte character is never split. Answers the bytes stored without the NUL; *pbCut
// (when given) tells whether characters were left out.
int StoreAnsiText(const wchar_t* szSrc, std::size_t cchSrc, char* szDst, int cbDst, bool* pbCut);

// Converts cbSrc bytes of the ANSI code page into szDst (cchDst characters, at least 1), cut to
// cchDst - 1 characters and NUL-terminated. Answers the characters stored without the NUL.
int StoreWideText(const char* szSrc, std::size_t cbSrc, wchar_t* szDst, int cchDst, bool* pbCut);

// WidetoMultiString, telling through *pbCut whether the text had to be cut to fit.
int WidetoMultiStringFitting(const wchar_t* szSrc, char* szDst, int nCapacity, bool* pbCut);
