// The pictures behind bitmap and icon handles, for tests outside the layer that check what a
// resource library hands out (sizes, colour keys, transparency).
#pragma once

#include <QImage>
#include <vector>

#include "platform/ui/types.h"

namespace platform::testing {

// Colours that the drawing tests paint and look for.
inline constexpr QRgb kRed = 0xFFFF0000;
inline constexpr QRgb kBlue = 0xFF0000FF;
inline constexpr QRgb kWhite = 0xFFFFFFFF;

// The bitmap's picture; a null image when the handle is no bitmap.
QImage BitmapImage(platform::HBITMAP bitmap);

// The icon's pictures, one per size; none when the handle is no icon.
std::vector<QImage> IconImages(platform::HICON icon);

}  // namespace platform::testing
