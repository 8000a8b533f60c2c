// Copying pictures between device contexts, and drawing icons.

#include "drawing_internal.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"

namespace platform {
namespace {

using ui::detail::DcPainter;

// The part of the source that a copy reads, or a null image when the source has no picture.
QImage SourcePart(HDC source, int x, int y, int width, int height) {
    // A width or height of zero or less gives a null image, and every caller treats that as
    // failure.
    const QImage* image = ui::detail::SourceImage(source);
    if (image == nullptr || width <= 0 || height <= 0) {
        return QImage();
    }
    return image->copy(x, y, width, height);
}

// Maps the three bitwise raster codes to Qt raster operations. Any other code, SRCCOPY included,
// draws the source over the destination.
QPainter::CompositionMode ModeOf(DWORD rop) {
    switch (rop) {
        case SRCPAINT:
            return QPainter::RasterOp_SourceOrDestination;
        case SRCAND:
            return QPainter::RasterOp_SourceAndDestination;
        case SRCINVERT:
            return QPainter::RasterOp_SourceXorDestination;
        default:
            return QPainter::CompositionMode_Source;
    }
}

// Copies an opaque picture with the raster operation; the fills need no source.
BOOL Copy(HDC dest, const QRect& target, HDC source, const QRect& from, DWORD rop, bool smooth) {
    DcPainter painter(dest);
    // A handle that is not a device context fails. One that is a device context but fails Valid
    // below returns TRUE without drawing anything.
    if (!painter.IsDc()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // These fills never read the source, so they succeed even with a null source handle. PATCOPY
    // paints with the context's current brush.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        if (painter.Valid()) {
            QPainter& p = painter.Painter();
            if (rop == PATCOPY) {
                p.fillRect(target, painter.Brush());
            } else {
                p.fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
            }
            painter.Touched(target);
        }
        return TRUE;
    }
    QImage part = SourcePart(source, from.x(), from.y(), from.width(), from.height());
    // This is reached for a source without a picture or an empty source rectangle; both are
    // reported as a bad handle.
    if (part.isNull()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!painter.Valid()) {
        return TRUE;
    }
    // A copy moves colours only; the pictures of a window have no transparency of their own.
    part = part.convertToFormat(QImage::Format_RGB32)
               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter& p = painter.Painter();
    p.setCompositionMode(ModeOf(rop));
    // Only StretchBlt asks for smoothing, because BitBlt draws the source at its own size.
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(target, part);
    painter.Touched(target);
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
            DWORD rop) {
    // Source and target share one width and height, so the picture is drawn unscaled.
    return Copy(dest, QRect(x, y, width, height), source, QRect(xSource, ySource, width, height),
                rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                int widthSource, int heightSource, DWORD rop) {
    return Copy(dest, QRect(x, y, width, height), source,
                QRect(xSource, ySource, widthSource, heightSource), rop, true);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource,
                    int ySource, int widthSource, int heightSource, UINT colorKey) {
    DcPainter painter(dest);
    QImage part = SourcePart(source, xSource, ySource, widthSource, heightSource);
    // Unlike Copy, a bad destination, an empty source and a non-positive target size all report
    // ERROR_INVALID_PARAMETER.
    if (!painter.IsDc() || part.isNull() || width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!painter.Valid()) {
        return TRUE;
    }
    part = part.convertToFormat(QImage::Format_ARGB32);
    // The key is rebuilt from the red, green and blue bytes of the COLORREF in Qt's pixel order,
    // so it can be compared directly with the ARGB32 pixels below.
    const QRgb key = qRgb(GetRValue(colorKey), GetGValue(colorKey), GetBValue(colorKey));
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int column = 0; column < part.width(); ++column) {
            // The key is compared in colour only; what is not the key is drawn opaque.
            line[column] =
                (line[column] & 0x00FFFFFF) == (key & 0x00FFFFFF) ? 0 : (line[column] | 0xFF000000);
        }
    }
    const QRect target(x, y, width, height);
    QPainter& p = painter.Painter();
    // With SourceOver, the key pixels that were set to zero leave the destination unchanged.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, part);
    painter.Touched(target);
    return TRUE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                int widthSource, int heightSource, BLENDFUNCTION blend) {
    DcPainter painter(dest);
    QImage part = SourcePart(source, xSource, ySource, widthSource, heightSource);
    if (!painter.IsDc() || part.isNull() || blend.BlendOp != AC_SRC_OVER || width <= 0 ||
        height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!painter.Valid()) {
        return TRUE;
    }
    // Without AC_SRC_ALPHA the source's own alpha is dropped, so only the constant alpha applies.
    if (!(blend.AlphaFormat & AC_SRC_ALPHA)) {
        part = part.convertToFormat(QImage::Format_RGB32);
    }
    const QRect target(x, y, width, height);
    QPainter& p = painter.Painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A SourceConstantAlpha of 255 draws at full opacity, and 128 draws at about half (128 / 255 ≈
    // 0.5).
    p.setOpacity(blend.SourceConstantAlpha / 255.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, part);
    painter.Touched(target);
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background,
                UINT flags) {
    auto object = ui::detail::FindIcon(icon);
    DcPainter painter(dc);
    if (!object || object->images.empty() || !painter.IsDc()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int width = cx;
    int height = cy;
    // A zero side takes the system icon size under DI_DEFAULTSIZE and otherwise the width of the
    // first image. For example, cx 0 and cy 24 with a 32-wide first image give 32 by 24.
    if (width == 0 || height == 0) {
        const int natural =
            (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : object->images.front().width();
        width = width == 0 ? natural : width;
        height = height == 0 ? natural : height;
    }
    if (!painter.Valid()) {
        return TRUE;
    }
    const QRect target(x, y, width, height);
    QPainter& p = painter.Painter();
    // The background is filled only for a non-null brush that has a colour.
    if (auto color = ui::detail::BrushColor(background); color && background != nullptr) {
        p.fillRect(target, ui::detail::ToQColor(*color));
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The icon image is asked for at the larger side and then scaled into the target.
    p.drawImage(target, ui::detail::IconImage(icon, std::max(width, height)));
    painter.Touched(target);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    // The width and height of the system icon are passed explicitly, so DrawIconEx never falls
    // back to a default size here.
    return DrawIconEx(dc, x, y, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0,
                      nullptr, DI_NORMAL);
}

}  // namespace platform

namespace platform {

COLORREF GetPixel(HDC dc, int x, int y) {
    const QImage* image = ui::detail::SourceImage(dc);
    // A context without a picture, or coordinates outside it, give CLR_INVALID.
    if (image == nullptr || x < 0 || y < 0 || x >= image->width() || y >= image->height()) {
        return CLR_INVALID;
    }
    return ui::detail::FromQColor(image->pixelColor(x, y));
}

}  // namespace platform
