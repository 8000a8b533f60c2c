// The request/answer exchange with the scheme service over its two boards.
//
// The boards are shared by every process on the machine, and an exchange is several steps (two
// pastes, the events, the wait, the read): two exchanges that overlap would take each other's
// answers. So a process keeps one link to the service, and an exchange holds the link from its
// first paste until its answer is read: within the process by the link's turn, across processes by
// a named mutex beside the request board. A mutex, unlike the board's semaphore, is handed on when
// its holder is killed mid-exchange, so a crashed client never blocks the boards for the others.
//
// An exchange whose answer came too late leaves that answer to arrive during the next one. Each
// request therefore carries a tag after its payload's terminator, which the service copies into
// the answer's third word (the one a request's caller does not read); an answer with another tag
// is not ours and is passed over. A service that knows nothing of tags answers 0 there, which is
// taken as it always was.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "BoardSecurity.h"
#include "InterProcessBoard.h"
#include "PavlibBase.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace {

// How long an exchange waits for the ones before it, in this process and in others.
const platform::DWORD EXCHANGE_WAIT_MS = 30000;
// The kind of the named mutex that keeps one exchange at a time on the boards.
const wchar_t EXCHANGE_MUTEX_KIND[] = L"IPB_Exchange";
// The tag a request without room for one carries, and the tag of an untagged answer.
const std::uint32_t UNTAGGED = 0;

enum class AnswerOutcome { Answered, TimedOut, ReadFailed };

// Waits for the answer tagged dwTag (or an untagged one) and reads its header into header.
AnswerOutcome ReadAnswer(CInterProcessBoard& inbound, std::uint32_t dwTag,
                         platform::DWORD dwTimeoutMs, IpbDataHeader& header) {
    const platform::DWORD dwStart = platform::GetTickCount();
    auto bOurs = [&] { return header.payloadBytes == UNTAGGED || header.payloadBytes == dwTag; };
    for (;;) {
        platform::DWORD dwElapsed = platform::GetTickCount() - dwStart;
        platform::DWORD dwLeft = dwElapsed < dwTimeoutMs ? dwTimeoutMs - dwElapsed : 0;
        if (!inbound.IsDataAvailble(dwLeft))
            return AnswerOutcome::TimedOut;
        if (inbound.Read(0, &header, sizeof(header)) != platform::S_OK)
            return AnswerOutcome::ReadFailed;
        if (bOurs())
            return AnswerOutcome::Answered;
        // A late answer to an earlier request. The signal is cleared before the board is read
        // again, so that our own answer, written in between, is not missed.
        inbound.Flag(1);
        if (inbound.Read(0, &header, sizeof(header)) != platform::S_OK)
            return AnswerOutcome::ReadFailed;
        if (bOurs())
            return AnswerOutcome::Answered;
    }
}

// The process's one link to the scheme service: both boards and the exchange mutex, opened by the
// first exchange and again only after an exchange failed or the process switched machines.
class CServiceLink {
  public:
    static CServiceLink& Get() {
        static CServiceLink* s_pLink = new CServiceLink;  // used until the process ends
        return *s_pLink;
    }

    // One exchange at a time within the process: false when the exchange before this one did
    // not end in time. The turn is a flag under a plain mutex, handed on through a condition
    // variable, rather than a timed mutex: a timed mutex's timed lock is a call that
    // ThreadSanitizer does not see, so every exchange's unlock read as the unlock of a free
    // mutex, and a sanitized host ended on it.
    [[nodiscard]] bool TakeTurn() {
        std::unique_lock lock(m_TurnMutex);
        if (!m_TurnFree.wait_for(lock, std::chrono::milliseconds(EXCHANGE_WAIT_MS),
                                 [this] { return !m_bTurnTaken; }))
            return false;
        m_bTurnTaken = true;
        return true;
    }
    void GiveTurn() {
        {
            std::lock_guard lock(m_TurnMutex);
            m_bTurnTaken = false;
        }
        m_TurnFree.notify_one();
    }

