// The widgets behind windows.
//
// Each window class is backed by a Qt widget of a matching kind (a label for a static control, a
// push button, a combo box, a plain widget for a dialog). The widget turns the toolkit's events
// into window messages: a paint event into WM_ERASEBKGND and WM_PAINT, mouse events into
// WM_MOUSEMOVE, WM_LBUTTONDOWN, ..., a close request into WM_CLOSE. The message goes to the
// window's procedure; when that hands it to the class's default handling (DefWindowProcW), the
// toolkit's own handling of the event runs at that point, so that a window object can replace,
// precede or follow it.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWidget>
#include <functional>
#include <vector>

#include "drawing_internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/types.h"
#include "window_table.h"

namespace platform::ui::detail {

class HostBase {
  public:
    HostBase(QWidget* self, HWND hwnd) : m_self(self), m_hwnd(hwnd) {}
    virtual ~HostBase();
    HostBase(const HostBase&) = delete;
    HostBase& operator=(const HostBase&) = delete;

    QWidget* Widget() const { return m_self; }
    HWND Hwnd() const { return m_hwnd; }
    // The window is gone: events no longer become messages.
    void Disconnect() { m_hwnd = nullptr; }

    // The class's own handling of a message; handled false passes it to the common handling.
    virtual LRESULT ClassProc(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    // The text a control holds now (what the user typed or chose), for WM_GETTEXT.
    virtual std::wstring CurrentText(const std::wstring& stored) const { return stored; }
    // WM_SETTEXT reached the class: show the new text.
    virtual void ShowText(const std::wstring& text);
    virtual void ApplyStyle(DWORD style, DWORD exStyle);
    // Whether the paint event starts with WM_ERASEBKGND (windows that paint their own
    // background; controls paint theirs in the toolkit).
    virtual bool ErasesBackground() const { return false; }
    // Whether mouse input that the window does not take goes on to the parent, as it does for
    // windows that Windows makes transparent to the mouse.
    virtual bool ForwardsMouse() const { return false; }

    // Gives the widget the window's font. One that is not made yet waits until the widget's
    // top-level window is polished (before it shows) or the font is measured: a window that
    // never shows (the hidden main window of a tray program) then never loads the machine's
    // fonts.
    void SetWindowFont(HFONT font);
    // The font that waited, given now.
    void GivePendingFont();
    // The widget is being polished: a top-level window gives its own and its children's fonts
    // that waited. A child shown inside a window that is not polished yet is polished at once by
    // the toolkit; its font waits for the window.
    void Polishing();

    // Runs the toolkit's handling of the event that is being turned into this message, once.
    bool RunDefault(UINT message);

    // The image that drawing outside WM_PAINT (GetDC) goes to; it is shown by every paint.
    QImage& Surface();
    bool HasSurface() const { return !m_surface.isNull(); }

    // Inside a paint event: what BeginPaint paints on.
    bool InPaint() const { return m_inPaint; }
    QRect PaintRect() const { return m_paintRect; }

  protected:
    struct Pending {
        UINT message;
        std::function<void()> runDefault;
        std::size_t depth;  // the procedure call that the message went to
        bool done = false;
    };
    // Sends an event's message through the window's procedure; runDefault is the toolkit's own
    // handling. Answers false when the window is gone (the caller then runs the default itself).
    bool Deliver(UINT message, WPARAM wParam, LPARAM lParam,
                 const std::function<void()>& runDefault, LRESULT* result = nullptr);
    // The same for input, which the window's object and its ancestors may take first.
    bool DeliverInput(UINT message, WPARAM wParam, LPARAM lParam,
                      const std::function<void()>& runDefault);

    void HandlePaint(QPaintEvent* event, const std::function<void()>& base);
    void HandleMouse(QMouseEvent* event, QEvent::Type type, const std::function<void()>& base);
    void HandleKey(QKeyEvent* event, UINT message, const std::function<void()>& base);
    void HandleLeave(const std::function<void()>& base);
    void HandleClose(QCloseEvent* event);
    void HandleResize();

  private:
    QWidget* m_self;
    HWND m_hwnd;
    std::vector<Pending*> m_pending;
    QImage m_surface;
    GdiPtr m_pendingFont;  // kept alive: the window's font even if its handle is deleted first
    bool m_inPaint = false;
    QRect m_paintRect;
};

// The event translation for a widget class Base.
template <class Base>
class Host : public Base, public HostBase {
  public:
    template <class... Args>
    explicit Host(HWND hwnd, Args&&... args)
        : Base(std::forward<Args>(args)...), HostBase(this, hwnd) {
        this->setMouseTracking(true);
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Polish) {
            Polishing();
        }
        return Base::event(e);
    }
    void paintEvent(QPaintEvent* e) override {
        HandlePaint(e, [&] { Base::paintEvent(e); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        HandleMouse(e, QEvent::MouseButtonPress, [&] { Base::mousePressEvent(e); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        HandleMouse(e, QEvent::MouseButtonRelease, [&] { Base::mouseReleaseEvent(e); });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        HandleMouse(e, QEvent::MouseButtonDblClick, [&] { Base::mouseDoubleClickEvent(e); });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        HandleMouse(e, QEvent::MouseMove, [&] { Base::mouseMoveEvent(e); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        HandleKey(e, WM_KEYDOWN, [&] { Base::keyPressEvent(e); });
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        HandleKey(e, WM_KEYUP, [&] { Base::keyReleaseEvent(e); });
    }
    void leaveEvent(QEvent* e) override {
        HandleLeave([&] { Base::leaveEvent(e); });
    }
    void closeEvent(QCloseEvent* e) override { HandleClose(e); }
    void resizeEvent(QResizeEvent* e) override {
        Base::resizeEvent(e);
        HandleResize();
    }
};

// Makes the widget for a new window of the record's class; parent is the Qt parent (the parent
// window's widget for a child, the owner's for an owned top-level window, or null).
QWidget* MakeHost(const RecordPtr& record, QWidget* parent);

// The Windows virtual-key code of a toolkit key, 0 when there is none.
WPARAM VirtualKeyOf(int qtKey);

}  // namespace platform::ui::detail
