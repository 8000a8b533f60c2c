// The simulated desktop's own battery meter in the notification area.

#include <QImage>
#include <QPainter>

#include "drawing_internal.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/ui/window_functions.h"
#include "window_internal.h"

namespace platform::ui {
namespace {

// The uID and uCallbackMessage passed to Shell_NotifyIconW below; the constructor registers its
// handler for the same message, so the window receives the icon's mouse reports.
constexpr UINT kMeterIconId = 1225;
constexpr UINT kMeterMessage = 1041;

// The desktop's own picture of a battery, drawn here: it is the desktop's, not the program's.
QImage MeterPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The picture is laid out on a 16-unit grid scaled to the requested size: at 22 pixels a unit
    // is 1.375, so the body runs from x 2.06 to 17.88.
    const qreal unit = size / 16.0;
    const QRectF body(1.5 * unit, 4.5 * unit, 11.5 * unit, 7 * unit);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), unit));
    painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
    painter.drawRoundedRect(body, unit, unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawRect(QRectF(13.2 * unit, 6.5 * unit, 1.6 * unit, 3 * unit));
    painter.setBrush(QColor(0x3C, 0xA0, 0x3C));
    // The green charge bar has a fixed width of 6.5 units; nothing here reads a battery level.
    painter.drawRect(QRectF(3 * unit, 6 * unit, 6.5 * unit, 4 * unit));
    return image;
}

class PowerMeterWindow : public Window {
  public:
    PowerMeterWindow() {
        // The meter's own clicks do nothing here; Windows would open the power options.
        OnMessage(kMeterMessage, [](WPARAM, LPARAM) -> LRESULT { return 0; });
    }

  protected:
    // The window owns itself: it is made with new in CreateSystemPowerMeter, no pointer to it is
    // kept, and it is freed when its window is destroyed.
    void PostNcDestroy() override { delete this; }
};

}  // namespace

HWND CreateSystemPowerMeter() {
    return detail::OnUi<HWND>(
        [&]() -> HWND {
            auto* meter = new PowerMeterWindow;
            if (!meter->CreateEx(WS_EX_TOOLWINDOW, L"SystemTray_Main", L"Power Meter", WS_POPUP,
                                 RECT{0, 0, 0, 0}, nullptr, 0)) {
                // Creation failed, so the object is freed here and the caller gets null, which the
                // meter program reports before exiting with status 1.
                delete meter;
                return nullptr;
            }
            const HWND hwnd = meter->GetSafeHwnd();
            NOTIFYICONDATAW data;
            data.hWnd = hwnd;
            data.uID = kMeterIconId;
            data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
            data.uCallbackMessage = kMeterMessage;
            // One icon built from three sizes of the same picture, 16, 22 and 32 pixels.
            data.hIcon =
                detail::MakeIcon({MeterPicture(16), MeterPicture(22), MeterPicture(32)}, true);
            std::wcsncpy(data.szTip, L"Power Meter", 127);
            // The window handle is returned whatever Shell_NotifyIconW answers.
            Shell_NotifyIconW(NIM_ADD, &data);
            return hwnd;
        },
        nullptr);
}

}  // namespace platform::ui
