// ProcessConfigRequest: single keys of the INI files of the install folder and of the host
// configuration folder, for every framework client alike. The caller is not resolved through the
// user table; every caller reaches the same files.

#include <cstring>
#include <cwchar>
#include <optional>

#include "HandlerSupport.h"
#include "PavlibCfg.h"
#include "PluginHandlers.h"
#include "PluginTrace.h"
#include "platform/codepage.h"
#include "platform/identity.h"

namespace {

enum CONFIG_KIND { CONFIG_INSTALL_FOLDER = 0, CONFIG_HOST_FOLDER = 1 };

const std::size_t CONFIG_TEXT_MAX_BYTES = 255;
const int CONFIG_TEXT_CHARS = 256;
const std::size_t USER_ID_MAX_BYTES = 255;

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

// The install folder is the administrator's: only an administrator of the machine (or the service
// account) changes its files.
bool CallerMayChangeInstallFolder(const char* szUserID) {
    wchar_t szUser[USER_ID_MAX_BYTES + 1];
    NarrowFieldToWide(szUserID, USER_ID_MAX_BYTES, szUser, USER_ID_MAX_BYTES + 1);
    std::optional<platform::Account> account = platform::FindAccountByName(szUser);
    return account && (account->kind == platform::AccountKind::Administrator ||
                       account->kind == platform::AccountKind::Service);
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

    if (!IsPlainFileName(cfg.file))
        return MIREL_OPERATION_FAIL;
    bool bPut = nCode == PM_PUT_INT_INTO_CONFIG || nCode == PM_PUT_STR_INTO_CONFIG;
    if (bPut && cfg.kind == CONFIG_INSTALL_FOLDER &&
        !CallerMayChangeInstallFolder(pRequest->userID))
        return MIREL_OPERATION_FAIL;
    if (nCode == PM_GET_INT_FROM_CONFIG && !ResultFits(pRequest, sizeof(std::int32_t)))
        return MIREL_OPERATION_FAIL;

    CPavlibCfg installFile;
    CPavlibProfile hostFile;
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
        case CONFIG_HOST_FOLDER:
            if (!hostFile.Initialize(cfg.file, nullptr, 0))
                return MIREL_OPERATION_FAIL;
            pFile = &hostFile;
            break;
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
            return pFile->PutInt(cfg.section, cfg.key, cfg.value) ? MIREL_OPERATION_SUCCESS
                                                                  : MIREL_OPERATION_FAIL;
        case PM_PUT_STR_INTO_CONFIG:
            return pFile->PutString(cfg.section, cfg.key, cfg.string) ? MIREL_OPERATION_SUCCESS
                                                                      : MIREL_OPERATION_FAIL;
        default:
            return MIREL_REQUEST_UNKNOWN;
    }
}
