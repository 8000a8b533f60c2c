// Object names: from the caller's text to the name within the machine's namespace and to the file
// that backs the object.
#pragma once

#include <optional>
#include <string>

#include "platform/base.h"

namespace platform::sync_detail {

struct ObjectName {
    std::wstring name;     // without the "Global\" or "Local\" prefix
    std::string fileName;  // the backing file's name in the namespace folder
    bool global = false;   // named with "Global\": the machine's namespace, whoever asks
};

// The name as the namespace knows it, or none with the Windows error in *error. The text comes from
// callers and peers, so it is encoded, never used as a path: the file name holds only letters,
// digits and "_-.%#" and never starts with a dot.
std::optional<ObjectName> ParseObjectName(const wchar_t* text, DWORD* error);

}  // namespace platform::sync_detail
