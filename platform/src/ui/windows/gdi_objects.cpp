// Drawing objects (bitmaps, fonts, pens, brushes, regions) and icons by handle.

#include <QPainterPath>
#include <cstring>
#include <map>
#include <mutex>

#include "drawing_internal.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"

namespace platform {
namespace {

using ui::detail::GdiObject;
using ui::detail::GdiPtr;
using ui::detail::IconObject;

// Handles are numbers from a table, so that a stale or made-up handle is refused rather than
// followed.
class HandleTables {
  public:
    // The one instance, built on first use; C++ builds a function-local static once, even when
    // threads race to it.
    static HandleTables& Get() {
        static HandleTables tables;
        return tables;
    }

    // Hands out the next number and stores the object under it. The counter only grows by 4, so a
    // deleted handle stays unknown instead of naming a later object. Example: the first two
    // objects get 0x20000 and 0x20004.
    HGDIOBJ Add(GdiPtr object) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_nextGdi;
        m_nextGdi += 4;
        m_gdi.emplace(value, std::move(object));
        return reinterpret_cast<HGDIOBJ>(value);
    }
    // Answers null for a number the table never gave out or has since removed.
    GdiPtr Find(HGDIOBJ handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_gdi.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_gdi.end() ? nullptr : it->second;
    }
    // Stock objects stay in the table, so their handles keep working after a delete, and the call
    // still counts as a success. Only an unknown number answers false.
    bool Remove(HGDIOBJ handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_gdi.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_gdi.end()) {
            return false;
        }
        if (!it->second->stock) {
            m_gdi.erase(it);
        }
        return true;
    }

    // Icons have their own map and counter, so an icon handle is never found as a drawing object,
    // nor the reverse.
    HICON AddIcon(std::shared_ptr<IconObject> icon) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_nextIcon;
        m_nextIcon += 4;
        m_icons.emplace(value, std::move(icon));
        return reinterpret_cast<HICON>(value);
    }
    std::shared_ptr<IconObject> FindIcon(HICON icon) {
        std::lock_guard lock(m_mutex);
        auto it = m_icons.find(reinterpret_cast<std::uintptr_t>(icon));
        return it == m_icons.end() ? nullptr : it->second;
    }
    // A shared icon stays in the table and keeps its handle; destroying it still reports success.
    bool RemoveIcon(HICON icon) {
        std::lock_guard lock(m_mutex);
        auto it = m_icons.find(reinterpret_cast<std::uintptr_t>(icon));
        if (it == m_icons.end()) {
            return false;
        }
        if (!it->second->shared) {
            m_icons.erase(it);
        }
        return true;
    }

  private:
    // Guards both maps and both counters; each public method holds it for its whole body.
    std::mutex m_mutex;
    std::map<std::uintptr_t, GdiPtr> m_gdi;
    std::map<std::uintptr_t, std::shared_ptr<IconObject>> m_icons;
    std::uintptr_t m_nextGdi = 0x20000;
    std::uintptr_t m_nextIcon = 0x30000;
};

// Marks the object stock, so Remove never erases it; hollow marks the null pen and brush, which
// BrushColor reports as having no colour.
GdiPtr MakeStock(GdiObject::Kind kind, COLORREF color, bool hollow) {
    auto object = std::make_shared<GdiObject>();
    object->kind = kind;
    object->stock = true;
    object->color = color;
    object->hollow = hollow;
    return object;
}

// The stock DEFAULT_GUI_FONT. As LOGFONTW reads it, a negative height asks for a character height
// of 11 rather than a cell height.
LOGFONTW DefaultGuiFont() {
    LOGFONTW font;
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    std::wcsncpy(font.lfFaceName, L"MS Shell Dlg", LF_FACESIZE - 1);
    return font;
}

// The font a device context starts with, as on Windows: bold, 16 pixels high, wider than the
// dialogs' font; what a program measures without selecting a font is measured in it.
LOGFONTW SystemFont() {
    LOGFONTW font;
    font.lfHeight = 16;
    font.lfWeight = FW_BOLD;
    std::wcsncpy(font.lfFaceName, L"System", LF_FACESIZE - 1);
    return font;
}

}  // namespace