    // Opens what is not open yet: S_OK, or E_FAIL after the log line naming what failed.
    platform::LONG Open() {
        platform::Machine* pMachine = platform::Machine::Current();
        unsigned nGeneration = pMachine != nullptr ? pMachine->Generation() : 0;
        if (m_bOpen && nGeneration == m_nGeneration)
            return platform::S_OK;
        Close();
        platform::LONG hr = m_Inbound.Reset(IPB_RSLT_BOARD, IPB_BOARD_SIZE, 0, 0);
        if (hr != platform::S_OK) {
            CPavlibBase::DBGOUT(L"Open inbound board failed in CDevMgr with %x\n", hr);
            return platform::E_FAIL;
        }
        hr = m_Outbound.Reset(IPB_PARA_BOARD, IPB_BOARD_SIZE, 0, 0);
        if (hr != platform::S_OK) {
            CPavlibBase::DBGOUT(L"Open outbound board failed in CDevMgr with %x\n", hr);
            Close();
            return platform::E_FAIL;
        }
        wchar_t szName[platform::MAX_PATH];
        CBoardSecurity security;
        if (!m_Outbound.ConstructName(EXCHANGE_MUTEX_KIND, IPB_PARA_BOARD, szName,
                                      platform::MAX_PATH, 0) ||
            security.Build() != 0 ||
            (m_hExchange = platform::CreateMutexW(security.Attributes(), platform::FALSE,
                                                  szName)) == nullptr) {
            CPavlibBase::DBGOUT(L"Open the exchange lock of the boards failed with %d\n",
                                platform::GetLastError());
            Close();
            return platform::E_FAIL;
        }
        m_bOpen = true;
        m_nGeneration = nGeneration;
        return platform::S_OK;
    }

    void Close() {
        m_Inbound.Reset(nullptr, 0, 0, 0);
        m_Outbound.Reset(nullptr, 0, 0, 0);
        if (m_hExchange != nullptr)
            platform::CloseHandle(m_hExchange);
        m_hExchange = nullptr;
        m_bOpen = false;
    }

    // Takes the exchange mutex for the other processes' sake: false when it stayed held.
    bool HoldExchange() {
        platform::DWORD dwWait = platform::WaitForSingleObject(m_hExchange, EXCHANGE_WAIT_MS);
        // An abandoned mutex means that its holder died mid-exchange; the boards are ours now.
        return dwWait == platform::WAIT_OBJECT_0 || dwWait == platform::WAIT_ABANDONED;
    }
    void ReleaseExchange() { platform::ReleaseMutex(m_hExchange); }

    // A tag that no other request on the machine is likely to carry at the same time: the
    // process in the high half, a counter in the low half; never 0.
    std::uint32_t NextTag() {
        m_nCounter = static_cast<std::uint16_t>(m_nCounter + 1);
        std::uint32_t dwTag = (platform::GetCurrentProcessId() << 16) | m_nCounter;
        return dwTag != UNTAGGED ? dwTag : 1;
    }

    CInterProcessBoard m_Inbound;
    CInterProcessBoard m_Outbound;

  private:
    std::mutex m_TurnMutex;
    std::condition_variable m_TurnFree;
    bool m_bTurnTaken = false;
    platform::HANDLE m_hExchange = nullptr;
    bool m_bOpen = false;
    unsigned m_nGeneration = 0;
    std::uint16_t m_nCounter = 0;
};

// Holds one of the link's two locks (the process's turn, the exchange mutex) for one exchange.
template <bool (CServiceLink::*Take)(), void (CServiceLink::*Give)()>
class CLinkHold {
  public:
    explicit CLinkHold(CServiceLink& link) : m_Link(link), m_bHeld((link.*Take)()) {}
    ~CLinkHold() {
        if (m_bHeld)
            (m_Link.*Give)();
    }
    CLinkHold(const CLinkHold&) = delete;
    CLinkHold& operator=(const CLinkHold&) = delete;
    bool Held() const { return m_bHeld; }

  private:
    CServiceLink& m_Link;
    bool m_bHeld;
};
using CTurnHold = CLinkHold<&CServiceLink::TakeTurn, &CServiceLink::GiveTurn>;
using CExchangeHold = CLinkHold<&CServiceLink::HoldExchange, &CServiceLink::ReleaseExchange>;

