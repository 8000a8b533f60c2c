// Windows' private-profile (INI) functions.
//
// The files hold text in the machine's ANSI code page; lines that a write adds or changes end in
// "\r\n", all others keep their bytes. Section and key names match without regard to case and
// blanks around names and values do not count; a value enclosed in matching quotes ('...' or
// "...") is read without them. Lines that start with ";" are comments. Lines before the first
// section belong to none. Of two sections or keys with the same name, the first counts.
//
// A write replaces the whole file (a temporary file in the same folder renamed over the old one,
// flushed to disk after the caller has been answered), so a reader, or a writer's crash at any
// moment, sees the old file or the new one and never a part of either. Files larger than 4 MiB are
// refused (ERROR_FILE_TOO_LARGE): reads give the default, writes fail and leave them as they are.
// Writers of one file take turns across threads and processes, so none loses another's change;
// reads take no lock. Section names, keys and values that hold a line break are refused with
// ERROR_INVALID_PARAMETER, since they would inject lines into the file.
#pragma once

#include "platform/base.h"

namespace platform {

// The value of a key, or the default (null: empty; trailing blanks removed) when the file, the
// section or the key is missing. A null section gives the names of all sections, a null key the
// names of the section's keys, each NUL-terminated and the list ended by a second NUL. Returns the
// characters stored without the final NUL. When the buffer is too small, a value is cut and the
// result is size - 1; a list's last name is cut, two NULs end it, and the result is size - 2.
DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                               LPWSTR returnedString, DWORD size, LPCWSTR fileName);

// The key's value as an integer: leading blanks, an optional sign, then decimal digits or "0x"
// and hexadecimal digits, up to the first other character. The default when the key is missing or
// its value starts with no digit. Negative values come back as their 32-bit pattern.
UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName);

// Writes "key=value" into the section, creating the file and the section when missing; a null
// value deletes the key, a null key the whole section. Even a write that changes nothing creates a
// missing file, empty (so a write of nothing into the empty section name makes an empty file). The
// folder must exist (ERROR_PATH_NOT_FOUND otherwise). All three of section, key and value null asks
// for a flush, which has nothing to do.
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName);

// Gathers the INI writes of the calling thread while it lives, so that a unit of work that
// writes a file many times replaces it once: a process killed at any moment leaves all of the
// group's writes of a file or none. Each write is checked as it is made (the file may be written,
// is not too large, the disk has room) and answers as it would alone. The thread's own reads see
// its writes at once, other threads and processes when the group ends; other writers of the files
// wait for it (at most the busy limit). The files are replaced in the order of their first
// writes; before a database write of the thread the files written so far are replaced first, so
// that files and database change in the caller's order. Groups on one thread nest; the outermost
// one replaces the files.
class ProfileWriteGroup {
  public:
    ProfileWriteGroup();
    // Replaces the files unless Commit did.
    ~ProfileWriteGroup();
    ProfileWriteGroup(const ProfileWriteGroup&) = delete;
    ProfileWriteGroup& operator=(const ProfileWriteGroup&) = delete;

    // Replaces the files now: 0, or the Windows error of the first file that could not be
    // replaced (the others are replaced all the same). A nested group's Commit returns 0.
    [[nodiscard]] DWORD Commit();

  private:
    bool m_closed = false;
};

}  // namespace platform
