/*
 * Saves a window of this process as a PNG file. The window's widget is rendered to an image, and
 * pixels outside the widget's mask are cleared to transparent. For a top-level window, on request,
 * the image is then wrapped in a drawn title bar and border. WithFrame sizes the larger image from
 * the frame insets of the window's styles, paints the caption, icon, title and close box, puts the
 * client image inside, and outlines the whole.
 */
#include "platform/ui/screenshot.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include "drawing_internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/system.h"
#include "window_internal.h"

namespace platform::ui {
namespace {

// The frame of a top-level window in the desktop's colours: a title bar with the window's icon,
// title and close box, and a thin border.
QImage WithFrame(const QImage& client, const detail::RecordPtr& record) {
    const DWORD style = detail::StyleOf(record);
    const detail::Insets insets = detail::FrameInsets(style, record->exStyle, false);
    // A window whose styles give no top and no left inset has no frame to draw, so the client
    // image comes back unchanged.
    if (insets.top == 0 && insets.left == 0) {
        return client;
    }
    // The frame image is the client plus the insets on each side; for example, a 300x200 client
    // with insets 30 top and 4 elsewhere gives 308x234.
    QImage framed(client.width() + insets.left + insets.right,
                  client.height() + insets.top + insets.bottom, QImage::Format_ARGB32);
    // The fill is left showing only in the border strips, and in the caption strip when the window
    // has no full caption.
    framed.fill(detail::ToQColor(GetSysColor(COLOR_ACTIVECAPTION)));
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect caption(0, 0, framed.width(), insets.top);
    // WS_CAPTION is two style bits, so both must be set for a title bar to be drawn.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        QLinearGradient band(caption.topLeft(), caption.bottomLeft());
        band.setColorAt(0.0, QColor(0x3A, 0x6E, 0xB4));
        band.setColorAt(1.0, QColor(0x25, 0x52, 0x96));
        painter.fillRect(caption, band);
        int textLeft = insets.left + 6;
        // The first icon handle is used when set, otherwise the second; with neither, the title
        // starts nearer the left edge.
        HICON icon = record->icons[0] != nullptr ? record->icons[0] : record->icons[1];
        if (icon != nullptr) {
            const QImage picture = detail::IconImage(icon, 16);
            // The 16-pixel icon is centred in the caption height; with a 26-pixel caption it goes
            // at y 6.
            painter.drawImage(QPoint(insets.left + 4, (insets.top - 16) / 2 + 1), picture);
            textLeft += 20;
        }
        QFont font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The title's box stops 30 pixels short of the right edge, which leaves room for the close
        // box.
        painter.drawText(QRect(textLeft, 0, framed.width() - textLeft - 30, insets.top),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdWString(detail::TextOf(record)));
        if (style & WS_SYSMENU) {
            // An 18x18 box 22 pixels in from the right inset; with a frame 308 wide and a right
            // inset of 4, it starts at x 282.
            const QRect box(framed.width() - insets.right - 22, (insets.top - 18) / 2 + 1, 18, 18);
            painter.setBrush(QColor(0xC8, 0x45, 0x35));
            painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
            // Half-pixel insets put the antialiased 1-pixel outline on pixel centres, so it stays
            // sharp inside the box.
            painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(box.topLeft() + QPoint(5, 5), box.bottomRight() - QPoint(5, 5));
            painter.drawLine(QPoint(box.right() - 5, box.top() + 5),
                             QPoint(box.left() + 5, box.bottom() - 5));
        }
    }
    // The client goes on after the caption and the fill, so it covers the fill everywhere except
    // the frame.
    painter.drawImage(insets.left, insets.top, client);
    painter.setPen(QColor(0x20, 0x40, 0x70));
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // With antialiasing off and the rectangle shrunk by one, the 1-pixel border lies fully on the
    // image's last row and column.
    painter.drawRect(framed.rect().adjusted(0, 0, -1, -1));
    return framed;
}

}  // namespace

// Answers false when the handle is not a window of this process, when the window has no widget, or
// when the file cannot be written.
bool SaveWindowImage(HWND window, const std::filesystem::path& file, bool withFrame) {
    return detail::OnUi<bool>(
        [&] {
            detail::RecordPtr record = detail::WindowTable::Get().FindLocal(window);
            if (!record || record->widget == nullptr) {
                return false;
            }
            QImage image = record->widget->grab().toImage();
            // A window with a region shows nothing outside it, also on a display that cannot
            // shape windows (the offscreen platform).
            const QRegion shape = record->widget->mask();
            if (!shape.isEmpty()) {
                // Clearing needs an alpha channel, so the grabbed image is converted to ARGB32
                // first.
                image = image.convertToFormat(QImage::Format_ARGB32);
                QPainter painter(&image);
                // The clip is the whole image minus the mask, so the clear below touches only the
                // pixels outside the window's region.
                painter.setClipRegion(QRegion(image.rect()).subtracted(shape));
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(image.rect(), Qt::transparent);
            }
            // Child windows are never framed, even when withFrame is set.
            if (withFrame && !record->IsChild()) {
                image = WithFrame(image, record);
            }
            // Written as PNG whatever the file's extension.
            return image.save(QString::fromStdString(file.string()), "PNG");
        },
        false);
}

}  // namespace platform::ui
