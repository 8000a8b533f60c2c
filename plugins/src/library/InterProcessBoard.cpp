// The board: event, page-file mapping and semaphore under one name, shared by processes.

#include "InterProcessBoard.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "platform/debug.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/identity.h"
#include "platform/sid.h"
#include "platform/sync.h"

namespace {

// How long a copy waits for the board, and the probe for the count it gave.
const platform::DWORD BOARD_WAIT_MS = 1000;
const platform::LONG BOARD_SEMAPHORE_MAX = 0x7FFFFFFF;
// Room for "Global\" and the index beyond the kind and the board name.
const int BOARD_NAME_EXTRA_CHARS = 10;

// The access list of a created board: the service account, which runs the scheme service and the
// service host that loads the plugin, and the creating process's own account.
class CBoardSecurity {
  public:
    // 0 when the descriptor stands, else the system error (after the debugger line).
    platform::DWORD Build() {
        if (!platform::InitializeSecurityDescriptor(&m_Descriptor,
                                                    platform::SECURITY_DESCRIPTOR_REVISION)) {
            platform::DWORD dwError = platform::GetLastError();
            DebugLine(L"Cannot InitializeSecurityDescriptor for 0x%x", dwError);
            return dwError;
        }
        if (!BuildAcl() || !platform::SetSecurityDescriptorDacl(
                               &m_Descriptor, platform::TRUE,
                               reinterpret_cast<platform::PACL>(m_Acl), platform::FALSE)) {
            platform::DWORD dwError = platform::GetLastError();
            DebugLine(L"Cannot SetSecurityDescriptorDacl for 0x%x", dwError);
            return dwError;
        }
        m_Attributes.nLength = sizeof(m_Attributes);
        m_Attributes.lpSecurityDescriptor = &m_Descriptor;
        m_Attributes.bInheritHandle = platform::TRUE;
        return 0;
    }

    platform::SECURITY_ATTRIBUTES* Attributes() { return &m_Attributes; }

    static void DebugLine(const wchar_t* szFormat, platform::DWORD dwError) {
        wchar_t szLine[128];
        platform::FormatW(szLine, 128, szFormat, dwError);
        platform::OutputDebugStringW(szLine);
    }

  private:
    bool BuildAcl() {
        if (!platform::InitializeAcl(reinterpret_cast<platform::PACL>(m_Acl), sizeof(m_Acl),
                                     platform::ACL_REVISION))
            return false;
        if (!AllowSid(platform::kServiceSid))
            return false;
        std::optional<platform::Account> account = platform::ProcessAccount();
        if (account && account->sid != platform::kServiceSid)
            return AllowSid(account->sid.c_str());
        return true;
    }

    bool AllowSid(const wchar_t* szSid) {
        std::optional<std::vector<platform::BYTE>> sid = platform::SidFromString(szSid);
        if (!sid) {
            platform::SetLastError(platform::ERROR_INVALID_SID);
            return false;
        }
        return platform::AddAccessAllowedAce(reinterpret_cast<platform::PACL>(m_Acl),
                                             platform::ACL_REVISION, platform::GENERIC_ALL,
                                             sid->data()) != 0;
    }

    platform::SECURITY_DESCRIPTOR m_Descriptor = {};
    platform::SECURITY_ATTRIBUTES m_Attributes = {};
    // Room for the list header and two entries of the longest SID.
    alignas(std::uint32_t) platform::BYTE
        m_Acl[sizeof(platform::ACL) + 2 * (8 + platform::SECURITY_MAX_SID_SIZE)] = {};
};

}  // namespace

CInterProcessBoard::CInterProcessBoard()
    : m_hEvent(nullptr), m_hSemaphore(nullptr), m_hMapping(nullptr) {}

CInterProcessBoard::CInterProcessBoard(const CInterProcessBoard& other)
    : m_hEvent(other.m_hEvent), m_hSemaphore(other.m_hSemaphore), m_hMapping(other.m_hMapping) {}

CInterProcessBoard& CInterProcessBoard::operator=(const CInterProcessBoard& other) {
    m_hEvent = other.m_hEvent;
    m_hSemaphore = other.m_hSemaphore;
    m_hMapping = other.m_hMapping;
    return *this;
}

