// The drawing objects behind the handles, and the device-context state.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/drawing.h"
#include "platform/ui/types.h"

class QWidget;

namespace platform::ui::detail {

struct GdiObject {
    enum class Kind { Bitmap, Font, Pen, Brush, Region };
    Kind kind = Kind::Brush;
    bool stock = false;
    QImage image;  // bitmap
    LOGFONTW logFont;
    // Made from logFont when first used: fonts may be created before the toolkit is up.
    std::once_flag fontOnce;
    QFont font;
    std::atomic<bool> fontMade{false};
    int penStyle = PS_SOLID;
    int penWidth = 1;
    COLORREF color = 0;
    bool hollow = false;  // a null pen or hollow brush
    QRegion region;
};
using GdiPtr = std::shared_ptr<GdiObject>;

HGDIOBJ AddGdiObject(GdiPtr object);
GdiPtr FindGdiObject(HGDIOBJ handle);
GdiPtr FindGdiObject(HGDIOBJ handle, GdiObject::Kind kind);
HBITMAP MakeBitmap(QImage image);
QFont QFontOf(HFONT font);
// The font object that QFontOf(font) answers from (the default font for a handle that is none),
// and its toolkit font, made when first asked for: making the first one fills the toolkit's font
// database from the machine's fonts, which a window that is never shown never needs.
GdiPtr FontObjectOf(HFONT font);
QFont QFontOf(GdiObject& font);
QFont MakeQFont(const LOGFONTW& font);
QRegion RegionOf(HRGN region);
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);
// The colour a brush paints with; none for a hollow brush. Accepts COLOR_x + 1 in place of a
// brush, as Windows does.
std::optional<COLORREF> BrushColor(HBRUSH brush);

struct IconObject {
    std::vector<QImage> images;  // one per size
    bool shared = false;         // loaded once and kept; DestroyIcon leaves it
};
HICON MakeIcon(std::vector<QImage> images, bool shared);
std::shared_ptr<IconObject> FindIcon(HICON icon);
QIcon QIconOf(HICON icon);
// The icon's picture at that size (the nearest image, scaled).
QImage IconImage(HICON icon, int size);

// The text as Windows shows it when '&' marks the next character ("&&" being one '&').
QString WithoutPrefixes(const QString& text);

// A text that DrawTextW drew, for tests that check that every text shows whole: the rectangle it
// was given and where its characters went, both in the pixels of what it was drawn on.
struct DrawnText {
    std::wstring text;
    UINT format = 0;
    const QPaintDevice* device = nullptr;
    QSize deviceSize;
    QRect box;
    QRect ink;
};
// Hands every text that DrawTextW draws to the watcher, on the drawing thread; an empty watcher
// stops the watching.
void WatchDrawnTexts(std::function<void(const DrawnText&)> watcher);

// A device context for painting a widget inside its paint event.
HDC MakeWidgetDc(QWidget* widget);
void FreeDc(HDC dc);
void FillSolidRect(HDC dc, const RECT& rect, COLORREF color);

// What a device context draws on, for BitBlt and friends: the bitmap selected into a memory
// context or a window's surface. Null when it has no picture.
const QImage* SourceImage(HDC dc);

// A painter on a device context's target for one drawing operation, with the context's state
// applied. Null painter when the context draws on nothing.
class DcPainter {
  public:
    struct State;
    explicit DcPainter(HDC dc);
    ~DcPainter();
    DcPainter(const DcPainter&) = delete;
    DcPainter& operator=(const DcPainter&) = delete;
    bool Valid() const { return m_valid; }
    // False when dc is no device context at all.
    bool IsDc() const { return m_isDc; }
    QPainter& Painter() { return *m_painter; }
    QFont Font() const;
    // The font as text that the context's window paints is laid out: painting on a window takes
    // what the selected font leaves open (its width, for a face at its natural width) from the
    // window's own font. A memory context's font as it is.
    QFont LayoutFont() const;
    COLORREF TextColor() const;
    COLORREF BkColor() const;
    int BkMode() const;
    // The pen and brush as Qt sees them; no pen / no brush for null objects.
    QPen Pen() const;
    QBrush Brush() const;
    QPoint& Position();
    void Touched(const QRect& area);
    // The context of a mirrored window (WS_EX_LAYOUTRTL) draws through a mirroring transform;
    // text, which must still read as text, is drawn without it at Physical(area).
    bool Mirrored() const { return m_mirrorWidth >= 0; }
    QRect Physical(const QRect& area) const;

  private:
    State* m_state = nullptr;
    std::shared_ptr<State> m_hold;
    GdiPtr m_bitmap;
    std::unique_ptr<QPainter> m_painter;
    bool m_valid = false;
    bool m_isDc = false;
    int m_mirrorWidth = -1;
    QRect m_touched;
};

}  // namespace platform::ui::detail
