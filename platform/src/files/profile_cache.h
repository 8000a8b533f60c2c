// Parsed INI files kept between reads. A caller reads the same file many times in a row (a scheme
// is a dozen keys of one file, each a call of its own), and parsing the whole file each time was
// most of the cost of a read.
//
// A kept text is used without reading the file only while the file's identity (device, inode,
// size, modification and change times in nanoseconds) matches a stat taken before the read, so a
// write by any process, through these functions or not, is seen by the next read. Writers replace
// files with a rename, which gives the file a new identity; an in-place rewrite changes the change
// time at least. A file whose last change is younger than a few timer ticks may change again
// within the same tick leaving every field of its identity as it was: such a file is read at every
// read, and its kept text is taken only when the bytes read are the bytes it was made from.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base.h"
#include "profile_text.h"

namespace platform::detail {

// The parsed text of the file; null with the Windows error when it cannot be read (as
// ReadWholeFile). The text may be shared with other readers and must not be changed. status, when
// given, is the file's status taken just before by the caller, for telling whether a kept text
// is still the file's.
std::shared_ptr<const ProfileText> ReadProfileText(const std::filesystem::path& host, DWORD* error,
                                                   const struct stat* status = nullptr);

// The text of bytes read from the file: the kept one when it was made from the same bytes,
// otherwise parsed. Shared as ReadProfileText's.
std::shared_ptr<const ProfileText> ProfileTextOf(const std::filesystem::path& host,
                                                 const std::string& bytes);

// Keeps text, which this process has just written to the file as bytes, for the reads that
// follow; written is the new file's status. The text must no longer change.
void KeepWrittenText(const std::filesystem::path& host, const struct stat& written,
                     std::string bytes, std::shared_ptr<const ProfileText> text);

}  // namespace platform::detail
