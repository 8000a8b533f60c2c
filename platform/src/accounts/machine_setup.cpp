/*
 * Makes a fresh machine folder that looks like a newly installed Windows. CreateMachine checks the
 * options, creates machine.db with its settings and opens it with UseMachine. Then, in one
 * transaction, it adds the SYSTEM account, makes the system folders and registry under the system
 * identity, and stores the first device preset. Only after the commit are the machine files given
 * to the service account. SetupSteps keeps the first failing step, and its Folder makes nothing
 * more once a step has failed.
 */
#include "machine_setup.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "device_presets.h"
#include "identity_scope.h"
#include "platform/accounts.h"
#include "platform/database.h"
#include "platform/text.h"
#include "windows_layout.h"

namespace platform {

namespace detail {

bool CreateMachineStorage(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::wstring>>& settings,
                          std::string* error);

void SetupSteps::operator()(DWORD status, const char* what) {
    // Only the first failure is kept: a later failing status leaves m_status and m_what as they
    // are, so Why names the step that failed first.
    if (m_status == ERROR_SUCCESS && status != ERROR_SUCCESS) {
        m_status = status;
        m_what = what;
    }
}

void SetupSteps::Folder(const std::wstring& path) {
    // After any earlier failure no folder is made. A failed CreateWindowsFolder is recorded as
    // ERROR_CANTWRITE with the folder's path.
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
    // XP keeps the shared Application Data under All Users and the template profile as Default
    // User. Every other version gets Public and Default under the profiles folder.
    if (os == WindowsVersion::Xp) {
        step.Folder(system.allUsers + L"\\Application Data");
        step.Folder(system.profiles + L"\\Default User");
    } else {
        step.Folder(system.profiles + L"\\Public");
        step.Folder(system.profiles + L"\\Default");
    }
}

}  // namespace detail

namespace {

// Windows picks the three sub-authorities of a machine's SID at random when it is installed.
std::wstring NewMachineSid() {
    std::random_device random;
    std::uniform_int_distribution<std::uint32_t> part(0x10000000u, 0xFFFFFFFEu);
    std::wstring sid = L"S-1-5-21";
    // Each of the three parts is drawn independently and appended in decimal after a hyphen.
    for (int i = 0; i < 3; ++i)
        sid += L"-" + std::to_wstring(part(random));
    return sid;
}

}  // namespace

bool CreateMachine(const std::filesystem::path& folder, const MachineOptions& options,
                   std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot set up machine " + folder.string() + ": " + why;
        return false;
    };
    std::string why;
    if (!machine_admin::CheckMachineOptions(options, &why))
        return fail(why);
    // The name is stored upper-cased, so "pc-1" becomes "PC-1" in the settings and in the
    // registry.
    const std::wstring computer = Upcase(options.name);
    // The settings come with the schema: a machine.db without them is a damaged one.
    if (!detail::CreateMachineStorage(folder,
                                      {{"os", detail::VersionSetting(options.os)},
                                       {"codepage", std::to_wstring(options.codePage)},
                                       {"name", computer},
                                       {"service_uid", std::to_wstring(options.serviceUid)},
                                       {"machine_sid", NewMachineSid()}},
                                      error)) {
        return false;
    }
    // Machine::Current and its database are used only after UseMachine has succeeded on the new
    // folder.
    if (!UseMachine(folder, error))
        return false;
    Machine* machine = Machine::Current();
    auto& db = machine->Db();
    // The SYSTEM row, the preset and any database writes of the steps below are committed
    // together. Any early return leaves tx uncommitted.
    Transaction tx(db);
    auto st = db.Prepare(
        "INSERT INTO accounts (sid, name, domain, kind, uid, profile, logged_on) "
        "VALUES ('S-1-5-18', 'SYSTEM', 'NT AUTHORITY', 'service', NULL, ?, 1)");
    st.Bind(1, detail::SystemFoldersOf(options.os).systemProfile);
    if (!st.Run())
        return fail(db.LastError());
    // Windows sets itself up as the system, whoever runs the installer.
    detail::SystemIdentityScope asSystem;
    detail::SetupSteps step;
    detail::CreateSystemFolders(options.os, step);
    detail::CreateSystemRegistry(options.os, computer, step);
    if (!step.Ok())
        return fail(step.Why());
    // The first of PresetNames is the preset a new machine starts with.
    if (!detail::PutPreset(db, detail::PresetNames().front(), &why))
        return fail(why);
    if (!tx.Commit())
        return fail(db.LastError());
    // This runs only after the commit, because it reads machine.db's settings and hands the
    // database, its journal and its lock file to the service uid.
    if (!SecureMachineFiles(&why))
        return fail(why);
    return true;
}

}  // namespace platform
