// What the list control's icon view needs of an image list: its pictures as they are now.
#pragma once

#include <QImage>
#include <QSize>
#include <vector>

#include "platform/ui/image_list.h"

namespace platform::ui::detail {

// The pictures (ARGB, masked parts transparent); empty for a handle that names no image list.
std::vector<QImage> ImageListPictures(HIMAGELIST list);
// The size of the list's pictures; an empty size for a bad handle.
QSize ImageListSize(HIMAGELIST list);

}  // namespace platform::ui::detail
