// Filling, framing, shapes, lines and text.

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "drawing_internal.h"
#include "platform/ui/drawing.h"

namespace platform {
namespace {

using ui::detail::DcPainter;
using ui::detail::ToQColor;

// GDI rectangles leave out their right and bottom edge.
QRect ToQRect(const RECT& rect) {
    // {0, 0, 10, 5} becomes the corners (0, 0) and (9, 4), that is, 10 × 5 pixels.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

QString TextOf(LPCWSTR text, int count) {
    if (text == nullptr) {
        return QString();
    }
    // A negative count means the text runs to its terminating null. A null pointer gives an empty
    // string.
    if (count < 0) {
        return QString::fromWCharArray(text);
    }
    return QString::fromWCharArray(text, count);
}

// Draws a shape with the context's pen and brush.
template <class Draw>
BOOL Shape(HDC dc, const QRect& bounds, bool smooth, Draw draw) {
    DcPainter painter(dc);
    // FALSE only for an unknown handle. A context that draws on nothing still reports success.
    if (!painter.IsDc()) {
        return FALSE;
    }
    if (!painter.Valid()) {
        return TRUE;
    }
    QPainter& p = painter.Painter();
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setPen(painter.Pen());
    p.setBrush(painter.Brush());
    draw(p);
    // The 2-pixel margin covers what a wide pen or antialiased edges paint outside the nominal
    // bounds.
    painter.Touched(bounds.adjusted(-2, -2, 2, 2));
    return TRUE;
}

int QtFlags(UINT format) {
    // Windows' left and right are the rectangle's sides, also for right-to-left reading.
    int flags = Qt::AlignAbsolute;
    // DT_CENTER takes precedence over DT_RIGHT. Vertical alignment is used only with
    // DT_SINGLELINE, and multi-line text always starts at the top.
    if (format & DT_CENTER) {
        flags |= Qt::AlignHCenter;
    } else if (format & DT_RIGHT) {
        flags |= Qt::AlignRight;
    } else {
        flags |= Qt::AlignLeft;
    }
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER) {
            flags |= Qt::AlignVCenter;
        } else if (format & DT_BOTTOM) {
            flags |= Qt::AlignBottom;
        } else {
            flags |= Qt::AlignTop;
        }
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK) {
            flags |= Qt::TextWordWrap;
        }
    }
    if (!(format & DT_NOPREFIX)) {
        flags |= Qt::TextShowMnemonic;
    }
    if (format & DT_EXPANDTABS) {
        flags |= Qt::TextExpandTabs;
    }
    return flags;
}

// Left and right alignment change places in a mirrored context.
int MirroredAlignment(int flags) {
    // AlignAbsolute belongs to the horizontal mask and is kept. Left swaps with Right, HCenter
    // stays, and no horizontal bits at all becomes Right, the mirror of the default left.
    const int horizontal = flags & Qt::AlignHorizontal_Mask;
    int mirrored = horizontal;
    if (horizontal & Qt::AlignLeft) {
        mirrored = (horizontal & ~Qt::AlignLeft) | Qt::AlignRight;
    } else if (horizontal & Qt::AlignRight) {
        mirrored = (horizontal & ~Qt::AlignRight) | Qt::AlignLeft;
    } else if (horizontal == 0) {
        mirrored = Qt::AlignRight;
    }
    return (flags & ~Qt::AlignHorizontal_Mask) | mirrored;
}

// Guards g_watcher. Report calls the watcher while holding this mutex, so a watcher must not call
// WatchDrawnTexts itself.
std::mutex g_watchMutex;
std::function<void(const ui::detail::DrawnText&)> g_watcher;

// Where a drawn text's characters go: across, the lines' advance as laid out in the box; down,
// from the first line's highest to the last line's lowest ink, so that a line's leading and the
// room below its descenders may lie outside the box.
QRect InkOf(const QFontMetrics& metrics, const QRect& laidOut, const QString& value) {
    // tightBoundingRect is relative to the baseline, with its top negative. With laidOut top 10,
    // ascent 12 and tight top −9, the ink top is 13. With laidOut bottom 25, descent 3 and tight
    // bottom 2, the ink bottom is 24.
    const QRect tight = metrics.tightBoundingRect(value);
    const int top = laidOut.top() + metrics.ascent() + std::min(0, tight.top());
    const int bottom = laidOut.bottom() - metrics.descent() + std::max(0, tight.bottom());
    return QRect(QPoint(laidOut.left(), top), QPoint(laidOut.right(), std::max(top, bottom)));
}

