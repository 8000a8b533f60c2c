// Showing notification icons in a desktop's tray.
//
// On X11 an icon is a small window of ours that the tray swallows (the system tray protocol with
// XEmbed): the icon window gets the mouse itself, so the program sees every movement over the
// icon, each button press and release and double clicks, as Windows' shell reports them. When the
// tray goes, the icons hide; when a tray appears (again), they dock to it. Elsewhere the toolkit's
// own tray icon stands in, which reports clicks only.

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "notify_icons.h"
#include "platform/ui/messages.h"
#include "window_internal.h"

namespace platform::ui::detail {
namespace {

constexpr std::uint32_t kDockRequest = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kXEmbedMapped = 1;

xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

int ScreenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return 0;
    }
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    return dot != nullptr ? std::atoi(dot + 1) : 0;
}

class XEmbedIcon;

// The tray of the X11 desktop: who owns it, and the icons that want to be in it.
class XTray : public QAbstractNativeEventFilter {
  public:
    static XTray& Get() {
        static XTray* tray = new XTray;
        return *tray;
    }

    bool Usable() const { return m_connection != nullptr; }
    xcb_connection_t* Connection() const { return m_connection; }
    xcb_window_t Root() const { return m_root; }
    xcb_window_t Manager() const { return m_manager; }

    void Add(XEmbedIcon* icon) { m_icons.push_back(icon); }
    void Remove(XEmbedIcon* icon) { std::erase(m_icons, icon); }
    bool Dock(xcb_window_t window);

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

  private:
    XTray();
    void FindManager();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_manager = 0;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_xembedInfo = XCB_ATOM_NONE;
    xcb_atom_t m_managerAtom = XCB_ATOM_NONE;
    std::vector<XEmbedIcon*> m_icons;
};