namespace ui::detail {

HGDIOBJ AddGdiObject(GdiPtr object) {
    return HandleTables::Get().Add(std::move(object));
}

// A null handle never reaches the table.
GdiPtr FindGdiObject(HGDIOBJ handle) {
    return handle == nullptr ? nullptr : HandleTables::Get().Find(handle);
}

// Also answers null when the handle names an object of another kind, so a pen passed as a brush is
// refused.
GdiPtr FindGdiObject(HGDIOBJ handle, GdiObject::Kind kind) {
    GdiPtr object = FindGdiObject(handle);
    return object && object->kind == kind ? object : nullptr;
}

// Every bitmap is kept as premultiplied ARGB32, whatever the source's format; GetObjectW's 32 bits
// a pixel and 4 bytes a pixel per row rest on that.
HBITMAP MakeBitmap(QImage image) {
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::Bitmap;
    object->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return AddGdiObject(std::move(object));
}

// A handle that is not a live font (null, deleted or another kind) falls back to the stock
// DEFAULT_GUI_FONT. Asking for that font builds the stock table if no call has built it yet.
GdiPtr FontObjectOf(HFONT font) {
    GdiPtr object = FindGdiObject(font, GdiObject::Kind::Font);
    if (!object) {
        object = FindGdiObject(GetStockObject(DEFAULT_GUI_FONT), GdiObject::Kind::Font);
    }
    return object;
}

// The QFont is built from the LOGFONTW at most once per object, even when several threads ask.
// fontMade tells SetWindowFont that a font is already built and can be applied at once.
QFont QFontOf(GdiObject& font) {
    std::call_once(font.fontOnce, [&] {
        font.font = MakeQFont(font.logFont);
        font.fontMade = true;
    });
    return font.font;
}

// An unknown handle gets the default GUI font through FontObjectOf; the empty QFont is used only
// if that lookup also fails.
QFont QFontOf(HFONT font) {
    const GdiPtr object = FontObjectOf(font);
    return object ? QFontOf(*object) : QFont();
}

// A missing handle, or one of another kind, gives an empty region.
QRegion RegionOf(HRGN region) {
    GdiPtr object = FindGdiObject(region, GdiObject::Kind::Region);
    return object ? object->region : QRegion();
}

// COLORREF keeps red in its low byte: RGB(255, 128, 0) is 0x000080FF and gives QColor(255, 128,
// 0). Alpha is dropped in both directions.
QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF FromQColor(const QColor& color) {
    return RGB(static_cast<BYTE>(color.red()), static_cast<BYTE>(color.green()),
               static_cast<BYTE>(color.blue()));
}

// The values 1 to 31 are system-colour brushes, numbered one above their colour index: brush 6
// gives GetSysColor(5). Table handles start at 0x20000, so they never fall in that range. A hollow
// or unknown brush has no colour.
std::optional<COLORREF> BrushColor(HBRUSH brush) {
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= 31) {
        return GetSysColor(static_cast<int>(value) - 1);
    }
    GdiPtr object = FindGdiObject(brush, GdiObject::Kind::Brush);
    if (!object || object->hollow) {
        return std::nullopt;
    }
    return object->color;
}

// Each image is converted to premultiplied ARGB32, as bitmaps are; shared keeps DestroyIcon from
// removing the handle.
HICON MakeIcon(std::vector<QImage> images, bool shared) {
    auto icon = std::make_shared<IconObject>();
    for (QImage& image : images) {
        icon->images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    icon->shared = shared;
    return HandleTables::Get().AddIcon(std::move(icon));
}

std::shared_ptr<IconObject> FindIcon(HICON icon) {
    return icon == nullptr ? nullptr : HandleTables::Get().FindIcon(icon);
}

// One pixmap per stored image lets QIcon pick a size; an unknown handle gives an empty icon.
QIcon QIconOf(HICON handle) {
    QIcon result;
    if (auto icon = FindIcon(handle)) {
        for (const QImage& image : icon->images) {
            result.addPixmap(QPixmap::fromImage(image));
        }
    }
    return result;
}

// Example: with images 16, 32 and 48 wide, size 24 picks the 32 and scales it down. Size 64 finds
// none large enough and scales the 48 up. Size 32 returns a 32 by 32 image unchanged. Widths alone
// choose, and a non-square image is stretched to a square.
QImage IconImage(HICON handle, int size) {
    auto icon = FindIcon(handle);
    if (!icon || icon->images.empty() || size <= 0) {
        return QImage();
    }
    // The smallest image at least as large, else the largest: scaling down looks better.
    const QImage* best = nullptr;
    for (const QImage& image : icon->images) {
        if (image.width() >= size && (best == nullptr || image.width() < best->width())) {
            best = &image;
        }
    }
    if (best == nullptr) {
        for (const QImage& image : icon->images) {
            if (best == nullptr || image.width() > best->width()) {
                best = &image;
            }
        }
    }
    if (best->width() == size && best->height() == size) {
        return *best;
    }
    return best->scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace ui::detail

// Copies the caller's LOGFONTW and sets the last face-name character to zero, so a name that fills
// the array still ends inside it. The QFont is built later, on first use.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::Font;
    object->logFont = *font;
    object->logFont.lfFaceName[LF_FACESIZE - 1] = L'\0';
    return ui::detail::AddGdiObject(std::move(object));
}

// A width of zero or less becomes 1. Only the low 24 bits of color are kept. PS_NULL makes the pen
// hollow.
HPEN CreatePen(int style, int width, COLORREF color) {
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::Pen;
    object->penStyle = style;
    object->penWidth = width <= 0 ? 1 : width;
    object->color = color & 0x00FFFFFF;
    object->hollow = style == PS_NULL;
    return ui::detail::AddGdiObject(std::move(object));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::Brush;
    object->color = color & 0x00FFFFFF;
    return ui::detail::AddGdiObject(std::move(object));
}

// The device context is ignored, since every bitmap has the same 32-bit format. Each side must be
// 1 to 16384, and the new image starts opaque black.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return ui::detail::MakeBitmap(std::move(image));
}

