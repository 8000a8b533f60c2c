// ProcessConfigRequest: single keys of the INI files of the install folder and of the host
// configuration folder. The caller is not resolved through the user table, but the host folder
// holds every user's scheme list and the shared store: a caller who is neither an administrator
// nor the service account only reads his own section of the user-scheme list there.

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <system_error>

#include "HandlerSupport.h"
#include "PavlibCfg.h"
#include "PluginHandlers.h"
#include "PluginTrace.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

enum CONFIG_KIND { CONFIG_INSTALL_FOLDER = 0, CONFIG_HOST_FOLDER = 1 };

const std::size_t CONFIG_TEXT_MAX_BYTES = 255;
const int CONFIG_TEXT_CHARS = 256;
const std::size_t USER_ID_MAX_BYTES = 255;
// The only file of the host folder that a limited caller reads: his own list in it.
const wchar_t USER_SCHEME_LIST[] = L"UserSchemes.ini";
// A write never makes a file of the host folder larger than this; the files hold a few keys per
// user and scheme.
const std::uintmax_t CONFIG_FILE_MAX_BYTES = 1024 * 1024;

// Whether a name names a file of the folder itself: a name with a separator or a drive could
// reach another folder, and one of dots (and blanks) only is the folder or its parent.
bool IsPlainFileName(const wchar_t* szFile) {
    bool bDotsOnly = true;
    for (const wchar_t* p = szFile; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L':')
            return false;
        if (*p != L'.' && *p != L' ')
            bDotsOnly = false;
    }
    return szFile[0] != L'\0' && !bDotsOnly;
}

// A section or key name that the file could not keep as it is: the brackets, '=' and ';' are the
// syntax of the file, and a line break would start a line of its own.
bool IsProfileName(const wchar_t* szName) {
    return wcspbrk(szName, L"[]=;\r\n") == nullptr;
}

// A value cannot be kept with a line break in it.
bool IsProfileValue(const wchar_t* szValue) {
    return wcspbrk(szValue, L"\r\n") == nullptr;
}

// The caller's account, found by the name the host stamped on the request.
std::optional<platform::Account> CallerAccount(const char* szUserID) {
    wchar_t szUser[USER_ID_MAX_BYTES + 1];
    NarrowFieldToWide(szUserID, USER_ID_MAX_BYTES, szUser, USER_ID_MAX_BYTES + 1);
    return platform::FindAccountByName(szUser);
}

// The install folder is the administrator's: only an administrator of the machine (or the service
// account) changes its files, and only they change the host folder or read other users' lists.
bool IsPrivileged(const std::optional<platform::Account>& account) {
    return account && (account->kind == platform::AccountKind::Administrator ||
                       account->kind == platform::AccountKind::Service);
}

// A limited caller reaches only his own section of the user-scheme list, and only to read it.
bool LimitedCallerMayUse(const std::optional<platform::Account>& account,
                         const PM_Config_Data_W& cfg, bool bPut) {
    if (cfg.kind != CONFIG_HOST_FOLDER)
        return !bPut;
    return !bPut && account && platform::EqualsNoCase(cfg.file, USER_SCHEME_LIST) &&
           platform::EqualsNoCase(cfg.section, account->sid);
}

// The host path of a file of the host folder, found without making the folder.
std::optional<std::filesystem::path> HostFilePath(const wchar_t* szFile) {
    CPavlibProfile folder;
    wchar_t szFolder[platform::MAX_PATH] = {};
    if (folder.GetHomePath(szFolder, platform::MAX_PATH) == nullptr)
        return std::nullopt;
    return platform::ToHostPath(std::wstring(szFolder) + L"\\" + szFile);
}

// Whether a write may go to this file of the host folder: it is not already at its bound.
bool HostFileHasRoom(const wchar_t* szFile) {
    std::optional<std::filesystem::path> path = HostFilePath(szFile);
    std::error_code ec;
    if (!path)
        return false;
    std::uintmax_t nBytes = std::filesystem::file_size(*path, ec);
    return ec || nBytes < CONFIG_FILE_MAX_BYTES;
}

// A GET of a host file that is not there answers as for a missing key, and makes nothing.
int AnswerMissingHostFile(int nCode, MirelRequest* pRequest, const PM_Config_Data_W& cfg) {
    if (nCode == PM_GET_INT_FROM_CONFIG) {
        WriteIntResult(pRequest, cfg.defaultValue);
        return MIREL_OPERATION_SUCCESS;
    }
    if (!ResultFits(pRequest, 1))
        return MIREL_OPERATION_FAIL;
    static_cast<char*>(pRequest->result)[0] = '\0';
    *pRequest->resultLen = 1;
    return MIREL_OPERATION_SUCCESS;
}

int GetConfigString(MirelRequest* pRequest, CPavlibCfg& file, const PM_Config_Data_W& cfg) {
    wchar_t szText[CONFIG_TEXT_CHARS] = {};
    file.GetString(cfg.section, cfg.key, L"", szText, CONFIG_TEXT_CHARS);
    szText[CONFIG_TEXT_CHARS - 1] = L'\0';
    PluginTrace(L"File=%s, Sec=%s, Item=%s str=%s, strlen=%d\n", cfg.file, cfg.section, cfg.key,
                szText, static_cast<int>(wcslen(szText)));
    // The bytes of the text in the ANSI code page with its NUL; a double-byte page needs more
    // bytes than characters.
    int cbText = platform::WideCharToMultiByte(platform::CP_ACP, 0, szText, -1, nullptr, 0, nullptr,
                                               nullptr);
    if (cfg.kind == CONFIG_HOST_FOLDER)
        PluginTrace(L"the needed string len is %d", cbText);
    if (cbText <= 0 || !ResultFits(pRequest, static_cast<std::uint32_t>(cbText)))
        return MIREL_OPERATION_FAIL;
    platform::WideCharToMultiByte(platform::CP_ACP, 0, szText, -1,
                                  static_cast<char*>(pRequest->result), cbText, nullptr, nullptr);
    *pRequest->resultLen = static_cast<std::uint32_t>(cbText);
    return MIREL_OPERATION_SUCCESS;
}

}  // namespace

