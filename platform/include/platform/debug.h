// The system debugger output: OutputDebugStringW and OutputDebugStringA.
//
// What a program sends goes to the machine's debugger sink, the file run/debugger.log in the
// machine folder, which people and tests read while programs run: one record per call, written
// with one append so that records of several processes never mix, as "[<process id>] <text>" in
// UTF-8, with a line end added when the text has none. Without a machine nothing is written.
//
// Inside a process a hook sees each text exactly as it was sent, as a debugger attached to the
// process would.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base.h"

namespace platform {

void OutputDebugStringW(LPCWSTR text);
// The text in the machine's ANSI code page.
void OutputDebugStringA(LPCSTR text);

using DebugOutputHook = std::function<void(std::wstring_view text)>;

// Sets the process's hook (an empty function removes it) and answers the one it replaces. The
// hook runs on the sending thread, after the text has gone to the sink.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

}  // namespace platform
