#include "platform/headless_window.h"

#include <cstdint>

namespace platform::headless {

namespace {

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

thread_local HCURSOR t_cursor = nullptr;

}  // namespace

LRESULT SendMessageW(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance == nullptr && (name == IDC_ARROW || name == IDC_WAIT)) {
        // A system cursor is named by its number, which serves as its handle.
        return reinterpret_cast<HCURSOR>(const_cast<wchar_t*>(name));
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = t_cursor;
    t_cursor = cursor;
    return previous;
}

}  // namespace platform::headless
