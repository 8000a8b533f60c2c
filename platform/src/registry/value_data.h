// How value data crosses between the caller's wchar_t text and the UTF-16 bytes Windows stores.
//
// Sizes are Windows bytes on both sides: a string of n UTF-16 units is 2 × n bytes, whatever the
// host's wchar_t is. On the way in, a string of size bytes is read as (size + 1) / 2 wchar_t
// characters and stored as their UTF-16 code units, cut to size bytes. On the way out, a caller's
// capacity of c bytes receives at most c / 2 wchar_t characters, so a buffer sized in Windows
// bytes ((characters) × 2) is never overrun.
#pragma once

#include <vector>

#include "platform/base.h"

namespace platform::detail {

bool IsStringType(DWORD type);

// The bytes to store for data of size bytes given by the caller.
std::vector<BYTE> EncodeValueData(DWORD type, const BYTE* data, DWORD size);

// Copies stored bytes to the caller's data buffer (capacity *size, in Windows bytes), or only
// reports the size when data is null. *size is the stored size afterwards. ERROR_MORE_DATA when
// the buffer is too small; nothing is written then. A string that fits gets a terminating NUL
// after it when the buffer has room and the stored text does not end with one.
DWORD CopyValueData(DWORD type, const std::vector<BYTE>& stored, BYTE* data, DWORD* size);

}  // namespace platform::detail
