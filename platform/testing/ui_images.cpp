/*
 * Looks a bitmap or icon handle up in the drawing layer's object tables and returns the pictures
 * kept there. It gives an empty result when the lookup finds nothing.
 */
#include "ui_images.h"

#include "drawing_internal.h"

namespace platform::testing {

QImage BitmapImage(platform::HBITMAP bitmap) {
    const auto object = ui::detail::FindGdiObject(bitmap, ui::detail::GdiObject::Kind::Bitmap);
    return object ? object->image : QImage();
}

std::vector<QImage> IconImages(platform::HICON icon) {
    const auto object = ui::detail::FindIcon(icon);
    return object ? object->images : std::vector<QImage>();
}

}  // namespace platform::testing
