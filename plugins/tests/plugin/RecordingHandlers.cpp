/*
 * Request handlers that only record how they were called. Each fills a RECORDED_CALL with its
 * handler kind, the request code, a user table index and a SID, then copies it into the request's
 * result buffer. Handlers that take no user use index -2 and an empty SID.
 */
#include "RecordingHandlers.h"

#include <cstring>
#include <string>

#include "PluginEntry.h"
#include "platform/codepage.h"

namespace {

int Record(MirelRequest* pRequest, int nHandler, int nCode, int nUserIndex, const char* szSid) {
    RECORDED_CALL call{};
    call.nHandler = nHandler;
    call.nCode = nCode;
    call.nUserIndex = nUserIndex;
    // The struct is zero-initialised and the copy is bounded to size minus 1, so szSid always ends
    // in a terminator.
    std::strncpy(call.szSid, szSid, sizeof(call.szSid) - 1);
    // The record is written only when the caller's buffer holds all of it. Otherwise resultLen is
    // left alone and success is still returned.
    if (*pRequest->resultLen >= sizeof(call)) {
        std::memcpy(pRequest->result, &call, sizeof(call));
        *pRequest->resultLen = sizeof(call);
    }
    return MIREL_OPERATION_SUCCESS;
}

int RecordPwrScheme(CPluginHelper* pHelper, MirelRequest* pRequest, int nCode) {
    std::wstring sUser = platform::AnsiToWide(pRequest->userID);
    USER_INFO entry{};
    int nIndex = pHelper->GetUserInfoIndex(sUser.c_str(), &entry);
    // An unresolved user gives index -1 and an empty SID.
    std::string sSid = nIndex >= 0 ? platform::WideToAnsi(entry.szSid) : std::string();
    if (nCode == PM_SET_CPU_SPEED)
        pHelper->SendEvent(PM_EVENT_CPU_SPEED_CHANGED, RECORDED_CPU_SPEED);
    return Record(pRequest, HANDLER_PWR_SCHEME, nCode, nIndex, sSid.c_str());
}

int RecordDevice(MirelRequest* pRequest, CPluginHelper* /*pHelper*/, int nCode) {
    return Record(pRequest, HANDLER_DEVICE, nCode, -2, "");
}

int RecordConfig(int nCode, MirelRequest* pRequest) {
    return Record(pRequest, HANDLER_CONFIG, nCode, -2, "");
}

int RecordPavra(MirelRequest* pRequest, int nCode) {
    return Record(pRequest, HANDLER_PAVRA, nCode, -2, "");
}

}  // namespace

const REQUEST_HANDLERS g_RecordingHandlers = {RecordPwrScheme, RecordDevice, RecordConfig,
                                              RecordPavra};
