// The request/answer exchange with the scheme service over its two boards.

#include <string>

#include "InterProcessBoard.h"
#include "PavlibBase.h"
#include "platform/text.h"

platform::LONG CPavlibBase::ServiceCall(unsigned int nCommand, const wchar_t* szPayload,
                                        platform::DWORD dwValue, IpbDataHeader* /*pHeader*/,
                                        platform::DWORD dwTimeoutMs) {
    // The service reads UTF-16 text, as it would on Windows, whatever the width of wchar_t here.
    std::u16string sPayload = platform::ToUtf16(szPayload != nullptr ? szPayload : L"");
    IpbDataHeader header = {nCommand, dwValue,
                            static_cast<std::uint32_t>(2 * (sPayload.size() + 1))};

    CInterProcessBoard inbound;
    platform::LONG hr = inbound.Reset(IPB_RSLT_BOARD, IPB_BOARD_SIZE, 0, 0);
    if (hr != platform::S_OK) {
        DBGOUT(L"Open inbound board failed in CDevMgr with %x\n", hr);
        return platform::E_FAIL;
    }
    CInterProcessBoard outbound;
    hr = outbound.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 0, 0);
    if (hr != platform::S_OK) {
        DBGOUT(L"Open outbound board failed in CDevMgr with %x\n", hr);
        return platform::E_FAIL;
    }

    // Both boards close their objects when they go out of scope, on every path.
    if (outbound.Paste(0, &header, sizeof(header)) != platform::S_OK) {
        DBGOUT(L"Paste data header to outbound board failed in CDevMgr.\n");
        return platform::E_FAIL;
    }
    if (outbound.Paste(IPB_PAYLOAD_OFFSET, sPayload.data(),
                       static_cast<platform::LONG>(header.payloadBytes)) != platform::S_OK) {
        DBGOUT(L"Paste data to outbound board failed in CDevMgr.\n");
        return platform::E_FAIL;
    }
    if (!inbound.Flag(1)) {
        DBGOUT(L"Reset inbound board event failed in CDevMgr\n");
        return platform::E_FAIL;
    }
    if (!outbound.Flag(0)) {
        DBGOUT(L"Set outbound board event failed in CDevMgr\n");
        return platform::E_FAIL;
    }
    if (!inbound.IsDataAvailble(dwTimeoutMs)) {
        DBGOUT(L"Waiting inbound board data timeout.\n");
        return platform::E_FAIL;
    }
    if (inbound.Read(0, &header, sizeof(header)) != platform::S_OK) {
        DBGOUT(L"Reading data header failed in CDevMgr\n");
        return platform::E_FAIL;
    }
    if (header.code == IPB_ANSWER_DONE) {
        DBGOUT(L"CDevMgr::DoStateChangeRemote got result %x\n", header.value);
        return static_cast<platform::LONG>(header.value);
    }
    DBGOUT(L"A failure notice received in CDevMgr\n");
    return platform::E_FAIL;
}
