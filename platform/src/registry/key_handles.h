// The process's table of open registry keys behind HKEY values.
//
// HKEY values of opened keys are small multiples of 4, never reused, and never collide with the
// predefined roots (0x80000000 and up). The table is shared by all threads of the process.
#pragma once

#include <optional>

#include "platform/base.h"
#include "registry_store.h"

namespace platform::detail {

struct OpenKey {
    KeyRef ref;
    DWORD access = 0;  // the rights granted when the key was opened
};

HKEY InsertKeyHandle(const OpenKey& key);
std::optional<OpenKey> LookupKeyHandle(HKEY handle);
bool RemoveKeyHandle(HKEY handle);

}  // namespace platform::detail
