// The desktop's colours and metrics, the work area, the cursor.

#include "platform/ui/system.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "drawing_internal.h"
#include "platform/ui/drawing.h"
#include "window_internal.h"

namespace platform {
namespace {

// The desktop's colours: a light, neutral scheme that the toolkit's palette follows too.
const std::map<int, COLORREF>& SystemColours() {
    // Built once, on first use; any index missing from this table reads as black in GetSysColor.
    static const std::map<int, COLORREF> colours = {
        {COLOR_SCROLLBAR, RGB(200, 200, 200)},     {COLOR_BACKGROUND, RGB(58, 110, 165)},
        {COLOR_ACTIVECAPTION, RGB(153, 180, 209)}, {COLOR_INACTIVECAPTION, RGB(191, 205, 219)},
        {COLOR_MENU, RGB(240, 240, 240)},          {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_WINDOWFRAME, RGB(100, 100, 100)},   {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},          {COLOR_CAPTIONTEXT, RGB(0, 0, 0)},
        {COLOR_HIGHLIGHT, RGB(51, 153, 255)},      {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
        {COLOR_BTNFACE, RGB(240, 240, 240)},       {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109)},      {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},  {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_3DLIGHT, RGB(227, 227, 227)},       {COLOR_INFOTEXT, RGB(0, 0, 0)},
        {COLOR_INFOBK, RGB(255, 255, 225)},        {COLOR_HOTLIGHT, RGB(0, 102, 204)},
        {COLOR_MENUHILIGHT, RGB(51, 153, 255)},    {COLOR_MENUBAR, RGB(240, 240, 240)},
    };
    return colours;
}

// Pairs a system cursor's resource id with the toolkit's shape for it.
struct SystemCursor {
    const wchar_t* id;
    Qt::CursorShape shape;
};

// Only these four cursors can be loaded; LoadCursorW fails for every other name.
const SystemCursor kCursors[] = {
    {IDC_ARROW, Qt::ArrowCursor},
    {IDC_IBEAM, Qt::IBeamCursor},
    {IDC_WAIT, Qt::WaitCursor},
    {IDC_HAND, Qt::PointingHandCursor},
};

// Cursor handles are icon handles without pictures, mapped to the toolkit's shapes.
std::map<HCURSOR, Qt::CursorShape>& CursorShapes() {
    // Holds the handles that LoadCursorW made. It is read and written only under g_cursorMutex.
    static std::map<HCURSOR, Qt::CursorShape> shapes;
    return shapes;
}
// Guards CursorShapes() and g_currentCursor together, so SetCursor reads a handle's shape
// consistently with the handle it stores.
std::mutex g_cursorMutex;
HCURSOR g_currentCursor = nullptr;

}  // namespace

COLORREF GetSysColor(int index) {
    const auto& colours = SystemColours();
    auto it = colours.find(index);
    return it == colours.end() ? RGB(0, 0, 0) : it->second;
}

// Makes one stock brush per colour index on first request, then hands back the same handle. The
// mutex keeps two threads from both making a brush for one index.
HBRUSH GetSysColorBrush(int index) {
    static std::mutex mutex;
    static std::map<int, HBRUSH> brushes;
    std::lock_guard lock(mutex);
    auto it = brushes.find(index);
    if (it != brushes.end()) {
        return it->second;
    }
    auto object = std::make_shared<ui::detail::GdiObject>();
    object->kind = ui::detail::GdiObject::Kind::Brush;
    object->stock = true;
    object->color = GetSysColor(index);
    HBRUSH brush = ui::detail::AddGdiObject(std::move(object));
    brushes[index] = brush;
    return brush;
}

// Screen sizes come from the primary screen and are 0 with no application or no screen. Most other
// metrics are fixed numbers, and unknown indices give 0.
int GetSystemMetrics(int index) {
    QScreen* screen =
        QGuiApplication::instance() != nullptr ? QGuiApplication::primaryScreen() : nullptr;
    switch (index) {
        case SM_CXSCREEN:
            return screen != nullptr ? screen->geometry().width() : 0;
        case SM_CYSCREEN:
            return screen != nullptr ? screen->geometry().height() : 0;
        case SM_CXVSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 25;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME:
            return 3;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            // The check mark's box as the toolkit draws it, so that a check box sized by it
            // shows its box whole; 13, Windows' own, before the toolkit is up.
            return ui::detail::OnUi<int>(
                [index]() -> int {
                    // Only a widget application has a style to ask; a GUI-only application, or
                    // none, gets 13.
                    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
                        return 13;
                    return QApplication::style()->pixelMetric(index == SM_CXMENUCHECK
                                                                  ? QStyle::PM_IndicatorWidth
                                                                  : QStyle::PM_IndicatorHeight);
                },
                13);
        default:
            return 0;
    }
}

// Only SPI_GETWORKAREA is answered; any other action, or a null buffer, fails with
// ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT, void* pvParam, UINT) {
    if (action != SPI_GETWORKAREA || pvParam == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ui::detail::OnUi<BOOL>(
        [&]() -> BOOL {
            QScreen* screen = QGuiApplication::primaryScreen();
            if (screen == nullptr) {
                SetLastError(ERROR_NOT_READY);
                return FALSE;
            }
            // QRect's right and bottom are inclusive and RECT's are exclusive, hence the +1 below;
            // a 1920-wide area at 0 has right() 1919 and becomes RECT right 1920.
            const QRect area = screen->availableGeometry();
            *static_cast<RECT*>(pvParam) =
                RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
            return TRUE;
        },
        FALSE);
}

namespace {

// The last position the user-interface thread saw, x in the high and y in the low half.
std::atomic<std::uint64_t> g_cursor{0};
// True while a refresh task is queued, so calls from other threads queue at most one at a time.
std::atomic<bool> g_cursorLookPending{false};

// The casts keep each coordinate's bit pattern, so negatives survive: (-5, 10) packs -5 into the
// high 32 bits and 10 into the low ones, and unpacking through int32 gives -5 back.
std::uint64_t PackPoint(QPoint at) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(at.x())) << 32) |
           static_cast<std::uint32_t>(at.y());
}

