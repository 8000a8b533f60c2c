// What the adding, deleting, listing and clearing operations of the scheme engine share: the name
// check of new and renamed schemes, the keys of the users' scheme lists, and text copies that never
// overrun a caller's buffer.
#pragma once

#include "platform/base.h"
#include "platform/power.h"

// A scheme name is taken into a buffer of this many characters; longer names are refused.
#define SCHEME_NAME_BUFFER 260
#define SCHEME_NAME_MAX_INPUT 258
// Windows XP keeps at most this many characters of a scheme name.
#define XP_SCHEME_NAME_MAX 29
// A list entry or a note that names no scheme.
#define NO_SCHEME (-1)
// The capacity with which the list's texts (user SIDs, scheme names) are read.
#define LIST_TEXT_CAPACITY 255

// Copies szName without its leading and trailing blanks into szTrimmed (SCHEME_NAME_BUFFER
// characters): its length, or -1 when there is no name, it is empty or too long, it holds a line
// break, or nothing but blanks is left.
int TrimSchemeName(const wchar_t* szName, wchar_t* szTrimmed);

// The list key szPrefix followed by the decimal nIndex ("Scheme3", "SchemeName3", "User0") into
// szKey (LIST_KEY_CHARS characters).
#define LIST_KEY_CHARS 32
void FormatListKey(wchar_t* szKey, const wchar_t* szPrefix, int nIndex);

// Reads both XP policy records of scheme nIndex: 1, or 0 after logging szPowerFailure or
// szCpuFailure (each with the index) for the record that could not be read.
int ReadXpSchemePolicies(int nIndex, platform::POWER_POLICY& power,
                         platform::MACHINE_PROCESSOR_POWER_POLICY& processor,
                         const wchar_t* szPowerFailure, const wchar_t* szCpuFailure);

// Copies szSource into szTarget of dwCapacity characters, cut to fit and always terminated;
// nothing is copied into a buffer without room.
void CopyTextWithin(wchar_t* szTarget, platform::DWORD dwCapacity, const wchar_t* szSource);
