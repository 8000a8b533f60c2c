// Popup menus: the item lists behind menu handles, and the popup that shows one until the user
// picks an item.

#include "platform/ui/menus.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drawing_internal.h"
#include "message_queue.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "shell_hooks.h"
#include "window_internal.h"

namespace platform {
namespace ui {
namespace {

// One menu entry as AppendMenuW stores it. flags keeps the MF_ bits without MF_BYPOSITION. The
// caller's pointer argument lands in text, data or bitmap, depending on those flags.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::wstring text;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;

    bool Separator() const { return (flags & MF_SEPARATOR) != 0; }
    bool OwnerDrawn() const { return !Separator() && (flags & MF_OWNERDRAW) != 0; }
    // An item can be picked only when it is neither a separator nor grayed or disabled. Hot
    // tracking, keyboard stepping, clicks and Choose all go through this test.
    bool Selectable() const { return !Separator() && (flags & (MF_GRAYED | MF_DISABLED)) == 0; }
};

// Menus may be built on any thread, so the table keeps its own lock; tracking works on a copy of
// the items, taken when it starts.
class MenuTable {
  public:
    // One table for the process, created on first use.
    static MenuTable& Get() {
        static MenuTable table;
        return table;
    }

    // The handle is the table key itself. Keys start at a fixed value and step by 4, and the
    // counter only grows, so a destroyed menu's handle is not handed out again.
    HMENU Add() {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_next;
        m_next += 4;
        m_menus.emplace(value, std::vector<MenuItem>{});
        return reinterpret_cast<HMENU>(value);
    }
    bool Remove(HMENU menu) {
        std::lock_guard lock(m_mutex);
        // Dropping the object link here makes FromHandlePermanent return null for a destroyed
        // handle, even if its Menu object never detached.
        m_objects.erase(Key(menu));
        return m_menus.erase(Key(menu)) > 0;
    }
    bool Exists(HMENU menu) {
        std::lock_guard lock(m_mutex);
        return m_menus.contains(Key(menu));
    }
    // Runs f on the menu's items under the lock; false when there is no such menu.
    template <class F>
    bool With(HMENU menu, F&& f) {
        std::lock_guard lock(m_mutex);
        auto it = m_menus.find(Key(menu));
        if (it == m_menus.end()) {
            return false;
        }
        // f runs with the lock held. It must not call back into the table, because the mutex is
        // already held and is not recursive.
        f(it->second);
        return true;
    }
    // A null object unlinks the handle; Attach and Detach are what call this.
    void SetObject(HMENU menu, Menu* object) {
        std::lock_guard lock(m_mutex);
        if (object != nullptr) {
            m_objects[Key(menu)] = object;
        } else {
            m_objects.erase(Key(menu));
        }
    }
    Menu* Object(HMENU menu) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(Key(menu));
        return it == m_objects.end() ? nullptr : it->second;
    }

  private:
    static std::uintptr_t Key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

    std::mutex m_mutex;
    std::map<std::uintptr_t, std::vector<MenuItem>> m_menus;
    std::map<std::uintptr_t, Menu*> m_objects;
    std::uintptr_t m_next = 0x7000;
};

// Finds an item by command or by place; null when there is none.
MenuItem* FindItem(std::vector<MenuItem>& items, UINT item, UINT flags) {
    // By position, the item is the index into the list, separators included. By command,
    // separators are skipped and the first match wins, so duplicate ids resolve to the earliest
    // item.
    if ((flags & MF_BYPOSITION) != 0) {
        return item < items.size() ? &items[item] : nullptr;
    }
    for (MenuItem& entry : items) {
        if (!entry.Separator() && entry.id == item) {
            return &entry;
        }
    }
    return nullptr;
}

// kBorder pads the popup on every side. kCheckSpace is the column kept both left and right of the
// text; the left one holds the check mark.
constexpr int kBorder = 3;
constexpr int kCheckSpace = 20;

class PopupMenuWidget;
// User-interface thread only.
PopupMenuWidget* g_tracked = nullptr;
// Set only while a popup runs Layout. The WM_MEASUREITEM hook uses it to tell which menu is being
// measured, since the measure request carries no menu handle.
HMENU g_measured = nullptr;
// Called with the menu handle each time a popup has been shown; empty unless SetMenuShownObserver
// sets it.
std::function<void(HMENU)>& Observer() {
    static std::function<void(HMENU)> observer;
    return observer;
}

// The shown menu. It lays its items out once, asking the owner for the owner-drawn ones, and
// draws the whole menu into a bitmap on every paint, the owner drawing its items through
// WM_DRAWITEM on a device context of that bitmap.
class PopupMenuWidget : public QWidget {
  public:
    // The popup works on its own copy of the items, so changes made to the menu while it is shown
    // do not reach it. Layout runs here, so size() is final before Track places the window.
    PopupMenuWidget(HMENU menu, std::vector<MenuItem> items, HWND owner)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint),
          m_menu(menu),
          m_items(std::move(items)),
          m_owner(owner) {
        // The widget lives on Track's stack, so closing it must only hide it, never delete it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMouseTracking(true);
        Layout();
    }

