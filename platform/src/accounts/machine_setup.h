// The steps that make a fresh machine look like a fresh Windows installation.
#pragma once

#include <string>

#include "platform/base.h"
#include "platform/machine.h"

namespace platform::detail {

// Collects the first failure of a sequence of set-up steps, so that a sequence reads straight and
// stops doing work after something failed.
class SetupSteps {
  public:
    void operator()(DWORD status, const char* what);
    void Folder(const std::wstring& path);
    bool Ok() const { return m_status == ERROR_SUCCESS; }
    std::string Why() const;

  private:
    DWORD m_status = ERROR_SUCCESS;
    std::string m_what;
};

// The system's folders on the drive: Windows, system32, Program Files, the profiles folder and the
// system profile with its shell folders.
void CreateSystemFolders(WindowsVersion os, SetupSteps& step);

// The .DEFAULT and service-account hives under HKEY_USERS and HKEY_LOCAL_MACHINE's skeleton:
// the version, ProfileList with the service accounts' profiles, the Run key, the computer name.
void CreateSystemRegistry(WindowsVersion os, const std::wstring& computer, SetupSteps& step);

// A profile's entry under HKEY_LOCAL_MACHINE "...\ProfileList\<SID>": ProfileImagePath (as an
// expandable string) and the values Windows keeps beside it.
DWORD WriteProfileListEntry(const std::wstring& sid, const std::wstring& imagePath);

}  // namespace platform::detail
