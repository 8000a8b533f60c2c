// Windows of the account's other processes, reached over the window station.
#pragma once

#include "platform/ui/types.h"
#include "window_table.h"

namespace platform::ui::detail {

// A top-level window of another process of the account with that class and title (null: any), as
// a local proxy handle; null when there is none.
HWND FindRemoteWindow(const wchar_t* className, const wchar_t* windowName);

// On the proxy of a remote window. Failures set the last error (ERROR_INVALID_WINDOW_HANDLE when
// the window or its process is gone).
bool PostRemote(const RecordPtr& proxy, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendRemote(const RecordPtr& proxy, UINT message, WPARAM wParam, LPARAM lParam);
bool RemoteIsWindow(const RecordPtr& proxy);
bool RemoteDeleteNotifyIcon(const RecordPtr& proxy, UINT id);

// Messages whose parameters point into the sender's memory cannot go to another process.
bool CarriesPointers(UINT message);

// Starts and stops serving this process's windows to the account's other processes.
bool StartWindowStation();
void StopWindowStation();

}  // namespace platform::ui::detail