CInterProcessBoard::~CInterProcessBoard() {
    CloseObjects();
}

platform::LONG CInterProcessBoard::CloseObjects() {
    if (m_hEvent != nullptr)
        platform::CloseHandle(m_hEvent);
    if (m_hSemaphore != nullptr)
        platform::CloseHandle(m_hSemaphore);
    if (m_hMapping != nullptr)
        platform::CloseHandle(m_hMapping);
    return 0;
}

int CInterProcessBoard::ConstructName(const wchar_t* szKind, const wchar_t* szBoard, wchar_t* szOut,
                                      int nCapacity, platform::DWORD dwIndex) {
    if (szKind == nullptr || szBoard == nullptr || szOut == nullptr)
        return 0;
    if (static_cast<long long>(nCapacity) - 1 <
        static_cast<long long>(wcslen(szKind) + wcslen(szBoard)) + BOARD_NAME_EXTRA_CHARS)
        return 0;
    // The margin above covers indexes of up to three digits; a longer one that does not fit is
    // refused rather than cut into another board's name.
    if (platform::FormatW(szOut, static_cast<std::size_t>(nCapacity), L"Global\\%s%s%d", szKind,
                          szBoard, dwIndex) < 0)
        return 0;
    return 1;
}

platform::LONG CInterProcessBoard::Reset(const wchar_t* szBoard, platform::LONG nSize, int bCreate,
                                         platform::DWORD dwIndex) {
    if (m_hEvent != nullptr)
        CloseObjects();
    m_hEvent = nullptr;
    m_hSemaphore = nullptr;
    m_hMapping = nullptr;

    wchar_t szEventName[platform::MAX_PATH];
    wchar_t szMapName[platform::MAX_PATH];
    wchar_t szSemaphoreName[platform::MAX_PATH];
    if (!ConstructName(IPB_EVENT_KIND, szBoard, szEventName, platform::MAX_PATH, dwIndex) ||
        !ConstructName(IPB_MAP_KIND, szBoard, szMapName, platform::MAX_PATH, dwIndex) ||
        !ConstructName(IPB_SEMAPHORE_KIND, szBoard, szSemaphoreName, platform::MAX_PATH, dwIndex))
        return platform::E_FAIL;

    platform::DWORD dwError = 0;
    if (bCreate) {
        CBoardSecurity security;
        if (security.Build() != 0)
            return platform::E_FAIL;
        m_hEvent = platform::CreateEventW(security.Attributes(), platform::TRUE, platform::FALSE,
                                          szEventName);
        if (m_hEvent == nullptr)
            dwError = platform::GetLastError();
        if (dwError == 0) {
            m_hMapping = platform::CreateFileMappingW(
                platform::INVALID_HANDLE_VALUE, security.Attributes(), platform::PAGE_READWRITE, 0,
                static_cast<platform::DWORD>(nSize), szMapName);
            if (m_hMapping == nullptr)
                dwError = platform::GetLastError();
        }
        if (dwError == 0) {
            m_hSemaphore = platform::CreateSemaphoreW(security.Attributes(), 1, BOARD_SEMAPHORE_MAX,
                                                      szSemaphoreName);
            if (m_hSemaphore == nullptr)
                dwError = platform::GetLastError();
        }
    } else {
        m_hEvent = platform::OpenEventW(platform::EVENT_ALL_ACCESS, platform::FALSE, szEventName);
        if (m_hEvent == nullptr)
            dwError = platform::GetLastError();
        if (dwError == 0) {
            m_hMapping = platform::OpenFileMappingW(platform::FILE_MAP_ALL_ACCESS, platform::FALSE,
                                                    szMapName);
            if (m_hMapping == nullptr)
                dwError = platform::GetLastError();
        }
        if (dwError == 0) {
            m_hSemaphore = platform::OpenSemaphoreW(platform::SEMAPHORE_ALL_ACCESS, platform::FALSE,
                                                    szSemaphoreName);
            if (m_hSemaphore == nullptr)
                dwError = platform::GetLastError();
        }
    }

    if (m_hEvent == nullptr || m_hMapping == nullptr || m_hSemaphore == nullptr) {
        CBoardSecurity::DebugLine(L"Cannot Reset for 0x%x", dwError);
        CloseObjects();
        m_hEvent = nullptr;
        m_hSemaphore = nullptr;
        m_hMapping = nullptr;
        return platform::E_FAIL;
    }
    return platform::S_OK;
}