// Windows gives the corner ellipse's width and height, while Qt takes radii, hence the halving: an
// ellipseWidth of 20 gives a 10-pixel radius. The curve is flattened to a polygon and rounded to
// whole pixels before it becomes a region.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight) {
    QPainterPath path;
    path.addRoundedRect(QRectF(left, top, right - left, bottom - top), ellipseWidth / 2.0,
                        ellipseHeight / 2.0);
    auto object = std::make_shared<GdiObject>();
    object->kind = GdiObject::Kind::Region;
    object->region = QRegion(path.toFillPolygon().toPolygon());
    return ui::detail::AddGdiObject(std::move(object));
}

// The stock objects are made and added to the handle table once, on the first call from anywhere.
// After that, each call answers the same handle for a given id, and an id outside the map gives
// null.
HGDIOBJ GetStockObject(int which) {
    static const std::map<int, HGDIOBJ> stock = [] {
        std::map<int, HGDIOBJ> objects;
        auto add = [&](int id, GdiPtr object) {
            objects[id] = ui::detail::AddGdiObject(std::move(object));
        };
        add(WHITE_BRUSH, MakeStock(GdiObject::Kind::Brush, RGB(255, 255, 255), false));
        add(LTGRAY_BRUSH, MakeStock(GdiObject::Kind::Brush, RGB(192, 192, 192), false));
        add(GRAY_BRUSH, MakeStock(GdiObject::Kind::Brush, RGB(128, 128, 128), false));
        add(DKGRAY_BRUSH, MakeStock(GdiObject::Kind::Brush, RGB(64, 64, 64), false));
        add(BLACK_BRUSH, MakeStock(GdiObject::Kind::Brush, RGB(0, 0, 0), false));
        add(NULL_BRUSH, MakeStock(GdiObject::Kind::Brush, 0, true));
        add(WHITE_PEN, MakeStock(GdiObject::Kind::Pen, RGB(255, 255, 255), false));
        add(BLACK_PEN, MakeStock(GdiObject::Kind::Pen, RGB(0, 0, 0), false));
        add(NULL_PEN, MakeStock(GdiObject::Kind::Pen, 0, true));
        GdiPtr guiFont = MakeStock(GdiObject::Kind::Font, 0, false);
        guiFont->logFont = DefaultGuiFont();
        add(DEFAULT_GUI_FONT, guiFont);
        GdiPtr systemFont = MakeStock(GdiObject::Kind::Font, 0, false);
        systemFont->logFont = SystemFont();
        add(SYSTEM_FONT, systemFont);
        return objects;
    }();
    auto it = stock.find(which);
    return it == stock.end() ? nullptr : it->second;
}

// A null or unknown handle fails with ERROR_INVALID_HANDLE; a stock handle succeeds and stays
// valid.
BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr || !HandleTables::Get().Remove(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// With a null buffer, answers the size the caller must supply. With a buffer smaller than that,
// answers 0 and writes nothing. Only bitmaps and fonts are described; pens, brushes and regions
// answer 0.
int GetObjectW(HGDIOBJ handle, int size, void* buffer) {
    GdiPtr object = ui::detail::FindGdiObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (object->kind == GdiObject::Kind::Bitmap) {
        if (buffer == nullptr) {
            return static_cast<int>(sizeof(BITMAP));
        }
        if (size < static_cast<int>(sizeof(BITMAP))) {
            return 0;
        }
        BITMAP info;
        info.bmWidth = object->image.width();
        info.bmHeight = object->image.height();
        info.bmWidthBytes = object->image.width() * 4;
        info.bmBitsPixel = 32;
        std::memcpy(buffer, &info, sizeof(info));
        return static_cast<int>(sizeof(info));
    }
    if (object->kind == GdiObject::Kind::Font) {
        if (buffer == nullptr) {
            return static_cast<int>(sizeof(LOGFONTW));
        }
        if (size < static_cast<int>(sizeof(LOGFONTW))) {
            return 0;
        }
        std::memcpy(buffer, &object->logFont, sizeof(LOGFONTW));
        return static_cast<int>(sizeof(LOGFONTW));
    }
    return 0;
}

// A shared icon succeeds but stays valid.
BOOL DestroyIcon(HICON icon) {
    if (icon == nullptr || !HandleTables::Get().RemoveIcon(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