int ConvertConfigData(PM_Config_Data_W& out, const PM_Config_Data& in) {
    out.kind = in.kind;
    NarrowFieldToWide(in.file, CONFIG_TEXT_MAX_BYTES, out.file, CONFIG_TEXT_CHARS);
    NarrowFieldToWide(in.section, CONFIG_TEXT_MAX_BYTES, out.section, CONFIG_TEXT_CHARS);
    NarrowFieldToWide(in.key, CONFIG_TEXT_MAX_BYTES, out.key, CONFIG_TEXT_CHARS);
    NarrowFieldToWide(in.string, CONFIG_TEXT_MAX_BYTES, out.string, CONFIG_TEXT_CHARS);
    out.defaultValue = in.defaultValue;
    out.value = in.value;
    return 1;
}

int ProcessConfigRequest(int nCode, MirelRequest* pRequest) {
    if (pRequest->params == nullptr || pRequest->paramsLen != sizeof(PM_Config_Data))
        return MIREL_OPERATION_FAIL;
    PM_Config_Data data;
    std::memcpy(&data, pRequest->params, sizeof(data));
    PM_Config_Data_W cfg;
    ConvertConfigData(cfg, data);
    PluginTrace(L"File=%s, Sec=%s, Item=%s, val=%d \n", cfg.file, cfg.section, cfg.key, cfg.value);

    if (!IsPlainFileName(cfg.file) || !IsProfileName(cfg.section) || !IsProfileName(cfg.key))
        return MIREL_OPERATION_FAIL;
    bool bPut = nCode == PM_PUT_INT_INTO_CONFIG || nCode == PM_PUT_STR_INTO_CONFIG;
    if (nCode == PM_PUT_STR_INTO_CONFIG && !IsProfileValue(cfg.string))
        return MIREL_OPERATION_FAIL;
    std::optional<platform::Account> account = CallerAccount(pRequest->userID);
    if (!IsPrivileged(account) && !LimitedCallerMayUse(account, cfg, bPut)) {
        PluginTrace(L"the caller may not use %s this way", cfg.file);
        return MIREL_OPERATION_FAIL;
    }
    if (nCode == PM_GET_INT_FROM_CONFIG && !ResultFits(pRequest, sizeof(std::int32_t)))
        return MIREL_OPERATION_FAIL;

    CPavlibCfg installFile;
    CPavlibProfile hostFile;
    bool bMade = false;
    CPavlibCfg* pFile = nullptr;
    switch (cfg.kind) {
        case CONFIG_INSTALL_FOLDER:
            // Never created by a request: the file must be installed, also for a write.
            if (!installFile.Initialize(cfg.file)) {
                PluginTrace(L"Initialize public configure file %sfailed.", cfg.file);
                return MIREL_OPERATION_FAIL;
            }
            pFile = &installFile;
            break;
        case CONFIG_HOST_FOLDER: {
            std::optional<std::filesystem::path> path = HostFilePath(cfg.file);
            std::error_code ec;
            if (!bPut) {
                if (!path)
                    return MIREL_OPERATION_FAIL;
                if (!std::filesystem::exists(*path, ec))
                    return AnswerMissingHostFile(nCode, pRequest, cfg);
            } else if (!HostFileHasRoom(cfg.file)) {
                PluginTrace(L"%s is full", cfg.file);
                return MIREL_OPERATION_FAIL;
            }
            bMade = bPut && path && !std::filesystem::exists(*path, ec);
            if (!hostFile.Initialize(cfg.file, nullptr, 0))
                return MIREL_OPERATION_FAIL;
            pFile = &hostFile;
            break;
        }
        default:
            return MIREL_OPERATION_FAIL;
    }

    switch (nCode) {
        case PM_GET_INT_FROM_CONFIG:
            WriteIntResult(pRequest, pFile->GetInt(cfg.section, cfg.key, cfg.defaultValue));
            return MIREL_OPERATION_SUCCESS;
        case PM_GET_STR_FROM_CONFIG:
            return GetConfigString(pRequest, *pFile, cfg);
        case PM_PUT_INT_INTO_CONFIG:
        case PM_PUT_STR_INTO_CONFIG: {
            int bWritten = nCode == PM_PUT_INT_INTO_CONFIG
                               ? pFile->PutInt(cfg.section, cfg.key, cfg.value)
                               : pFile->PutString(cfg.section, cfg.key, cfg.string);
            // A write that failed leaves things as they were: without the empty file that
            // opening it made.
            if (!bWritten && bMade)
                platform::DeleteFileW(pFile->GetFullPath());
            return bWritten ? MIREL_OPERATION_SUCCESS : MIREL_OPERATION_FAIL;
        }
        default:
            return MIREL_REQUEST_UNKNOWN;
    }
}
