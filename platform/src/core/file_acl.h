// Access lists on files and folders of the machine folder, so that the kernel itself refuses a
// process that the layer's own checks would refuse: an object's backing file or a profile folder
// is opened only by the Linux users of the accounts that may use it.
//
// The owner and "others" are the file's mode; further users need a POSIX access list, written as
// the file system's extended attribute. A file system without access lists keeps the mode only,
// which leaves out the further users (it never opens the file to everybody instead).
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform::detail {

// Permission bits as in a mode: 4 read, 2 write, 1 execute (search for folders).
struct FileAccess {
    unsigned owner = 6;
    unsigned others = 0;
    // Further users, each with userBits (the owner has its own bits; the inherited list of a
    // folder names it too, for files that others make in it).
    std::vector<uid_t> users;
    unsigned userBits = 6;
    bool inherit = false;  // folders: new entries get the same list
};

// Sets fd's mode bits (the owner's group gets what others get, and a folder loses its sticky bit)
// and its access list. False with errno when the
// mode cannot be set; a file system that cannot keep access lists is no failure. fd may be an
// O_PATH descriptor, whose closing leaves the process's locks on the file as they are.
[[nodiscard]] bool SetFileAccess(int fd, const FileAccess& access);

// The uids of the machine's service account and of its administrators that have one.
std::vector<uid_t> PrivilegedUids();

// The machine's service uid, when the machine names one.
bool ServiceUid(uid_t* uid);

// The access of the machine's namespace folder of kernel objects: everyone may look objects up,
// the service uid and the administrators' uids may add and remove them.
FileAccess MachineNamespaceAccess();

// Gives the machine's namespace folder (run/objects) its access anew, as the machine's
// administrators changed; nothing when this process may not change the folder.
void RefreshMachineNamespace();

}  // namespace platform::detail