void Report(ui::detail::DcPainter& painter, const QString& value, UINT format, const QRect& box,
            const QRect& ink) {
    // Empty text and a context with nothing to draw on are not reported.
    std::lock_guard lock(g_watchMutex);
    if (!g_watcher || !painter.Valid() || value.isEmpty())
        return;
    QPainter& p = painter.Painter();
    ui::detail::DrawnText drawn;
    drawn.text = value.toStdWString();
    drawn.format = format;
    drawn.device = p.device();
    drawn.deviceSize = QSize(p.device()->width(), p.device()->height());
    // A mirrored context has had its transform reset and its box already made physical, so the
    // rectangles are device pixels as they stand. Otherwise they are mapped through the painter's
    // transform.
    drawn.box = painter.Mirrored() ? box : p.transform().mapRect(box);
    drawn.ink = painter.Mirrored() ? ink : p.transform().mapRect(ink);
    g_watcher(drawn);
}

}  // namespace

// Returns 0 only for a null rect or an unknown handle. A hollow brush or a context that draws on
// nothing still returns 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) {
        return 0;
    }
    DcPainter painter(dc);
    if (!painter.IsDc()) {
        return 0;
    }
    const auto color = ui::detail::BrushColor(brush);
    if (painter.Valid() && color) {
        const QRect area = ToQRect(*rect);
        painter.Painter().fillRect(area, ToQColor(*color));
        painter.Touched(area);
    }
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) {
        return 0;
    }
    DcPainter painter(dc);
    if (!painter.IsDc()) {
        return 0;
    }
    const auto color = ui::detail::BrushColor(brush);
    // Empty or inverted rectangles draw nothing but still succeed.
    if (painter.Valid() && color && rect->right > rect->left && rect->bottom > rect->top) {
        const QRect area = ToQRect(*rect);
        QPainter& p = painter.Painter();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(ToQColor(*color), 1));
        p.setBrush(Qt::NoBrush);
        // A stroked aliased rectangle comes out one pixel larger than the QRect it is given.
        // Shrinking by 1 keeps the outline on the area's outer pixels: RECT {0, 0, 10, 10} is
        // drawn as (0, 0) to (8, 8) and covers pixels 0 to 9.
        p.drawRect(area.adjusted(0, 0, -1, -1));
        painter.Touched(area);
    }
    return 1;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
    const QRectF box(left, top, right - left, bottom - top);
    const QPointF centre = box.center();
    // Angles as Qt counts them: counter-clockwise from three o'clock, with y pointing down.
    const double start =
        std::atan2(-(yStart - centre.y()), xStart - centre.x()) * 180.0 / std::numbers::pi;
    const double end =
        std::atan2(-(yEnd - centre.y()), xEnd - centre.x()) * 180.0 / std::numbers::pi;
    // For a 100 × 100 box centred at (50, 50), a start of (100, 50) is 0° and an end of (50, 0) is
    // 90°, giving a 90° counter-clockwise span. Reversed, the span is −90, which the loop turns
    // into 270.
    double span = end - start;
    while (span <= 0) {
        span += 360.0;
    }
    // Equal start and end points draw the whole ellipse.
    if (xStart == xEnd && yStart == yEnd) {
        span = 360.0;
    }
    return Shape(dc, box.toAlignedRect(), true, [&](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps a 1-pixel stroke inside the box. Qt takes angles in
        // sixteenths of a degree.
        p.drawArc(box.adjusted(0.5, 0.5, -0.5, -0.5), static_cast<int>(std::lround(start * 16)),
                  static_cast<int>(std::lround(span * 16)));
    });
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    DcPainter painter(dc);
    if (!painter.IsDc()) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = POINT{painter.Position().x(), painter.Position().y()};
    }
    // The position is stored in the shared state, so it persists across calls even on a context
    // that draws on nothing.
    painter.Position() = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    DcPainter painter(dc);
    if (!painter.IsDc()) {
        return FALSE;
    }
    const QPoint from = painter.Position();
    const QPoint to(x, y);
    if (painter.Valid()) {
        QPainter& p = painter.Painter();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(painter.Pen());
        // GDI leaves out the end point; a pixel-centred line from `from` towards `to` does too.
        p.drawLine(QLineF(QPointF(from) + QPointF(0.5, 0.5), QPointF(to) + QPointF(0.5, 0.5)));
        // The 2-pixel margin covers the width of the pen.
        painter.Touched(QRect(from, to).normalized().adjusted(-2, -2, 2, 2));
    }
    // The position moves to the end point whether or not anything was drawn.
    painter.Position() = to;
    return TRUE;
}

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    if (rect == nullptr) {
        return 0;
    }
    DcPainter painter(dc);
    if (!painter.IsDc()) {
        return 0;
    }
    QString value = TextOf(text, count);
    const QFont font = painter.Font();
    const QFontMetrics metrics(font);
    QRect area(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    const int flags = QtFlags(format);

    // Elision applies only to single-line text that is being drawn. A path ellipsis shortens the
    // middle, while end and word ellipses shorten the end. A negative width is clamped to 0.
    const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
    if (ellipsis && !(format & DT_WORDBREAK) && !(format & DT_CALCRECT)) {
        const Qt::TextElideMode mode =
            (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        value = metrics.elidedText(value, mode, std::max(0, area.width()));
    }

    // Measures without drawing. Unwrapped text sets both right and bottom. Wrapped text keeps its
    // width, at least 1, and is measured in a very tall box so that only bottom changes.
    if (format & DT_CALCRECT) {
        const bool wrapping = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
        if (!wrapping) {
            // One line is as wide as its characters advance, as GDI measures it.
            const QString shown =
                (format & DT_NOPREFIX) ? value : ui::detail::WithoutPrefixes(value);
            rect->right = rect->left + metrics.horizontalAdvance(shown);
            rect->bottom = rect->top + metrics.height();
            return metrics.height();
        }
        const QRect needed = metrics.boundingRect(
            QRect(area.left(), area.top(), std::max(1, area.width()), 100000), flags, value);
        rect->bottom = rect->top + needed.height();
        return needed.height();
    }

    // Measured with the screen metrics before drawing. Used for the return value and for the
    // touched area under DT_NOCLIP.
    const QRect bounds = metrics.boundingRect(area, flags, value);
    if (painter.Valid()) {
        QPainter& p = painter.Painter();
        p.setFont(font);
        if (format & DT_RTLREADING) {
            p.setLayoutDirection(Qt::RightToLeft);
        }
        QRect box = area;
        int drawFlags = flags;
        if (painter.Mirrored()) {
            // Text still reads as text: only its box and its alignment are mirrored.
            p.resetTransform();
            box = painter.Physical(area);
            drawFlags = MirroredAlignment(flags);
        }
        if (!(format & DT_NOCLIP)) {
            p.setClipRect(box);
        }
        if (painter.BkMode() == OPAQUE) {
            // Only the text's own bounding box gets the background colour, not the whole
            // rectangle.
            p.fillRect(metrics.boundingRect(box, drawFlags, value), ToQColor(painter.BkColor()));
        }
        p.setPen(ToQColor(painter.TextColor()));
        p.drawText(box, drawFlags, value);
        // Measured as the painter lays the text out on its device, whose font may be resolved
        // otherwise than the screen's.
        const QFontMetrics drawn = p.fontMetrics();
        Report(painter, value, format, box,
               InkOf(drawn, drawn.boundingRect(box, drawFlags, value), value));
        painter.Touched((format & DT_NOCLIP) ? bounds : area);
    }
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) {
        // Returns the distance from the rect's top to the text's bottom. In a 20-pixel rect at top
        // 0, centred text 14 high runs from 3 to 16, so the result is 17.
        return bounds.bottom() + 1 - area.top();
    }
    return bounds.height();
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    DcPainter painter(dc);
    if (!painter.IsDc() || size == nullptr) {
        return FALSE;
    }
    // Measured as the window will draw it, so that a text placed by its measure meets its ink.
    const QFontMetrics metrics(painter.LayoutFont());
    size->cx = metrics.horizontalAdvance(TextOf(text, count));
    size->cy = metrics.height();
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* out) {
    DcPainter painter(dc);
    if (!painter.IsDc() || out == nullptr) {
        return FALSE;
    }
    const QFont font = painter.Font();
    const QFontMetrics metrics(font);
    out->tmHeight = metrics.height();
    out->tmAscent = metrics.ascent();
    out->tmDescent = metrics.descent();
    // Internal leading is the cell height minus the em size, clamped at 0.
    out->tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
    out->tmExternalLeading = metrics.leading();
    out->tmAveCharWidth = metrics.averageCharWidth();
    out->tmMaxCharWidth = metrics.maxWidth();
    out->tmWeight = font.weight();
    return TRUE;
}

namespace ui::detail {

void WatchDrawnTexts(std::function<void(const DrawnText&)> watcher) {
    std::lock_guard lock(g_watchMutex);
    // Replaces any earlier watcher.
    g_watcher = std::move(watcher);
}

QString WithoutPrefixes(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // "a&&b" gives "a&b", and "&File" gives "File". A lone '&' at the very end is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text[i]);
    }
    return shown;
}

}  // namespace ui::detail
}  // namespace platform
