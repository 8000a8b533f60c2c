// Setting up a new machine: its storage, its settings and system account, the folders and registry
// of a fresh Windows installation and the factory notebook's devices.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "device_presets.h"
#include "identity_scope.h"
#include "machine_setup.h"
#include "machine_storage.h"
#include "platform/accounts.h"
#include "platform/database.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "windows_layout.h"

namespace platform {

// Windows picks the three sub-authorities of a machine's SID at random when it is installed.
std::wstring NewMachineSid() {
    std::random_device random;
    std::uniform_int_distribution<std::uint32_t> part(0x10000000u, 0xFFFFFFFEu);
    std::wstring sid = L"S-1-5-21";
    for (int i = 0; i < 3; ++i)
        sid += L"-" + std::to_wstring(part(random));
    return sid;
}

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
    if (!UseMachine(folder, error))
        return false;
    Machine* machine = Machine::Current();
    auto& db = machine->Db();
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
    if (!detail::PutFactoryDevices(db, &why))
        return fail(why);
    if (!tx.Commit())
        return fail(db.LastError());
    if (!SecureMachineFiles(&why))
        return fail(why);
    return true;
}

}  // namespace platform
