// Device contexts: what they draw on and their drawing state.

#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "drawing_internal.h"
#include "host.h"
#include "layout_rtl.h"
#include "platform/ui/drawing.h"
#include "platform/ui/window_functions.h"
#include "window_table.h"

namespace platform {
namespace ui::detail {

// Holds one context's drawing state. Each drawing call builds a fresh DcPainter, and every painter
// on the same handle reads and writes this one shared object, so selections, colours and the
// current position persist between calls.
struct DcPainter::State {
    // Widget draws on the widget itself during its paint event, Surface on the host's off-screen
    // surface image, and Bitmap on the image of the selected bitmap. None draws on nothing but can
    // still be selected into and measured with.
    enum class Target { Widget, Surface, Bitmap, None };
    Target target = Target::None;
    HWND hwnd = nullptr;
    QPointer<QWidget> widget;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    QPoint position;
};

namespace {

using State = DcPainter::State;

// Handles are keys into this map, not addresses of states. A handle that has been removed finds
// nothing, and all access goes through the one mutex.
class DcTable {
  public:
    static DcTable& Get() {
        static DcTable table;
        return table;
    }
    HDC Add(std::shared_ptr<State> state) {
        std::lock_guard lock(m_mutex);
        // Handle values start at 0x40000 and grow by 4 each time (0x40000, 0x40004, and so on).
        // m_next never goes down, so a freed handle's value is not handed out again.
        const std::uintptr_t value = m_next;
        m_next += 4;
        m_states.emplace(value, std::move(state));
        return reinterpret_cast<HDC>(value);
    }
    // Returns a shared owner, so the state stays alive for the caller even if another thread
    // removes the handle meanwhile.
    std::shared_ptr<State> Find(HDC dc) {
        std::lock_guard lock(m_mutex);
        auto it = m_states.find(reinterpret_cast<std::uintptr_t>(dc));
        return it == m_states.end() ? nullptr : it->second;
    }
    bool Remove(HDC dc) {
        std::lock_guard lock(m_mutex);
        // False for an unknown or already removed handle. ReleaseDC and DeleteDC report their
        // result from this.
        return m_states.erase(reinterpret_cast<std::uintptr_t>(dc)) > 0;
    }

