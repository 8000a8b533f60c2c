#include "machine_setup.h"

#include <string>

#include "identity_scope.h"
#include "platform/accounts.h"
#include "platform/database.h"
#include "platform/text.h"
#include "windows_layout.h"

namespace platform {

namespace detail {

void SetupSteps::operator()(DWORD status, const char* what) {
    if (m_status == ERROR_SUCCESS && status != ERROR_SUCCESS) {
        m_status = status;
        m_what = what;
    }
}

void SetupSteps::Folder(const std::wstring& path) {
    if (m_status == ERROR_SUCCESS && !CreateWindowsFolder(path)) {
        m_status = ERROR_CANTWRITE;
        m_what = "the folder " + ToUtf8(path);
    }
}

std::string SetupSteps::Why() const {
    return "cannot create " + m_what + " (error " + std::to_string(m_status) + ")";
}

void CreateSystemFolders(WindowsVersion os, SetupSteps& step) {
    auto system = SystemFoldersOf(os);
    auto profile = ProfileFoldersOf(os, system.systemProfile);
    for (const auto& folder :
         {system.system, system.temp, system.programFiles, system.programFiles + L"\\Common Files",
          system.allUsers, profile.localAppData, profile.appData, profile.desktop,
          profile.personal}) {
        step.Folder(folder);
    }
    if (os == WindowsVersion::Xp) {
        step.Folder(system.allUsers + L"\\Application Data");
        step.Folder(system.profiles + L"\\Default User");
    } else {
        step.Folder(system.profiles + L"\\Public");
        step.Folder(system.profiles + L"\\Default");
    }
}

}  // namespace detail

}  // namespace platform