    HMENU MenuHandle() const { return m_menu; }
    UINT_PTR Chosen() const { return m_chosen; }
    bool Closed() const { return m_closed; }
    void SetClosedHandler(std::function<void()> handler) { m_onClosed = std::move(handler); }

    // Picks an item from outside the popup. Only a selectable item with that command closes the
    // menu; an unknown or disabled id leaves it open and returns false.
    bool Choose(UINT_PTR id) {
        for (const MenuItem& item : m_items) {
            if (item.Selectable() && item.id == id) {
                m_chosen = id;
                close();
                return true;
            }
        }
        return false;
    }

    // GDI drawing, including the owner's WM_DRAWITEM handling, needs a device context. So the menu
    // is painted into a bitmap filled with the menu color, and the pixels are then read back from
    // the GDI object table.
    QImage Render() {
        QImage image(size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(detail::ToQColor(GetSysColor(COLOR_MENU)));
        HBITMAP bitmap = detail::MakeBitmap(image);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        DrawFrame(dc);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            DrawOne(dc, i);
        }
        SelectObject(dc, previous);
        DeleteDC(dc);
        QImage result;
        if (detail::GdiPtr object =
                detail::FindGdiObject(bitmap, detail::GdiObject::Kind::Bitmap)) {
            // Copied so the result does not depend on the bitmap that DeleteObject removes next.
            result = object->image.copy();
        }
        DeleteObject(bitmap);
        return result;
    }