bool CInterProcessBoard::ProbeHeld() {
    platform::LONG nPrevious = 0;
    if (!platform::ReleaseSemaphore(m_hSemaphore, 1, &nPrevious))
        return true;
    // Only the count that was just given is taken back.
    platform::WaitForSingleObject(m_hSemaphore, BOARD_WAIT_MS);
    return nPrevious < 1;
}

platform::LONG CInterProcessBoard::Lock(platform::LONG nTimeoutMs) {
    if (platform::WaitForSingleObject(m_hSemaphore, static_cast<platform::DWORD>(nTimeoutMs)) !=
        platform::WAIT_OBJECT_0) {
        platform::OutputDebugStringW(L"Fatal,CInterProcessBoard::Lock failed.\r\n");
        return platform::E_FAIL;
    }
    return platform::S_OK;
}

platform::LONG CInterProcessBoard::UnLock() {
    if (!platform::ReleaseSemaphore(m_hSemaphore, 1, nullptr)) {
        platform::OutputDebugStringW(
            L"Fatal,calling ReleaseSemaphore in CInterProcessBoard::UnLock failed.\r\n");
        return platform::E_FAIL;
    }
    return platform::S_OK;
}

int CInterProcessBoard::IsLocked() {
    return ProbeHeld() ? 1 : 0;
}

platform::LONG CInterProcessBoard::Copy(platform::LONG nOffset, void* pData, platform::LONG nLength,
                                        bool bToBoard) {
    // A negative range would be copied as a huge one.
    if (nOffset < 0 || nLength < 0 || (!bToBoard && pData == nullptr && nLength > 0))
        return platform::E_FAIL;
    if (ProbeHeld())
        return platform::E_FAIL;
    if (Lock(static_cast<platform::LONG>(BOARD_WAIT_MS)) != platform::S_OK)
        return platform::E_FAIL;
    std::size_t cbView = static_cast<std::size_t>(nOffset) + static_cast<std::size_t>(nLength);
    void* pView = platform::MapViewOfFile(m_hMapping, platform::FILE_MAP_ALL_ACCESS, 0, 0, cbView);
    if (pView == nullptr) {
        if (bToBoard) {
            CBoardSecurity::DebugLine(
                L"Failed in calling MapViewOfFile in CInterProcessBoard::Paste() with last Error "
                L"%x.\n",
                platform::GetLastError());
        } else {
            platform::OutputDebugStringW(
                L"Failed in calling MapViewOfFile in CInterProcessBoard::Read().\r\n");
        }
        UnLock();
        return platform::E_FAIL;
    }
    platform::BYTE* pAt = static_cast<platform::BYTE*>(pView) + nOffset;
    if (!bToBoard)
        std::memcpy(pData, pAt, static_cast<std::size_t>(nLength));
    else if (pData != nullptr)
        std::memcpy(pAt, pData, static_cast<std::size_t>(nLength));
    else
        std::memset(pAt, 0, static_cast<std::size_t>(nLength));
    platform::UnmapViewOfFile(pView);
    UnLock();
    return platform::S_OK;
}

platform::LONG CInterProcessBoard::Paste(platform::LONG nOffset, void* pData,
                                         platform::LONG nLength) {
    return Copy(nOffset, pData, nLength, true);
}

platform::LONG CInterProcessBoard::Read(platform::LONG nOffset, void* pData,
                                        platform::LONG nLength) {
    return Copy(nOffset, pData, nLength, false);
}

platform::LONG CInterProcessBoard::Clear(platform::LONG nOffset, platform::LONG nLength) {
    return Paste(nOffset, nullptr, nLength);
}

int CInterProcessBoard::IsDataAvailble(platform::DWORD dwTimeoutMs) {
    return platform::WaitForSingleObject(m_hEvent, dwTimeoutMs) == platform::WAIT_OBJECT_0 ? 1 : 0;
}

int CInterProcessBoard::Flag(int bReset) {
    return bReset ? platform::ResetEvent(m_hEvent) : platform::SetEvent(m_hEvent);
}
