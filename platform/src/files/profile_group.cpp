#include "profile_group.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "profile_cache.h"
#include "profile_store.h"
#include "write_barrier.h"

namespace platform::detail {

namespace {

struct GatheredFile {
    std::filesystem::path host;
    std::string base;  // the bytes the text was read from
    std::shared_ptr<ProfileText> text;
    std::vector<ProfileEdit> edits;
    // The file's writers' lock, held until the file is replaced: other writers wait for the
    // group, as they would for one write, and nothing they write is lost.
    std::unique_ptr<ProfileLock> lock;
    bool changed = false;
    // Room kept on the disk for the new file, so that a full disk fails the write that fills it
    // and not the group's end, after the caller was told the write was done.
    UniqueFd room;
    off_t reserved = 0;
    off_t growth = 0;  // what the edits may add to the file at most
};

struct Group {
    int depth = 0;
    std::vector<GatheredFile> files;  // in the order of their first writes
    DWORD error = ERROR_SUCCESS;      // the first replace that failed

    GatheredFile* Find(const std::filesystem::path& host) {
        for (auto& file : files) {
            if (file.host == host)
                return &file;
        }
        return nullptr;
    }
};

thread_local Group t_group;

// Reads the file under its writers' lock, which also shows that it may be written; a missing file
// is made, as a write makes it.
DWORD ReadForWriting(const std::filesystem::path& host, std::string* bytes,
                     std::unique_ptr<ProfileLock>* held) {
    DWORD error = ERROR_SUCCESS;
    auto lock = ProfileLock::Acquire(host, &error);
    if (!lock)
        return error;
    if (DWORD refused = CheckReplaceable(host))
        return refused;
    if (!ReadWholeFile(host, bytes, &error) && error != ERROR_FILE_NOT_FOUND)
        return error;
    if (held)
        *held = std::move(lock);
    return ERROR_SUCCESS;
}

// Replaces the file with bytes made from text, unless it holds them already, and keeps the text
// for the reads that follow.
DWORD ReplaceWith(GatheredFile& file, std::shared_ptr<const ProfileText> text,
                  const std::string& current) {
    std::string bytes = text->Serialize();
    // Writes that undo each other (a probe of whether the file takes writes) change nothing.
    if (bytes == current)
        return ERROR_SUCCESS;
    struct stat written {};
    if (DWORD error = ReplaceContents(file.host, bytes, &written, &file.room))
        return error;
    KeepWrittenText(file.host, written, std::move(bytes), std::move(text));
    return ERROR_SUCCESS;
}

DWORD Replace(GatheredFile& file) {
    if (!file.changed)
        return ERROR_SUCCESS;
    std::string bytes;
    DWORD error = ERROR_SUCCESS;
    if (!ReadWholeFile(file.host, &bytes, &error) && error != ERROR_FILE_NOT_FOUND)
        return error;
    if (bytes == file.base)
        return ReplaceWith(file, std::move(file.text), bytes);
    // Someone who does not take the writers' lock changed the file meanwhile: the writes go onto
    // what it holds now.
    auto text = std::make_shared<ProfileText>(ProfileText::Parse(bytes));
    for (const auto& edit : file.edits)
        edit.ApplyTo(*text);
    return ReplaceWith(file, std::move(text), bytes);
}

// The most bytes an edit can add: each character may take four bytes in any encoding, and a new
// section adds its header.
off_t GrowthOf(const ProfileEdit& edit) {
    return static_cast<off_t>(4 * (edit.section.size() + edit.key.size() + edit.value.size()) + 16);
}

// Keeps room on the disk for the file as the edits may make it; 0 or ERROR_DISK_FULL.
DWORD KeepRoom(GatheredFile& file, off_t growth) {
    off_t needed = static_cast<off_t>(file.base.size()) + file.growth + growth;
    if (needed <= file.reserved)
        return ERROR_SUCCESS;
    // Twice what is needed, so that a request's many writes reserve a few times only.
    off_t wanted = 2 * needed;
    DWORD error = ERROR_SUCCESS;
    if (!file.room) {
        file.room = ReserveRoom(file.host, wanted, &error);
        if (!file.room)
            file.reserved = std::numeric_limits<off_t>::max();
    } else {
        error = Reserve(file.room, wanted);
    }
    if (error == ERROR_DISK_FULL && Reserve(file.room, needed) == ERROR_SUCCESS)
        error = ERROR_SUCCESS, wanted = needed;
    if (error != ERROR_SUCCESS)
        return error;
    file.reserved = std::max(file.reserved, wanted);
    return ERROR_SUCCESS;
}

// Writes out the thread's gathered files and keeps its group open; the files and the database
// then change in the order of the thread's writes.
void WriteOut() {
    std::vector<GatheredFile> files = std::exchange(t_group.files, {});
    for (auto& file : files) {
        DWORD error = Replace(file);
        if (t_group.error == ERROR_SUCCESS)
            t_group.error = error;
    }
}

}  // namespace

void WriteOutGathered() {
    if (t_group.depth > 0 && !t_group.files.empty())
        WriteOut();
}

bool ProfileEdit::ApplyTo(ProfileText& text) const {
    switch (kind) {
        case Kind::Set:
            return text.SetValue(section, key, value);
        case Kind::DeleteKey:
            return text.DeleteKey(section, key);
        case Kind::DeleteSection:
            return text.DeleteSection(section);
    }
    return false;
}

bool Gathering() {
    return t_group.depth > 0;
}

std::shared_ptr<const ProfileText> GatheredText(const std::filesystem::path& host) {
    if (GatheredFile* file = t_group.Find(host))
        return file->text;
    return nullptr;
}

DWORD Gather(const std::filesystem::path& host, ProfileEdit edit) {
    GatheredFile* file = t_group.Find(host);
    if (!file) {
        GatheredFile fresh;
        fresh.host = host;
        if (DWORD error = ReadForWriting(host, &fresh.base, &fresh.lock))
            return error;
        // The text this process read or wrote last is most often the file's still.
        fresh.text = std::make_shared<ProfileText>(*ProfileTextOf(host, fresh.base));
        t_group.files.push_back(std::move(fresh));
        file = &t_group.files.back();
    }
    // The text may be shared with a reader of this thread that still holds it; it is edited in a
    // copy only then.
    if (file->text.use_count() > 1)
        file->text = std::make_shared<ProfileText>(*file->text);
    if (!edit.ApplyTo(*file->text)) {
        file->edits.push_back(std::move(edit));
        return ERROR_SUCCESS;
    }
    off_t growth = GrowthOf(edit);
    if (DWORD error = KeepRoom(*file, growth)) {
        // The write is refused: the text goes back to what the earlier writes made of it.
        auto text = std::make_shared<ProfileText>(*ProfileTextOf(file->host, file->base));
        for (const auto& earlier : file->edits)
            earlier.ApplyTo(*text);
        file->text = std::move(text);
        return error;
    }
    file->growth += growth;
    file->changed = true;
    file->edits.push_back(std::move(edit));
    return ERROR_SUCCESS;
}

void OpenGroup() {
    static const bool set = (SetWriteBarrier(&WriteOutGathered), true);
    (void)set;
    ++t_group.depth;
}

DWORD CloseGroup() {
    if (t_group.depth == 0 || --t_group.depth > 0)
        return ERROR_SUCCESS;
    WriteOut();
    return std::exchange(t_group.error, ERROR_SUCCESS);
}

}  // namespace platform::detail