// The steps of one exchange on an open link, with the exchange held: the answer's value, or
// E_FAIL after its log line; *pbBoardFault tells whether the boards themselves failed (and the
// link is to be opened again).
platform::LONG Exchange(CServiceLink& link, IpbDataHeader header, const std::u16string& sPayload,
                        platform::DWORD dwTimeoutMs, bool* pbBoardFault) {
    *pbBoardFault = true;
    if (link.m_Outbound.Paste(0, &header, sizeof(header)) != platform::S_OK) {
        CPavlibBase::DBGOUT(L"Paste data header to outbound board failed in CDevMgr.\n");
        return platform::E_FAIL;
    }
    // The payload with its terminator, then the tag when the board has room for it.
    std::uint32_t dwTag = UNTAGGED;
    std::vector<unsigned char> bytes(header.payloadBytes);
    std::memcpy(bytes.data(), sPayload.c_str(), header.payloadBytes);
    if (IPB_PAYLOAD_OFFSET + header.payloadBytes + sizeof(dwTag) <= IPB_BOARD_SIZE) {
        dwTag = link.NextTag();
        const auto* pTag = reinterpret_cast<const unsigned char*>(&dwTag);
        bytes.insert(bytes.end(), pTag, pTag + sizeof(dwTag));
    }
    if (link.m_Outbound.Paste(IPB_PAYLOAD_OFFSET, bytes.data(),
                              static_cast<platform::LONG>(bytes.size())) != platform::S_OK) {
        CPavlibBase::DBGOUT(L"Paste data to outbound board failed in CDevMgr.\n");
        // Only the payload was too long; the boards are sound.
        *pbBoardFault = false;
        return platform::E_FAIL;
    }
    if (!link.m_Inbound.Flag(1)) {
        CPavlibBase::DBGOUT(L"Reset inbound board event failed in CDevMgr\n");
        return platform::E_FAIL;
    }
    if (!link.m_Outbound.Flag(0)) {
        CPavlibBase::DBGOUT(L"Set outbound board event failed in CDevMgr\n");
        return platform::E_FAIL;
    }
    switch (ReadAnswer(link.m_Inbound, dwTag, dwTimeoutMs, header)) {
        case AnswerOutcome::TimedOut:
            // The service may have gone: the next exchange opens the boards again.
            CPavlibBase::DBGOUT(L"Waiting inbound board data timeout.\n");
            return platform::E_FAIL;
        case AnswerOutcome::ReadFailed:
            CPavlibBase::DBGOUT(L"Reading data header failed in CDevMgr\n");
            return platform::E_FAIL;
        case AnswerOutcome::Answered:
            break;
    }
    *pbBoardFault = false;
    if (header.code == IPB_ANSWER_DONE) {
        CPavlibBase::DBGOUT(L"CDevMgr::DoStateChangeRemote got result %x\n", header.value);
        return static_cast<platform::LONG>(header.value);
    }
    CPavlibBase::DBGOUT(L"A failure notice received in CDevMgr\n");
    return platform::E_FAIL;
}

}  // namespace

platform::LONG CPavlibBase::ServiceCall(unsigned int nCommand, const wchar_t* szPayload,
                                        platform::DWORD dwValue, IpbDataHeader* /*pHeader*/,
                                        platform::DWORD dwTimeoutMs) {
    // The service reads UTF-16 text, as it would on Windows, whatever the width of wchar_t here.
    std::u16string sPayload = platform::ToUtf16(szPayload != nullptr ? szPayload : L"");
    IpbDataHeader header = {nCommand, dwValue,
                            static_cast<std::uint32_t>(2 * (sPayload.size() + 1))};

    CServiceLink& link = CServiceLink::Get();
    CTurnHold turn(link);
    if (!turn.Held()) {
        DBGOUT(L"Waiting for the exchange before this one timed out in CDevMgr\n");
        return platform::E_FAIL;
    }
    if (link.Open() != platform::S_OK)
        return platform::E_FAIL;
    bool bBoardFault = false;
    platform::LONG nResult = platform::E_FAIL;
    {
        CExchangeHold hold(link);
        if (!hold.Held()) {
            DBGOUT(L"Waiting for the exchange before this one timed out in CDevMgr\n");
            return platform::E_FAIL;
        }
        nResult = Exchange(link, header, sPayload, dwTimeoutMs, &bBoardFault);
    }
    if (bBoardFault)
        link.Close();
    return nResult;
}
