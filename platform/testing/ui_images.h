// The pictures behind bitmap and icon handles, for tests outside the layer that check what a
// resource library hands out (sizes, colour keys, transparency).
#pragma once

#include <QImage>
#include <vector>

#include "platform/ui/types.h"

namespace platform::testing {

// The bitmap's picture; a null image when the handle is no bitmap.
QImage BitmapImage(platform::HBITMAP bitmap);

// The icon's pictures, one per size; none when the handle is no icon.
std::vector<QImage> IconImages(platform::HICON icon);

}  // namespace platform::testing
