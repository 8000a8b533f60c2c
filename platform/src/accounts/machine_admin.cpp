/*
 * Manages the machine's local accounts: adding one with its profile folders, hives, ProfileList
 * entry and record in machine.db, and logging accounts on and off by mounting or unmounting their
 * hives. Each public change first checks for a machine and a privileged caller, then works as the
 * system identity inside a machine.db transaction and answers a Windows error code, with the
 * reason in why when a caller asks for it. AddAccount builds the profile through NewProfile, which
 * deletes it again unless the commit succeeded; files go to the account's uid only after that
 * commit.
 */
#include <string>
#include <system_error>

#include "file_acl.h"
#include "hives.h"
#include "identity_scope.h"
#include "machine_setup.h"
#include "new_profile.h"
#include "platform/accounts.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile_owner.h"
#include "registry_values.h"
#include "windows_layout.h"

namespace platform::machine_admin {

namespace {

// The RID given to the account added when the machine has no next_rid setting; each add stores the
// one after.
constexpr DWORD kFirstRid = 1003;
constexpr std::size_t kMaxAccountName = 20;

DWORD Report(std::string* why, DWORD code, const std::string& text) {
    if (why)
        *why = text;
    return code;
}

std::string Quote(const std::wstring& text) {
    return "\"" + ToUtf8(text) + "\"";
}

std::string ErrorText(DWORD code) {
    return "error " + std::to_string(code);
}

// Windows' rules for a local user name: 1 to 20 characters, none of "/\[]:;|=,+*?<>@ or a control
// character, and not only dots and blanks.
bool IsValidAccountName(const std::wstring& name) {
    // For example a.b and Mary Ann pass, while ... or a name of blanks fails, as does any name
    // over 20 characters.
    if (name.empty() || name.size() > kMaxAccountName)
        return false;
    bool onlyDotsAndBlanks = true;
    for (wchar_t c : name) {
        if (c < 32 || std::wstring_view(L"\"/\\[]:;|=,+*?<>@").find(c) != std::wstring_view::npos) {
            return false;
        }
        if (c != L'.' && c != L' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

const char* KindText(AccountKind kind) {
    return kind == AccountKind::Administrator ? "admin" : "limited";
}

// The profile folders of a new account and the hives in them; undone as a whole when a later step
// fails, so a failed AddAccount leaves no trace on the drive.
class NewProfile {
  public:
    // Only works out the folder names; nothing is created until Create.
    NewProfile(WindowsVersion os, const std::wstring& profile)
        : m_folders(detail::ProfileFoldersOf(os, profile)) {}
    // m_host is set only once the profile folder exists, so a failure creating it removes nothing;
    // Keep stops the removal once the account is committed.
    ~NewProfile() {
        if (m_keep || m_host.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_host, ec);
    }
    NewProfile(const NewProfile&) = delete;
    NewProfile& operator=(const NewProfile&) = delete;

    const detail::ProfileFolders& Folders() const { return m_folders; }

    DWORD Create(std::string* why) {
        if (!detail::CreateWindowsFolder(m_folders.profile))
            return Report(why, ERROR_CANTWRITE,
                          "cannot create the folder " + Quote(m_folders.profile));
        // A profile without a host path leaves m_host empty, so its folders are not removed on
        // failure.
        m_host = ToHostPath(m_folders.profile).value_or(std::filesystem::path());
        for (const auto* folder : {&m_folders.localAppData, &m_folders.appData, &m_folders.desktop,
                                   &m_folders.personal, &m_folders.temp}) {
            if (!detail::CreateWindowsFolder(*folder))
                return Report(why, ERROR_CANTWRITE, "cannot create the folder " + Quote(*folder));
        }
        // The folder holding the classes hive is the part of its path before the last backslash,
        // and it must exist before the hive file is made.
        auto classesFolder = m_folders.classesHive.substr(0, m_folders.classesHive.rfind(L'\\'));
        if (!detail::CreateWindowsFolder(classesFolder)) {
            return Report(why, ERROR_CANTWRITE, "cannot create the folder " + Quote(classesFolder));
        }
        for (const auto* hive : {&m_folders.userHive, &m_folders.classesHive}) {
            if (DWORD status = detail::CreateHive(*hive); status != ERROR_SUCCESS) {
                return Report(why, status,
                              "cannot create the hive " + Quote(*hive) + ": " + ErrorText(status));
            }
        }
        return ERROR_SUCCESS;
    }

    void Keep() { m_keep = true; }

  private:
    detail::ProfileFolders m_folders;
    std::filesystem::path m_host;
    bool m_keep = false;
};

// Mounts a new hive for as long as it is being filled.
class TemporaryMount {
  public:
    // Mounts in the constructor; Status tells whether it did.
    TemporaryMount(const std::wstring& name, const std::wstring& file)
        : m_name(name), m_status(detail::MountHive(name, file)) {}
    ~TemporaryMount() {
        // Unmounts only a hive this object mounted.
        if (m_status == ERROR_SUCCESS)
            detail::UnmountHive(m_name);
    }
    TemporaryMount(const TemporaryMount&) = delete;
    TemporaryMount& operator=(const TemporaryMount&) = delete;
    DWORD Status() const { return m_status; }

  private:
    std::wstring m_name;
    DWORD m_status;
};

// ProfileImagePath as Windows writes it: XP through %SystemDrive%, Vista and 7 as the plain path.
std::wstring ProfileImagePath(WindowsVersion os, const std::wstring& profile) {
    // On XP, C:\Documents and Settings\Bob becomes %SystemDrive%\Documents and Settings\Bob; other
    // drives and versions keep the path.
    if (os == WindowsVersion::Xp && profile.starts_with(L"C:"))
        return L"%SystemDrive%" + profile.substr(2);
    return profile;
}

DWORD CheckCaller(std::string* why) {
    // Each public change runs this first, so Machine::Current() is not null in the code after it.
    if (!Machine::Current())
        return Report(why, ERROR_NOT_READY, "there is no machine");
    if (!ProcessIsPrivileged()) {
        return Report(why, ERROR_ACCESS_DENIED,
                      "only an administrator or the service account may manage accounts");
    }
    return ERROR_SUCCESS;
}

// Logon and logoff: body mounts or unmounts the account's hives; together with the logged-on mark
// they are one transaction, read and written in turn with other logons, and a failure anywhere
// leaves the hives as they were.
template <class Body>
DWORD ChangeSession(const std::wstring& name, bool loggedOn, std::string* why, Body&& body) {
    if (DWORD status = CheckCaller(why); status != ERROR_SUCCESS)
        return status;
    // The account is looked up inside the transaction, so the logged_on value body sees is the one
    // the update replaces.
    detail::SystemIdentityScope asSystem;
    auto& db = Machine::Current()->Db();
    Transaction tx(db);
    if (!tx.Begun())
        return Report(why, ERROR_BADDB, "cannot change machine.db: " + db.LastError());
    auto account = FindAccountByName(name);
    if (!account)
        return Report(why, ERROR_NO_SUCH_USER, "there is no account " + Quote(name));
    // A failing body returns before Commit, so no logged_on change is recorded.
    if (DWORD status = body(*account); status != ERROR_SUCCESS)
        return status;
    auto update = db.Prepare("UPDATE accounts SET logged_on = ? WHERE sid = ?");
    update.Bind(1, std::int64_t{loggedOn ? 1 : 0}).Bind(2, account->sid);
    if (!update.Run() || !tx.Commit())
        return Report(why, ERROR_BADDB, "cannot record the change: " + db.LastError());
    return ERROR_SUCCESS;
}

}  // namespace

std::wstring MachineSid() {
    Machine* machine = Machine::Current();
    return machine ? machine->Setting("machine_sid") : std::wstring();
}

std::vector<Account> ListAccounts() {
    return AllAccounts();
}

DWORD AddAccount(const std::wstring& name, AccountKind kind, std::optional<unsigned> uid,
                 std::string* why, Account* created) {
    if (DWORD status = CheckCaller(why); status != ERROR_SUCCESS)
        return status;
    if (kind == AccountKind::Service) {
        return Report(why, ERROR_INVALID_PARAMETER, "a new account is an administrator or limited");
    }
    if (!IsValidAccountName(name)) {
        return Report(why, ERROR_INVALID_ACCOUNT_NAME,
                      "the account name " + Quote(name) +
                          " is not valid: 1 to 20 characters, none of \"/\\[]:;|=,+*?<>@");
    }
    Machine* machine = Machine::Current();
    // Read before the transaction; the account name may not equal the computer name in any case.
    const std::wstring computer = machine->Setting("name");
    const std::wstring machineSid = machine->Setting("machine_sid");
    if (EqualsNoCase(name, computer)) {
        return Report(why, ERROR_INVALID_ACCOUNT_NAME,
                      "an account cannot be named like the computer " + Quote(computer));
    }
    if (machineSid.empty())
        return Report(why, ERROR_BADDB, "the machine has no machine SID");
    const WindowsVersion os = detail::VersionFromSetting(machine->Setting("os"));

    detail::SystemIdentityScope asSystem;
    auto& db = machine->Db();
    Transaction tx(db);
    if (!tx.Begun())
        return Report(why, ERROR_BADDB, "cannot change machine.db: " + db.LastError());
    // Duplicate names and uids are checked inside the transaction that inserts the row.
    if (FindAccountByName(name)) {
        return Report(why, ERROR_USER_EXISTS, "an account named " + Quote(name) + " exists");
    }
    if (uid) {
        if (auto owner = FindAccountByUid(*uid)) {
            return Report(why, ERROR_ALREADY_EXISTS,
                          "uid " + std::to_string(*uid) + " is mapped to " + Quote(owner->name));
        }
    }
    const std::wstring profile = detail::NewProfileFolder(os, name);
    {
        auto host = ToHostPath(profile);
        std::error_code ec;
        // A profile folder that exists, or one with no host path, is refused before anything is
        // created.
        if (!host || std::filesystem::exists(*host, ec)) {
            return Report(why, ERROR_ALREADY_EXISTS,
                          "the profile folder " + Quote(profile) + " exists");
        }
    }
    // With next_rid unset the account gets machineSid-1003 and next_rid becomes 1004.
    const auto rid = static_cast<DWORD>(machine->SettingInt("next_rid", kFirstRid));
    const std::wstring sid = machineSid + L"-" + std::to_wstring(rid);

    NewProfile newProfile(os, profile);
    if (DWORD status = newProfile.Create(why); status != ERROR_SUCCESS)
        return status;
    {
        // The hive is mounted under the SID only while it is filled; the scope ends before the
        // ProfileList entry is written.
        TemporaryMount mount(sid, newProfile.Folders().userHive);
        if (mount.Status() != ERROR_SUCCESS) {
            return Report(why, mount.Status(),
                          "cannot load the new hive: " + ErrorText(mount.Status()));
        }
        if (DWORD status = detail::PopulateNewProfile(sid, newProfile.Folders(), name);
            status != ERROR_SUCCESS) {
            return Report(why, status, "cannot fill the new hive: " + ErrorText(status));
        }
    }
    if (DWORD status = detail::WriteProfileListEntry(sid, ProfileImagePath(os, profile));
        status != ERROR_SUCCESS) {
        return Report(why, status, "cannot write the ProfileList entry: " + ErrorText(status));
    }
    auto insert = db.Prepare(
        "INSERT INTO accounts (sid, name, domain, kind, uid, profile, logged_on) "
        "VALUES (?, ?, ?, ?, ?, ?, 0)");
    // domain is the computer name, and kind is stored as the text admin or limited.
    insert.Bind(1, sid).Bind(2, name).Bind(3, computer).Bind(4, std::string(KindText(kind)));
    if (uid) {
        insert.Bind(5, static_cast<std::int64_t>(*uid));
    } else {
        // Without a uid the column is NULL.
        insert.BindNull(5);
    }
    insert.Bind(6, profile);
    if (!insert.Run())
        return Report(why, ERROR_BADDB, "cannot add the account: " + db.LastError());
    // next_rid advances in the same transaction as the insert, and only after the insert ran.
    if (!machine->SetSetting("next_rid", std::to_wstring(rid + 1)) || !tx.Commit())
        return Report(why, ERROR_BADDB, "cannot add the account: " + db.LastError());
    // The profile is kept only from here; a failure after this point returns with the account and
    // its profile in place.
    newProfile.Keep();
    if (uid) {
        // Giving the files away opens and closes each of them, which would pull the locks from
        // under this thread's connections to the new hives.
        detail::CloseHiveConnections();
        // Without a host path the files are not handed over, and the add still succeeds.
        if (auto host = ToHostPath(profile)) {
            if (DWORD status = detail::GiveProfileTo(*host, static_cast<uid_t>(*uid), why);
                status != ERROR_SUCCESS) {
                return status;
            }
        }
        // A new administrator may add "Global\" objects and open every profile at once.
        if (kind == AccountKind::Administrator) {
            detail::RefreshMachineNamespace();
            // Where this process may: an administrator's processes write machine.db.
            if (!SecureMachineFiles(why))
                return ERROR_ACCESS_DENIED;
            // Each other account that has a uid and is not the service account gets its own
            // profile handed back; profiles without a host path are skipped.
            for (const Account& other : AllAccounts()) {
                if (other.sid == sid || !other.uid || other.kind == AccountKind::Service)
                    continue;
                auto host = ToHostPath(other.profile);
                if (!host)
                    continue;
                if (DWORD status =
                        detail::GiveProfileTo(*host, static_cast<uid_t>(*other.uid), why);
                    status != ERROR_SUCCESS) {
                    return status;
                }
            }
        }
    }
    // An empty Account is stored if the new row cannot be read back.
    if (created)
        *created = FindAccountBySid(sid).value_or(Account{});
    return ERROR_SUCCESS;
}

DWORD Logon(const std::wstring& name, std::string* why) {
    return ChangeSession(name, true, why, [&](const Account& account) {
        if (account.loggedOn)
            return Report(why, ERROR_ALREADY_EXISTS, Quote(account.name) + " is logged on already");
        // The folder layout follows the machine's Windows version, as it did when the account was
        // added.
        auto folders = detail::ProfileFoldersOf(detail::MachineVersion(), account.profile);
        // The user hive mounts under the SID and the classes hive under SID_Classes, the names
        // Logoff unmounts.
        const std::pair<std::wstring, const std::wstring*> hives[] = {
            {account.sid, &folders.userHive},
            {account.sid + L"_Classes", &folders.classesHive},
        };
        for (const auto& [mount, file] : hives) {
            if (DWORD status = detail::MountHive(mount, *file); status != ERROR_SUCCESS) {
                return Report(
                    why, status,
                    "cannot load the hive " + Quote(*file) + ": " + ErrorText(status) +
                        (status == ERROR_SHARING_VIOLATION ? " (a program has loaded it)" : ""));
            }
        }
        return DWORD{ERROR_SUCCESS};
    });
}

DWORD Logoff(const std::wstring& name, std::string* why) {
    return ChangeSession(name, false, why, [&](const Account& account) {
        if (account.kind == AccountKind::Service)
            return Report(why, ERROR_ACCESS_DENIED, "the service account cannot log off");
        if (!account.loggedOn)
            return Report(why, ERROR_NO_SUCH_LOGON_SESSION,
                          Quote(account.name) + " is not logged on");
        // The classes hive is unmounted before the user hive, and a hive that is not mounted is
        // skipped.
        for (const std::wstring& mount : {account.sid + L"_Classes", account.sid}) {
            if (!detail::IsHiveMounted(mount))
                continue;
            if (DWORD status = detail::UnmountHive(mount); status != ERROR_SUCCESS) {
                return Report(
                    why, status,
                    "cannot unload HKEY_USERS\\" + ToUtf8(mount) + ": " + ErrorText(status));
            }
        }
        return DWORD{ERROR_SUCCESS};
    });
}

}  // namespace platform::machine_admin
