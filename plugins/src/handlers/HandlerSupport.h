// What the request handlers share: the narrow text fields of the records, and the parameter and
// result buffers of a request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mirel/plugin.h"

// The text of a narrow field (ANSI code page) as wide text: at most nMaxBytes bytes of the field
// are read, up to its NUL, and at most nOutChars - 1 characters are stored, always terminated.
void NarrowFieldToWide(const char* pField, std::size_t nMaxBytes, wchar_t* szOut,
                       std::size_t nOutChars);

// Wide text into a narrow field of nFieldBytes: the whole characters that fit in
// nFieldBytes - 1 bytes, then a NUL, so that a double-byte character is never split. The answer
// is the number of bytes the whole text needs with its NUL.
int WideToNarrowField(const wchar_t* szText, char* pField, std::size_t nFieldBytes);

// The parameter block when it holds at least nBytes, else null.
const void* RequestParams(const MirelRequest* pRequest, std::uint32_t nBytes);
// Whether the request has a result buffer that takes nBytes.
bool ResultFits(const MirelRequest* pRequest, std::uint32_t nBytes);
// For a result that is written only when the caller asks for one: whether the caller did (a
// buffer of some capacity; a capacity of 0 asks for none, as the wire cannot send a null buffer).
bool ResultWanted(const MirelRequest* pRequest);
// A result written only when asked for: refused when the caller's buffer cannot take it.
bool WantedResultFits(const MirelRequest* pRequest, std::uint32_t nBytes);
// Writes the integer when the caller asked for a result.
void WriteWantedInt(MirelRequest* pRequest, int nValue);
// Stores nBytes at result and sets the result length; the caller has checked ResultFits.
void WriteResult(MirelRequest* pRequest, const void* pData, std::uint32_t nBytes);
void WriteIntResult(MirelRequest* pRequest, int nValue);

// The first 32-bit integer of a parameter block that has one.
int ParamInt(const void* pParams);