  protected:
    // Every paint redraws the whole menu, so changing the hot item only needs update().
    void paintEvent(QPaintEvent*) override {
        const QImage image = Render();
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        SetHot(ItemAt(event->position().toPoint()));
    }
    void leaveEvent(QEvent*) override { SetHot(-1); }
    // ItemAt skips separators and disabled rows. Releasing over them, or outside every row, leaves
    // the menu open with m_chosen unchanged.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int index = ItemAt(event->position().toPoint());
        if (index >= 0) {
            m_chosen = m_items[static_cast<std::size_t>(index)].id;
            close();
        }
    }
    // Other keys are ignored, and Enter with no hot item does nothing.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Escape:
                close();
                break;
            case Qt::Key_Up:
                Step(-1);
                break;
            case Qt::Key_Down:
                Step(1);
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (m_hot >= 0) {
                    m_chosen = m_items[static_cast<std::size_t>(m_hot)].id;
                    close();
                }
                break;
            default:
                break;
        }
    }
    // Both hiding and closing end tracking. Finish runs the handler only once, however often it is
    // reached.
    void hideEvent(QHideEvent*) override { Finish(); }
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        Finish();
    }

  private:
    // The handler exits Track's event loop. m_closed also lets Track see that the popup closed
    // before that loop started.
    void Finish() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        if (m_onClosed) {
            m_onClosed();
        }
    }

    // Text sizes are those of the menu font on a screen context.
    SIZE TextSize(const std::wstring& text) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE size;
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, previous);
        DeleteDC(dc);
        return size;
    }

    // Returns the bitmap item's height, or 0 for a null or unreadable bitmap; a separator then
    // falls back to its default height.
    int BitmapHeight(HBITMAP bitmap) {
        BITMAP info;
        if (bitmap != nullptr && GetObjectW(bitmap, sizeof(info), &info) == sizeof(info)) {
            return info.bmHeight;
        }
        return 0;
    }

    // Rows are stacked downward from kBorder, each as tall as it asks, and all get the width of
    // the widest row, at least 40. Example: text measuring 60×14 gives a row 20+60+20 = 100 wide
    // and max(14+6, 20) = 20 high. A menu with only that row is 106 wide and 3+20+3 = 26 high.
    void Layout() {
        int width = 0;
        int y = kBorder;
        // Set around the loop so the measure hook can find this menu, and cleared right after it.
        g_measured = m_menu;
        for (const MenuItem& item : m_items) {
            int w = 0;
            int h = 0;
            if (item.Separator()) {
                const int bitmapHeight =
                    (item.flags & MF_BITMAP) != 0 ? BitmapHeight(item.bitmap) : 0;
                // A separator is 8 high, unless it carries a bitmap, in which case it takes the
                // bitmap's height.
                h = bitmapHeight > 0 ? bitmapHeight : 8;
            } else if (item.OwnerDrawn()) {
                MEASUREITEMSTRUCT measure;
                measure.CtlType = ODT_MENU;
                measure.itemID = static_cast<UINT>(item.id);
                // The owner starts from a height of 16, and whatever it leaves in the struct is
                // used as is.
                measure.itemHeight = 16;
                measure.itemData = item.data;
                SendMessageW(m_owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
                w = static_cast<int>(measure.itemWidth);
                h = static_cast<int>(measure.itemHeight);
            } else {
                const SIZE text = TextSize(item.text);
                w = kCheckSpace + text.cx + kCheckSpace;
                h = std::max<int>(text.cy + 6, 20);
            }
            width = std::max(width, w);
            // The width is filled in after the loop, once the widest row is known.
            m_rects.push_back(QRect(kBorder, y, 0, h));
            y += h;
        }
        g_measured = nullptr;
        width = std::max(width, 40);
        for (QRect& rect : m_rects) {
            rect.setWidth(width);
        }
        resize(width + 2 * kBorder, y + kBorder);
    }

    void DrawFrame(HDC dc) {
        // FrameRect draws a one-pixel outline in the shadow color; the kBorder gap keeps the rows
        // clear of it.
        const RECT outer{0, 0, width(), height()};
        HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
        FrameRect(dc, &outer, shadow);
        DeleteObject(shadow);
    }

    void DrawOne(HDC dc, std::size_t index) {
        const MenuItem& item = m_items[index];
        const QRect& r = m_rects[index];
        // QRect's right and bottom are inclusive and RECT's are exclusive, hence the +1.
        RECT rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        const bool hot = static_cast<int>(index) == m_hot;
        if (item.Separator()) {
            const int bitmapHeight = (item.flags & MF_BITMAP) != 0 ? BitmapHeight(item.bitmap) : 0;
            if (bitmapHeight > 0) {
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ previous = SelectObject(source, item.bitmap);
                BITMAP info;
                GetObjectW(item.bitmap, sizeof(info), &info);
                // Stretched to the row's width but drawn at the bitmap's own height, which Layout
                // made the row's height.
                StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, info.bmHeight, source,
                           0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
                SelectObject(source, previous);
                DeleteDC(source);
            } else {
                // Draws two one-pixel lines across the middle, shadow above highlight, inset 2
                // pixels on each side.
                const int middle = (rect.top + rect.bottom) / 2;
                const RECT line{rect.left + 2, middle - 1, rect.right - 2, middle};
                detail::FillSolidRect(dc, line, GetSysColor(COLOR_3DSHADOW));
                detail::FillSolidRect(dc, RECT{line.left, middle, line.right, middle + 1},
                                      GetSysColor(COLOR_3DHILIGHT));
            }
            return;
        }
        if (item.OwnerDrawn()) {
            DRAWITEMSTRUCT draw;
            draw.CtlType = ODT_MENU;
            draw.itemID = static_cast<UINT>(item.id);
            draw.itemAction = ODA_DRAWENTIRE;
            draw.itemState = (hot ? ODS_SELECTED : 0) |
                             ((item.flags & MF_CHECKED) ? ODS_CHECKED : 0) |
                             ((item.flags & MF_GRAYED) ? ODS_GRAYED : 0);
            // The menu handle travels in hwndItem so the draw hook can find the menu's object.
            draw.hwndItem = reinterpret_cast<HWND>(m_menu);
            draw.hDC = dc;
            draw.rcItem = rect;
            draw.itemData = item.data;
            SendMessageW(m_owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
            return;
        }
        // Grayed and disabled items get the same gray text.
        const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (hot) {
            detail::FillSolidRect(dc, rect, GetSysColor(COLOR_HIGHLIGHT));
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(grayed ? COLOR_GRAYTEXT
                                     : hot  ? COLOR_HIGHLIGHTTEXT
                                            : COLOR_MENUTEXT));
        HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        if ((item.flags & MF_CHECKED) != 0) {
            RECT check{rect.left, rect.top, rect.left + kCheckSpace, rect.bottom};
            DrawTextW(dc, L"\u2713", 1, &check, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        RECT text{rect.left + kCheckSpace, rect.top, rect.right, rect.bottom};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, previous);
    }

    // Rows are searched in order and only a selectable row counts; -1 means there is no pickable
    // item under the point.
    int ItemAt(QPoint point) const {
        for (std::size_t i = 0; i < m_rects.size(); ++i) {
            if (m_rects[i].contains(point) && m_items[i].Selectable()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    void SetHot(int index) {
        if (index != m_hot) {
            m_hot = index;
            update();
        }
    }

    // Walks from the hot item in the given direction, wrapping around. With 4 items, hot 3 and
    // down, the next index is (3+1+4)%4 = 0. With nothing hot, down starts at the first item and
    // up at the last. After count tries with nothing selectable, the hot item stays as it was; an
    // empty menu does nothing.
    void Step(int direction) {
        const int count = static_cast<int>(m_items.size());
        int index = m_hot;
        for (int n = 0; n < count; ++n) {
            index =
                index < 0 ? (direction > 0 ? 0 : count - 1) : (index + direction + count) % count;
            if (m_items[static_cast<std::size_t>(index)].Selectable()) {
                SetHot(index);
                return;
            }
        }
    }

    HMENU m_menu;
    std::vector<MenuItem> m_items;
    std::vector<QRect> m_rects;
    HWND m_owner;
    // -1 means no item is hot.
    int m_hot = -1;
    // 0 means nothing was chosen; this is what Track returns when the popup closes without a pick.
    UINT_PTR m_chosen = 0;
    bool m_closed = false;
    std::function<void()> m_onClosed;
};

// Where the menu goes: the point with the alignment flags, then moved to stay on the screen (it
// opens above or left of the point when there is no room below or right of it).
QPoint PlaceMenu(QSize size, int x, int y, UINT flags) {
    // Example: a 100×50 menu at x 1900 on a screen 1920 wide. 1900+100 = 2000 exceeds 1920, so
    // left becomes max(0, 1900−100) = 1800 and the menu opens left of the point. The last two max
    // calls keep the top-left corner on the screen.
    int left = x;
    int top = y;
    if ((flags & TPM_RIGHTALIGN) != 0) {
        left = x - size.width();
    } else if ((flags & TPM_CENTERALIGN) != 0) {
        left = x - size.width() / 2;
    }
    if ((flags & TPM_BOTTOMALIGN) != 0) {
        top = y - size.height();
    } else if ((flags & TPM_VCENTERALIGN) != 0) {
        top = y - size.height() / 2;
    }
    // Uses the screen under the point, or else the primary one; with no screen at all, the aligned
    // point is returned unchanged.
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        const QRect area = screen->geometry();
        if (left + size.width() > area.right() + 1) {
            left = std::max(area.left(), x - size.width());
        }
        if (top + size.height() > area.bottom() + 1) {
            top = std::max(area.top(), y - size.height());
        }
        left = std::max(left, area.left());
        top = std::max(top, area.top());
    }
    return QPoint(left, top);
}

// Only one popup is tracked at a time. The items are copied under the table lock, so the table is
// not held while the user chooses. ok becomes true once the arguments are valid, so a 0 result
// with ok set means no item was picked.
UINT_PTR Track(HMENU menu, UINT flags, int x, int y, HWND owner, bool* ok) {
    *ok = false;
    if (g_tracked != nullptr) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return 0;
    }
    std::vector<MenuItem> items;
    if (!MenuTable::Get().With(menu, [&](std::vector<MenuItem>& list) { items = list; })) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return 0;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *ok = true;
    detail::MessageQueue& queue = detail::MessageQueue::Get();
    // With a quit already pending, the menu is not shown and nothing is chosen.
    if (queue.QuitPending()) {
        return 0;
    }
    PopupMenuWidget popup(menu, std::move(items), owner);
    QEventLoop loop;
    // Closing the popup, whether by a pick, Escape or from outside, ends the loop below.
    popup.SetClosedHandler([&loop] { loop.exit(0); });
    popup.move(PlaceMenu(popup.size(), x, y, flags));
    // g_tracked points into this stack frame. It is cleared before returning, so the tracked-menu
    // functions never reach a popup that is gone.
    g_tracked = &popup;
    popup.show();
    // The observer runs after show and may choose or close before the loop starts; that is why
    // Closed is checked before exec.
    if (Observer()) {
        Observer()(menu);
    }
    queue.AddModalLoop(&loop);
    {
        detail::FrameScope frame(detail::Frame::Modal);
        if (!popup.Closed() && !queue.QuitPending()) {
            loop.exec();
        }
    }
    // The loop is registered with the queue only for the span in which it may run.
    queue.RemoveModalLoop(&loop);
    g_tracked = nullptr;
    // The handler is cleared before hide. Otherwise, hiding a popup that is still open, because
    // the loop ended another way, would reach the finished loop.
    popup.SetClosedHandler(nullptr);
    popup.hide();
    return popup.Chosen();
}

}  // namespace

// A Menu owns its attached handle: destroying the object destroys the menu.
Menu::~Menu() {
    DestroyMenu();
}

Menu* Menu::FromHandlePermanent(HMENU menu) {
    return MenuTable::Get().Object(menu);
}

BOOL Menu::CreatePopupMenu() {
    return Attach(::platform::CreatePopupMenu());
}

// Fails for a null or unknown handle, and when this object already holds one. On success, the
// table maps the handle back to this object.
BOOL Menu::Attach(HMENU menu) {
    if (menu == nullptr || m_hMenu != nullptr || !MenuTable::Get().Exists(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    m_hMenu = menu;
    MenuTable::Get().SetObject(menu, this);
    return TRUE;
}

HMENU Menu::Detach() {
    HMENU menu = m_hMenu;
    if (menu != nullptr) {
        MenuTable::Get().SetObject(menu, nullptr);
    }
    m_hMenu = nullptr;
    return menu;
}

// Unlinks first, then destroys; returns FALSE when no handle was attached.
BOOL Menu::DestroyMenu() {
    HMENU menu = Detach();
    return menu != nullptr ? ::platform::DestroyMenu(menu) : FALSE;
}

BOOL Menu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR item) {
    return ::platform::AppendMenuW(m_hMenu, flags, id, item);
}

// The bitmap handle travels through the text pointer, and AppendMenuW reads it back under
// MF_BITMAP.
BOOL Menu::AppendMenu(UINT flags, UINT_PTR id, HBITMAP bitmap) {
    return ::platform::AppendMenuW(m_hMenu, flags | MF_BITMAP, id,
                                   reinterpret_cast<LPCWSTR>(bitmap));
}

UINT Menu::CheckMenuItem(UINT item, UINT check) {
    return ::platform::CheckMenuItem(m_hMenu, item, check);
}

// Passes 0 for the reserved argument; a null owner is passed on as a null window handle.
BOOL Menu::TrackPopupMenu(UINT flags, int x, int y, Window* owner, const RECT* rect) {
    return ::platform::TrackPopupMenu(m_hMenu, flags, x, y, 0,
                                      owner != nullptr ? owner->GetSafeHwnd() : nullptr, rect);
}

// The default draw and measure do nothing.
void Menu::DrawItem(DRAWITEMSTRUCT*) {}
void Menu::MeasureItem(MEASUREITEMSTRUCT*) {}

namespace {

// A menu's owner-drawn items reach its object through the windows' hooks (a window's OnDrawItem
// and OnMeasureItem ask them), as the class library routes them.
[[maybe_unused]] const bool g_hooked = [] {
    detail::ShellHooks& hooks = detail::Shell();
    // Returns false when the handle in hwndItem has no Menu object attached, leaving the request
    // unhandled here.
    hooks.drawMenuItem = [](DRAWITEMSTRUCT* draw) {
        Menu* menu = Menu::FromHandlePermanent(reinterpret_cast<HMENU>(draw->hwndItem));
        if (menu == nullptr) {
            return false;
        }
        menu->DrawItem(draw);
        return true;
    };
    hooks.measureMenuItem = [](MEASUREITEMSTRUCT* measure) {
        // The measure request names no menu: it is the one being laid out.
        Menu* menu = Menu::FromHandlePermanent(g_measured);
        if (menu == nullptr) {
            return false;
        }
        menu->MeasureItem(measure);
        return true;
    };
    return true;
}();

}  // namespace

// Null while no popup is being tracked.
HMENU TrackedPopupMenu() {
    return g_tracked != nullptr ? g_tracked->MenuHandle() : nullptr;
}

// Returns FALSE with no popup, or when Choose rejects the id; in that case the popup stays open.
BOOL ChooseTrackedMenuItem(UINT id) {
    if (g_tracked == nullptr) {
        return FALSE;
    }
    return g_tracked->Choose(id) ? TRUE : FALSE;
}

void DismissTrackedMenu() {
    if (g_tracked != nullptr) {
        g_tracked->close();
    }
}

// Renders the popup as it looks now, hot item included, and writes it as a PNG. Returns false with
// no popup or when saving fails.
bool SaveTrackedMenuImage(const std::filesystem::path& file) {
    if (g_tracked == nullptr) {
        return false;
    }
    return g_tracked->Render().save(QString::fromStdString(file.string()), "PNG");
}

void SetMenuShownObserver(std::function<void(HMENU)> observer) {
    Observer() = std::move(observer);
}

}  // namespace ui

// Handles come only from the table, so any other value fails the lookups below.
HMENU CreatePopupMenu() {
    return ui::MenuTable::Get().Add();
}

BOOL DestroyMenu(HMENU menu) {
    if (!ui::MenuTable::Get().Remove(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    return ui::MenuTable::Get().Exists(menu) ? TRUE : FALSE;
}

// The item pointer is read three ways: as a bitmap handle under MF_BITMAP, as item data under
// MF_OWNERDRAW, and as text otherwise. Separators and a null pointer keep empty text. Submenus
// (MF_POPUP) are refused.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item) {
    if ((flags & MF_POPUP) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ui::MenuItem entry;
    // Appending always adds at the end, so MF_BYPOSITION means nothing on the stored item.
    entry.flags = flags & ~MF_BYPOSITION;
    entry.id = id;
    if ((flags & MF_BITMAP) != 0) {
        entry.bitmap = reinterpret_cast<HBITMAP>(const_cast<wchar_t*>(item));
    } else if ((flags & MF_OWNERDRAW) != 0) {
        entry.data = reinterpret_cast<ULONG_PTR>(item);
    } else if ((flags & MF_SEPARATOR) == 0 && item != nullptr) {
        entry.text = item;
    }
    if (!ui::MenuTable::Get().With(
            menu, [&](std::vector<ui::MenuItem>& items) { items.push_back(std::move(entry)); })) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Returns the old MF_CHECKED bit, or all bits set when the menu or item is missing. Only the check
// bit of check is stored; its MF_BYPOSITION bit picks how the item is found.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    DWORD previous = 0xFFFFFFFF;
    ui::MenuTable::Get().With(menu, [&](std::vector<ui::MenuItem>& items) {
        if (ui::MenuItem* entry = ui::FindItem(items, item, check)) {
            previous = entry->flags & MF_CHECKED;
            entry->flags = (entry->flags & ~MF_CHECKED) | (check & MF_CHECKED);
        }
    });
    return previous;
}

// Returns all bits set when the menu or item is missing; otherwise the item's whole stored flags.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    UINT state = 0xFFFFFFFF;
    ui::MenuTable::Get().With(menu, [&](std::vector<ui::MenuItem>& items) {
        if (ui::MenuItem* entry = ui::FindItem(items, item, flags)) {
            state = entry->flags;
        }
    });
    return state;
}

// Returns -1 with ERROR_INVALID_MENU_HANDLE for an unknown menu.
int GetMenuItemCount(HMENU menu) {
    int count = -1;
    if (!ui::MenuTable::Get().With(menu, [&](std::vector<ui::MenuItem>& items) {
            count = static_cast<int>(items.size());
        })) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    }
    return count;
}

// Returns all bits set for an unknown menu, a position out of range, or a separator.
UINT GetMenuItemID(HMENU menu, int position) {
    UINT id = 0xFFFFFFFF;
    ui::MenuTable::Get().With(menu, [&](std::vector<ui::MenuItem>& items) {
        if (position >= 0 && static_cast<std::size_t>(position) < items.size() &&
            !items[static_cast<std::size_t>(position)].Separator()) {
            id = static_cast<UINT>(items[static_cast<std::size_t>(position)].id);
        }
    });
    return id;
}

// Runs Track on the user-interface thread, with 0 as the fallback result. The reserved argument
// and rect are not used.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    bool ok = false;
    const UINT_PTR chosen =
        ui::detail::OnUi<UINT_PTR>([&] { return ui::Track(menu, flags, x, y, owner, &ok); }, 0);
    if (!ok) {
        return FALSE;
    }
    // With TPM_RETURNCMD, the command id is the result, 0 when nothing was picked. Otherwise the
    // choice is posted to the owner as WM_COMMAND with the id in the low word, and the call
    // succeeds even when nothing was picked.
    if ((flags & TPM_RETURNCMD) != 0) {
        return static_cast<BOOL>(chosen);
    }
    if (chosen != 0) {
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    }
    return TRUE;
}

}  // namespace platform