class XEmbedIcon : public QWidget, public TrayPresenter {
  public:
    explicit XEmbedIcon(MouseReport report)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
          m_report(std::move(report)) {
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_NoSystemBackground, true);
        setAttribute(Qt::WA_AlwaysShowToolTips, true);
        setMouseTracking(true);
        // Trays size the icon by its smallest size; 22 is the size trays are made for.
        const QSize size(22, 22);
        setGeometry(QRect(QPoint(0, 0), size));
        setMinimumSize(size);
        createWinId();
        // The tray's background shows through: the window takes its parent's background, which
        // the paint reads back before drawing the picture on it.
        xcb_connection_t* connection = XTray::Get().Connection();
        const std::uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
        xcb_change_window_attributes(connection, static_cast<xcb_window_t>(winId()),
                                     XCB_CW_BACK_PIXMAP, &parentRelative);
        XTray::Get().Add(this);
        Dock();
    }
    ~XEmbedIcon() override { XTray::Get().Remove(this); }

    // Asks the tray to take the icon in. The icon stays unmapped until the tray has reparented
    // it: the tray maps it itself (the window's embedding info says so), and an icon that is
    // already mapped when the tray reparents it gets unmapped on the way, which trays built on
    // GTK's socket take for the icon withdrawing; they keep it, but in a holder 1 pixel wide.
    void Dock() {
        hide();
        m_squared = false;
        m_docked = XTray::Get().Dock(static_cast<xcb_window_t>(winId()));
    }
    // The tray has reparented the window into its panel: the widget shows there.
    void TakenIn() {
        if (m_docked) {
            show();
        }
    }
    void Undock() {
        m_docked = false;
        hide();
    }

    void SetIcon(const QIcon& icon) override {
        m_icon = icon;
        update();
    }
    void SetTip(const QString& tip) override { setToolTip(tip); }

    std::optional<QRect> Geometry() const override {
        xcb_connection_t* connection = XTray::Get().Connection();
        if (!m_docked || connection == nullptr || !isVisible() || !Swallowed()) {
            return std::nullopt;
        }
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, static_cast<xcb_window_t>(winId()),
                                      XTray::Get().Root(), 0, 0),
            nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        const QRect where(reply->dst_x, reply->dst_y, width(), height());
        std::free(reply);
        return where;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QImage background = TrayBackground();
        if (!background.isNull()) {
            painter.drawImage(0, 0, background);
        } else {
            painter.fillRect(rect(), palette().window());
        }
        const int side = std::min(width(), height());
        const QRect place((width() - side) / 2, (height() - side) / 2, side, side);
        m_icon.paint(&painter, place);
    }

    // A tray gives the icon its panel's thickness one way and the icon's smallest size the
    // other (trayer: 22 x 30). The icon then asks for a square of the larger side, once for each
    // docking so that a tray that pads what it is asked for cannot make it grow without end;
    // sizes smaller than the smallest one are the tray's passing steps and count for nothing.
    void resizeEvent(QResizeEvent*) override {
        const int side = std::max(width(), height());
        if (m_docked && !m_squared && width() != height() &&
            std::min(width(), height()) >= minimumWidth()) {
            m_squared = true;
            setMinimumSize(side, side);
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        Report(e, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Report(e, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Report(e, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        NoteCursorPosition(e->globalPosition().toPoint());
        m_report(WM_MOUSEMOVE);
    }

  private:
    // Whether the tray has taken the window in: it is then a child of the tray's window, and
    // viewable.
    bool Swallowed() const {
        xcb_connection_t* connection = XTray::Get().Connection();
        const auto window = static_cast<xcb_window_t>(winId());
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr) {
            return false;
        }
        const bool reparented = tree->parent != tree->root;
        std::free(tree);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        if (attributes == nullptr) {
            return false;
        }
        const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return reparented && viewable;
    }

    void Report(QMouseEvent* e, UINT left, UINT right, UINT middle) {
        switch (e->button()) {
            case Qt::LeftButton:
                m_report(left);
                break;
            case Qt::RightButton:
                m_report(right);
                break;
            case Qt::MiddleButton:
                m_report(middle);
                break;
            default:
                break;
        }
    }

    // What the tray shows behind the icon, read back from the server after clearing the window
    // to its parent-relative background.
    QImage TrayBackground() const {
        xcb_connection_t* connection = XTray::Get().Connection();
        if (!m_docked || connection == nullptr) {
            return QImage();
        }
        const auto window = static_cast<xcb_window_t>(winId());
        xcb_clear_area(connection, 0, window, 0, 0, static_cast<std::uint16_t>(width()),
                       static_cast<std::uint16_t>(height()));
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              static_cast<std::uint16_t>(width()),
                                              static_cast<std::uint16_t>(height()), 0xFFFFFFFF),
                                nullptr);
        if (reply == nullptr) {
            return QImage();
        }
        QImage image;
        const int length = xcb_get_image_data_length(reply);
        if ((reply->depth == 24 || reply->depth == 32) && length == width() * height() * 4) {
            image = QImage(xcb_get_image_data(reply), width(), height(), width() * 4,
                           QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
        return image;
    }

    MouseReport m_report;
    QIcon m_icon;
    bool m_docked = false;
    bool m_squared = false;
};

XTray::XTray() {
    m_connection = detail::Connection();
    if (m_connection == nullptr) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = ScreenNumber(); i > 0 && screens.rem > 0; --i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        m_connection = nullptr;
        return;
    }
    m_root = screens.data->root;
    m_selection = Atom(m_connection, "_NET_SYSTEM_TRAY_S" + std::to_string(ScreenNumber()));
    m_opcode = Atom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    m_xembedInfo = Atom(m_connection, "_XEMBED_INFO");
    m_managerAtom = Atom(m_connection, "MANAGER");
    // A tray that starts later announces itself with a MANAGER message to the root window.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
    std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (attributes != nullptr) {
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    qApp->installNativeEventFilter(this);
    FindManager();
}

void XTray::FindManager() {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    m_manager = owner != nullptr ? owner->owner : 0;
    std::free(owner);
    if (m_manager != 0) {
        // Learn when the tray goes.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_manager, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(m_connection);
}

bool XTray::Dock(xcb_window_t window) {
    if (m_connection == nullptr) {
        return false;
    }
    if (m_manager == 0) {
        FindManager();
    }
    if (m_manager == 0) {
        return false;
    }
    const std::uint32_t info[2] = {0, kXEmbedMapped};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_xembedInfo, m_xembedInfo, 32,
                        2, info);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_manager;
    event.type = m_opcode;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = kDockRequest;
    event.data.data32[2] = window;
    xcb_send_event(m_connection, 0, m_manager, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
    return true;
}

bool XTray::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_CLIENT_MESSAGE) {
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type == m_managerAtom && client->data.data32[1] == m_selection) {
            m_manager = 0;
            FindManager();
            for (XEmbedIcon* icon : std::vector<XEmbedIcon*>(m_icons)) {
                icon->Dock();
            }
        }
    } else if (kind == XCB_REPARENT_NOTIFY) {
        auto* reparented = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
        if (reparented->parent != m_root) {
            for (XEmbedIcon* icon : std::vector<XEmbedIcon*>(m_icons)) {
                if (static_cast<xcb_window_t>(icon->winId()) == reparented->window) {
                    icon->TakenIn();
                }
            }
        }
    } else if (kind == XCB_DESTROY_NOTIFY) {
        auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if (m_manager != 0 && destroyed->window == m_manager) {
            // The tray went: its icons would come back as stray windows, so they hide until a
            // tray takes them again.
            m_manager = 0;
            for (XEmbedIcon* icon : std::vector<XEmbedIcon*>(m_icons)) {
                icon->Undock();
            }
        }
    }
    return false;
}

// The toolkit's own tray icon, where there is no X11 tray.
class QtTrayIcon : public TrayPresenter {
  public:
    explicit QtTrayIcon(MouseReport report) : m_report(std::move(report)) {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                     m_report(WM_LBUTTONDOWN);
                                     m_report(WM_LBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     m_report(WM_LBUTTONDBLCLK);
                                     m_report(WM_LBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     m_report(WM_RBUTTONDOWN);
                                     m_report(WM_RBUTTONUP);
                                     break;
                                 default:
                                     break;
                             }
                         });
    }
    void SetIcon(const QIcon& icon) override {
        m_icon.setIcon(icon);
        m_icon.show();
    }
    void SetTip(const QString& tip) override { m_icon.setToolTip(tip); }
    std::optional<QRect> Geometry() const override {
        const QRect where = m_icon.geometry();
        return where.isValid() ? std::optional<QRect>(where) : std::nullopt;
    }

  private:
    MouseReport m_report;
    QSystemTrayIcon m_icon;
};

}  // namespace

std::unique_ptr<TrayPresenter> MakeTrayPresenter(MouseReport report) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (XTray::Get().Usable()) {
            return std::make_unique<XEmbedIcon>(std::move(report));
        }
        return nullptr;
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
        QSystemTrayIcon::isSystemTrayAvailable()) {
        return std::make_unique<QtTrayIcon>(std::move(report));
    }
    return nullptr;
}

}  // namespace platform::ui::detail
