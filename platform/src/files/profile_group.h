// The INI writes of one thread gathered while a ProfileWriteGroup lives, so that each file is
// replaced once with all of them.
//
// A file's first write in the group takes the file's writers' lock (which shows that the file may
// be written, and makes other writers wait as for one write) and reads it; each write then edits
// that text in memory and is noted, with room kept on the disk for the new file. The thread's own
// reads see the edited text. When the group ends, or before the thread's next database write
// (write_barrier.h), each file is replaced and its lock let go, in the order of the first writes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base.h"
#include "profile_text.h"

namespace platform::detail {

struct ProfileEdit {
    enum class Kind { Set, DeleteKey, DeleteSection };
    Kind kind = Kind::Set;
    std::wstring section;
    std::wstring key;
    std::wstring value;

    // Whether the text changed.
    bool ApplyTo(ProfileText& text) const;
};

// Whether the calling thread gathers its writes.
bool Gathering();

// The gathered text of the file, when the thread has written it in its group.
std::shared_ptr<const ProfileText> GatheredText(const std::filesystem::path& host);

// Notes the write in the thread's group; 0 or the Windows error, with nothing noted.
DWORD Gather(const std::filesystem::path& host, ProfileEdit edit);

// Replaces the files the thread's group has gathered so far and keeps the group open: done before
// any other change of the machine's files or database, so that they change in the thread's order.
void WriteOutGathered();

// Opens a group, or joins the one open on the thread.
void OpenGroup();
// Closes the thread's group; the outermost close replaces the files. 0 or the first error.
DWORD CloseGroup();

}  // namespace platform::detail
