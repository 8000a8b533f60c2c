#include <unistd.h>

#include "platform/database.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform {

namespace detail {
bool CreateMachineStorage(const std::filesystem::path& folder, std::string* error);
}

namespace {

const wchar_t* OsSetting(WindowsVersion os) {
    switch (os) {
        case WindowsVersion::Vista:
            return L"vista";
        case WindowsVersion::Seven:
            return L"7";
        case WindowsVersion::Xp:
        default:
            return L"xp";
    }
}

}  // namespace

bool CreateMachine(const std::filesystem::path& folder, const MachineOptions& options,
                   std::string* error) {
    if (!detail::CreateMachineStorage(folder, error)) return false;
    if (!UseMachine(folder, error)) return false;
    Machine* machine = Machine::Current();
    auto& db = machine->Db();
    Transaction tx(db);
    machine->SetSetting("os", OsSetting(options.os));
    machine->SetSetting("codepage", std::to_wstring(options.codePage));
    machine->SetSetting("name", options.name);
    machine->SetSetting("service_uid", std::to_wstring(options.serviceUid));
    auto st = db.Prepare(
        "INSERT INTO accounts (sid, name, domain, kind, uid, profile, logged_on) "
        "VALUES ('S-1-5-18', 'SYSTEM', 'NT AUTHORITY', 'service', NULL, ?, 1)");
    st.Bind(1, options.os == WindowsVersion::Xp ? L"C:\\WINDOWS\\system32\\config\\systemprofile"
                                                : L"C:\\Windows\\System32\\config\\systemprofile");
    if (!st.Run() || !tx.Commit()) {
        if (error) *error = "cannot set up machine " + folder.string() + ": " + db.LastError();
        return false;
    }
    return true;
}

}  // namespace platform