// Reads the live pointer position and records it for other threads; it must run on the
// user-interface thread.
QPoint LookAtCursor() {
    const QPoint at = QCursor::pos();
    g_cursor.store(PackPoint(at));
    return at;
}

}  // namespace

namespace ui::detail {
// Records a position already known, for example from an event, without asking the toolkit.
void NoteCursorPosition(QPoint global) {
    g_cursor.store(PackPoint(global));
}
}  // namespace ui::detail

// On the user-interface thread the position is live. On other threads it is the last recorded one,
// which starts at (0, 0) and may be stale, and a refresh is queued for later calls.
BOOL GetCursorPos(LPPOINT point) {
    QCoreApplication* app = QCoreApplication::instance();
    if (point == nullptr || app == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ui::detail::MessageQueue::Get().IsUiThread()) {
        const QPoint at = LookAtCursor();
        point->x = at.x();
        point->y = at.y();
        return TRUE;
    }
    const std::uint64_t packed = g_cursor.load();
    point->x = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32));
    point->y = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed));
    // Only the caller that turns the flag from false to true posts a task. If posting fails, the
    // flag is reset so that a later call can try again.
    if (!g_cursorLookPending.exchange(true) && !ui::detail::MessageQueue::Get().PostTask([] {
            LookAtCursor();
            g_cursorLookPending = false;
        })) {
        g_cursorLookPending = false;
    }
    return TRUE;
}

// After moving the pointer, the recorded position is refreshed at once, so other threads see the
// new place without waiting.
BOOL SetCursorPos(int x, int y) {
    if (QGuiApplication::instance() == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ui::detail::OnUi<BOOL>(
        [&]() -> BOOL {
            QCursor::setPos(x, y);
            LookAtCursor();
            return TRUE;
        },
        FALSE);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the system's own cursors, with a null instance, can be loaded; any module's resources
    // are reported as not found.
    if (instance != nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(g_cursorMutex);
    for (const SystemCursor& cursor : kCursors) {
        // Compared by pointer value: IDC_ names are integer resource ids cast to pointers, not
        // strings.
        if (cursor.id != name) {
            continue;
        }
        // A shape that already has a handle reuses it, so loading the same cursor twice gives the
        // same handle.
        for (const auto& [handle, shape] : CursorShapes()) {
            if (shape == cursor.shape) {
                return handle;
            }
        }
        // A new cursor is an icon handle with no picture; only its entry in CursorShapes() gives
        // it a shape.
        HCURSOR handle = ui::detail::MakeIcon({}, true);
        CursorShapes()[handle] = cursor.shape;
        return handle;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// Stores the new cursor and returns the one before it. A null cursor shows as blank, and a handle
// not made by LoadCursorW shows as an arrow.
HCURSOR SetCursor(HCURSOR cursor) {
    Qt::CursorShape shape = Qt::BlankCursor;
    HCURSOR previous = nullptr;
    {
        std::lock_guard lock(g_cursorMutex);
        previous = g_currentCursor;
        g_currentCursor = cursor;
        if (cursor != nullptr) {
            auto it = CursorShapes().find(cursor);
            shape = it == CursorShapes().end() ? Qt::ArrowCursor : it->second;
        }
    }
    ui::detail::OnUi<int>(
        [&] {
            if (QApplication::instance() != nullptr) {
                // Only the widget under the pointer at this moment gets the shape, and it keeps
                // that shape until it is set again.
                if (QWidget* under = QApplication::widgetAt(QCursor::pos())) {
                    under->setCursor(shape);
                }
            }
            return 0;
        },
        0);
    return previous;
}

}  // namespace platform
