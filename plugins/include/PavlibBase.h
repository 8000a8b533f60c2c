// The root of the library's exported classes, its debug log "C:/temp1234567890/pavlib.log", the
// request/answer exchange with the scheme service, and the lookup of a logged-on user's profile.
#pragma once

#include <cstdint>

#include "platform/base.h"

// Marks a class or function as part of the library's exported interface.
#define WATTPLUG_API __attribute__((visibility("default")))

// The header at offset 0 of both inter-process boards, little-endian. A request on the parameter
// board carries the command, its argument and the size of the wide payload that follows at
// offset 12; an answer on the result board carries 1 (done) or a failure code and the result.
struct IpbDataHeader {
    std::uint32_t code;
    std::uint32_t value;
    std::uint32_t payloadBytes;
};
static_assert(sizeof(IpbDataHeader) == 12, "the board header is 12 bytes");

// The commands the scheme service carries out.
#define IPB_COMMAND_DEVICE_STATE 2
#define IPB_COMMAND_APPLY_SCHEME 3
// The answer code of a command that was carried out; any other code is a failure notice.
#define IPB_ANSWER_DONE 1

// Both boards are this large; the payload starts after the header.
#define IPB_BOARD_SIZE 1024
#define IPB_PAYLOAD_OFFSET 12

class WATTPLUG_API CPavlibBase {
  public:
    CPavlibBase();
    CPavlibBase(const CPavlibBase& other);
    CPavlibBase& operator=(const CPavlibBase& other);

    virtual platform::DWORD GetVersion() = 0;
    virtual ~CPavlibBase();

    // Appends one printf-style wide line (Windows' meaning of %s) of at most 1022 characters and
    // "\n" to the library log; the file is opened and closed for every line, and nothing happens
    // when it cannot be opened (the folder is missing, for instance).
    static void DBGOUT(const wchar_t* szFormat, ...);

    // Sends one command with its wide payload and argument to the scheme service over the boards
    // and waits up to dwTimeoutMs for the answer: the answer's value when the service reports the
    // command done, else E_FAIL (after one line in the library log). pHeader is not used. A null
    // payload is sent as an empty one. Exchanges take turns across the whole machine: a call
    // waits for the one before it (up to 30 s), and never takes another request's answer.
    platform::LONG ServiceCall(unsigned int nCommand, const wchar_t* szPayload,
                               platform::DWORD dwValue, IpbDataHeader* pHeader,
                               platform::DWORD dwTimeoutMs);

    // Finds the loaded hive under HKEY_USERS whose Explorer key names szUserName as its logon user
    // (without regard to case). On success szSubKey (MAX_PATH characters) receives the hive's name
    // followed by "\Control Panel\PowerCfg\PowerPolicies" and szPath the user's "Local AppData"
    // folder; *pPathBytes is the capacity of szPath in bytes on entry and the bytes stored on
    // return. pSubKeyLength is not used. 1 found, 0 not.
    int GetCurrentUserSubkeyProfilePath(const wchar_t* szUserName, wchar_t* szSubKey,
                                        platform::DWORD* pSubKeyLength, wchar_t* szPath,
                                        platform::DWORD* pPathBytes);
};

// The version every class of the library reports.
#define PAVLIB_VERSION 1000
