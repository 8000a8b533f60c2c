// Pictures of windows, for reviews and tests: what a window shows, drawn with the frame that
// Windows would draw around it (title bar, close box) when it has one.
#pragma once

#include <filesystem>

#include "platform/ui/types.h"

namespace platform::ui {

// Writes a PNG of the window; false when there is no such window or the file cannot be written.
[[nodiscard]] bool SaveWindowImage(HWND window, const std::filesystem::path& file,
                                   bool withFrame = true);

}  // namespace platform::ui