  private:
    std::mutex m_mutex;
    std::map<std::uintptr_t, std::shared_ptr<State>> m_states;
    std::uintptr_t m_next = 0x40000;
};

// The 1 x 1 bitmap that a new memory context holds, as in Windows.
HBITMAP DefaultBitmap() {
    // Made on the first call only. The static's initialisation is thread-safe under C++ rules, and
    // the one handle is shared by every memory context.
    static const HBITMAP bitmap = [] {
        auto object = std::make_shared<GdiObject>();
        object->kind = GdiObject::Kind::Bitmap;
        object->stock = true;
        object->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        object->image.fill(Qt::black);
        return AddGdiObject(std::move(object));
    }();
    return bitmap;
}

// Every new context starts with the system font, the black pen and the white brush. Only memory
// contexts get a bitmap, because SelectObject refuses bitmaps for every other target.
std::shared_ptr<State> NewState(State::Target target, HWND hwnd, QWidget* widget) {
    auto state = std::make_shared<State>();
    state->target = target;
    state->hwnd = hwnd;
    state->widget = widget;
    state->font = GetStockObject(SYSTEM_FONT);
    state->pen = GetStockObject(BLACK_PEN);
    state->brush = GetStockObject(WHITE_BRUSH);
    if (target == State::Target::Bitmap) {
        state->bitmap = DefaultBitmap();
    }
    return state;
}

HostBase* HostOf(const std::shared_ptr<State>& state) {
    // The QPointer is cleared when the widget is destroyed, so a context that outlives its window
    // yields no host.
    if (!state->widget) {
        return nullptr;
    }
    return dynamic_cast<HostBase*>(state->widget.data());
}

}  // namespace

HDC MakeWidgetDc(QWidget* widget) {
    // A widget that is not a host gives a null window handle, so the mirroring lookup in DcPainter
    // finds no window for it.
    HostBase* host = dynamic_cast<HostBase*>(widget);
    return DcTable::Get().Add(
        NewState(State::Target::Widget, host != nullptr ? host->Hwnd() : nullptr, widget));
}

void FreeDc(HDC dc) {
    DcTable::Get().Remove(dc);
}

const QImage* SourceImage(HDC dc) {
    auto state = DcTable::Get().Find(dc);
    if (!state) {
        return nullptr;
    }
    // Widget and None contexts give null: a widget's pixels are reachable only through a painter
    // inside its paint event.
    if (state->target == State::Target::Bitmap) {
        GdiPtr bitmap = FindGdiObject(state->bitmap, GdiObject::Kind::Bitmap);
        return bitmap ? &bitmap->image : nullptr;
    }
    if (state->target == State::Target::Surface) {
        HostBase* host = HostOf(state);
        return host != nullptr ? &host->Surface() : nullptr;
    }
    return nullptr;
}

// On an unknown handle both IsDc and Valid stay false. A known handle whose target cannot be
// painted gives IsDc true and Valid false, which lets callers tell a bad handle from a context
// that simply draws nothing.
DcPainter::DcPainter(HDC dc) {
    auto state = DcTable::Get().Find(dc);
    if (!state) {
        return;
    }
    m_isDc = true;
    m_state = state.get();
    // m_hold keeps the state alive while this painter exists, even if the handle is freed during
    // the drawing call.
    m_hold = state;
    QPaintDevice* device = nullptr;
    switch (state->target) {
        case State::Target::Widget: {
            HostBase* host = HostOf(state);
            // A QPainter opened on a widget outside its paint event does not become active, so
            // outside a paint event nothing is opened.
            if (host != nullptr && host->InPaint()) {
                device = state->widget.data();
            }
            break;
        }
        case State::Target::Surface: {
            HostBase* host = HostOf(state);
            if (host != nullptr) {
                device = &host->Surface();
            }
            break;
        }
        case State::Target::Bitmap: {
            // The member keeps the bitmap object, and with it the image being painted, alive until
            // the painter ends.
            m_bitmap = FindGdiObject(state->bitmap, GdiObject::Kind::Bitmap);
            if (m_bitmap && !m_bitmap->image.isNull()) {
                device = &m_bitmap->image;
            }
            break;
        }
        case State::Target::None:
            break;
    }
    if (device == nullptr) {
        return;
    }
    m_painter = std::make_unique<QPainter>(device);
    m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    m_painter->setFont(Font());
    m_valid = m_painter->isActive();
    // The flip maps x to width minus x. For a width of 200, x = 10 lands at 190. Memory contexts
    // are never mirrored.
    if (m_valid && state->target != State::Target::Bitmap && state->widget &&
        IsMirrored(WindowTable::Get().FindLocal(state->hwnd))) {
        m_mirrorWidth = state->widget->width();
        m_painter->translate(m_mirrorWidth, 0);
        m_painter->scale(-1, 1);
    }
}

QRect DcPainter::Physical(const QRect& area) const {
    if (!Mirrored()) {
        return area;
    }
    // With a width of 200, an area at left 10 and width 50 (x 10 to 59) becomes left 140 (200 − 10
    // − 50), covering x 140 to 189.
    return QRect(m_mirrorWidth - area.left() - area.width(), area.top(), area.width(),
                 area.height());
}

DcPainter::~DcPainter() {
    // The painter must finish before the repaint request. Only Surface contexts ask for one,
    // because their pixels show only at the widget's next paint.
    if (m_painter) {
        m_painter->end();
    }
    if (m_state != nullptr && m_state->target == State::Target::Surface && m_state->widget &&
        !m_touched.isEmpty()) {
        m_state->widget->update(m_touched);
    }
}

QFont DcPainter::Font() const {
    return QFontOf(m_state->font);
}
QFont DcPainter::LayoutFont() const {
    const QFont font = Font();
    if (m_state->target == State::Target::Bitmap || !m_state->widget) {
        return font;
    }
    // A window that is not shown yet may still wait for its font, or one it takes from a parent.
    for (QWidget* widget = m_state->widget.data(); widget != nullptr;
         widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (auto* host = dynamic_cast<HostBase*>(widget)) {
            host->GivePendingFont();
        }
    }
    return font.resolve(m_state->widget->font());
}
COLORREF DcPainter::TextColor() const {
    return m_state->text;
}
COLORREF DcPainter::BkColor() const {
    return m_state->bk;
}
int DcPainter::BkMode() const {
    return m_state->bkMode;
}
QPoint& DcPainter::Position() {
    return m_state->position;
}

QPen DcPainter::Pen() const {
    GdiPtr pen = FindGdiObject(m_state->pen, GdiObject::Kind::Pen);
    // An unknown handle, a null pen or a hollow brush all give no pen.
    if (!pen || pen->hollow) {
        return QPen(Qt::NoPen);
    }
    QPen qpen(ToQColor(pen->color));
    qpen.setWidth(pen->penWidth);
    // Flat caps keep line ends and dashes from reaching past their end points. Qt measures dash
    // patterns in pen widths, so the dashes scale with the pen.
    qpen.setCapStyle(Qt::FlatCap);
    switch (pen->penStyle) {
        case PS_DASH:
            qpen.setDashPattern({4, 3});
            break;
        case PS_DOT:
            qpen.setDashPattern({1, 2});
            break;
        case PS_DASHDOT:
            qpen.setDashPattern({4, 2, 1, 2});
            break;
        default:
            break;
    }
    return qpen;
}

QBrush DcPainter::Brush() const {
    if (auto color = BrushColor(m_state->brush)) {
        return QBrush(ToQColor(*color));
    }
    return QBrush(Qt::NoBrush);
}

void DcPainter::Touched(const QRect& area) {
    // Collects the union in device pixels, which the destructor passes to update().
    m_touched |= Physical(area);
}

void FillSolidRect(HDC dc, const RECT& rect, COLORREF color) {
    DcPainter painter(dc);
    if (!painter.Valid()) {
        return;
    }
    // RECT excludes its right and bottom edges: {0, 0, 10, 5} becomes the pixels (0, 0) to (9, 4),
    // which is 10 × 5.
    const QRect area(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    painter.Painter().fillRect(area, ToQColor(color));
    painter.Touched(area);
}

}  // namespace ui::detail

using ui::detail::DcTable;
using ui::detail::GdiObject;
using ui::detail::GdiPtr;
using State = ui::detail::DcPainter::State;

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    auto record = ui::detail::WindowTable::Get().FindLocal(window);
    // Fails for an unknown window, a window without a host, or a null PAINTSTRUCT.
    if (!record || record->host == nullptr || paint == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ui::detail::HostBase* host = record->host;
    // Outside a paint event the drawing goes to the window's surface and shows at the next paint.
    const bool painting = host->InPaint();
    HDC dc = DcTable::Get().Add(ui::detail::NewState(
        painting ? State::Target::Widget : State::Target::Surface, window, host->Widget()));
    paint->hdc = dc;
    paint->fErase = FALSE;
    const QRect area = painting ? host->PaintRect() : host->Widget()->rect();
    // Turns Qt's inclusive corners back into GDI's exclusive ones: a 100 × 50 rect at the origin
    // has right() 99 and becomes right 100.
    paint->rcPaint = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    return dc;
}

// The window argument is ignored. Success is reported even when the handle had already been freed.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return FALSE;
    }
    DcTable::Get().Remove(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (window == nullptr) {
        // With no window the context draws on nothing, but fonts and colours can still be selected
        // into it and measured.
        return DcTable::Get().Add(ui::detail::NewState(State::Target::None, nullptr, nullptr));
    }
    auto record = ui::detail::WindowTable::Get().FindLocal(window);
    if (!record || record->host == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Always a surface context, even inside a paint event, so its drawing shows at the next paint.
    return DcTable::Get().Add(
        ui::detail::NewState(State::Target::Surface, window, record->host->Widget()));
}

int ReleaseDC(HWND, HDC dc) {
    return DcTable::Get().Remove(dc) ? 1 : 0;
}

// The reference context is ignored. Every memory context starts on the 1 × 1 default bitmap.
HDC CreateCompatibleDC(HDC) {
    return DcTable::Get().Add(ui::detail::NewState(State::Target::Bitmap, nullptr, nullptr));
}

BOOL DeleteDC(HDC dc) {
    if (!DcTable::Get().Remove(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Returns the handle this one replaces, of the same kind, so callers can select it back. Returns
// null with an error for an unknown context or object, a bitmap aimed at a context other than a
// memory context, or a region.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto state = DcTable::Get().Find(dc);
    GdiPtr gdi = ui::detail::FindGdiObject(object);
    if (!state || !gdi) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ previous = nullptr;
    switch (gdi->kind) {
        case GdiObject::Kind::Bitmap:
            if (state->target != State::Target::Bitmap) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            previous = state->bitmap;
            state->bitmap = object;
            break;
        case GdiObject::Kind::Font:
            previous = state->font;
            state->font = object;
            break;
        case GdiObject::Kind::Pen:
            previous = state->pen;
            state->pen = object;
            break;
        case GdiObject::Kind::Brush:
            previous = state->brush;
            state->brush = object;
            break;
        case GdiObject::Kind::Region:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
    return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    auto state = DcTable::Get().Find(dc);
    if (!state) {
        return CLR_INVALID;
    }
    const COLORREF previous = state->text;
    // Clearing the top byte keeps only the red, green and blue bytes of COLORREF's 0x00bbggrr
    // layout.
    state->text = color & 0x00FFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    auto state = DcTable::Get().Find(dc);
    return state ? state->text : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    auto state = DcTable::Get().Find(dc);
    if (!state) {
        return CLR_INVALID;
    }
    const COLORREF previous = state->bk;
    state->bk = color & 0x00FFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    auto state = DcTable::Get().Find(dc);
    // Returns 0 and changes nothing for an unknown handle or any mode other than TRANSPARENT or
    // OPAQUE.
    if (!state || (mode != TRANSPARENT && mode != OPAQUE)) {
        return 0;
    }
    const int previous = state->bkMode;
    state->bkMode = mode;
    return previous;
}

}  // namespace platform
