#include "platform/ui/ui.h"

#include <QApplication>
#include <QEventLoop>
#include <QPalette>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cwchar>

#include "drawing_internal.h"
#include "message_queue.h"
#include "platform/ui/drawing.h"
#include "platform/ui/system.h"
#include "remote_windows.h"
#include "session.h"
#include "shell_hooks.h"
#include "timers.h"
#include "window_internal.h"

namespace platform::ui {
namespace {

// Gives the application the dialogs' font when the first window is polished, before it shows.
// Making the font fills the toolkit's font database from the machine's fonts, a good part of a
// start, which a program whose windows all stay hidden (a tray program before its icon shows)
// does not need. A child shown inside a hidden window is polished at once by the toolkit; that
// does not count.
class DesktopFontOnFirstPolish : public QObject {
  public:
    using QObject::QObject;

  protected:
    static bool ShowsSoon(const QWidget& widget) {
        return widget.isWindow() || widget.window()->testAttribute(Qt::WA_WState_Polished);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType() &&
            ShowsSoon(*static_cast<QWidget*>(watched))) {
            QCoreApplication::instance()->removeEventFilter(this);
            LOGFONTW dialogFont;
            dialogFont.lfHeight = 13;
            dialogFont.lfWeight = FW_NORMAL;
            std::wcsncpy(dialogFont.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
            QApplication::setFont(detail::MakeQFont(dialogFont));
            deleteLater();
        }
        return false;
    }
};

// Windows' look as far as colours and the dialog font go: the toolkit's palette takes the
// desktop's system colours.
void ApplyDesktopLook(QApplication& app) {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(style);
    }
    auto colour = [](int index) { return detail::ToQColor(GetSysColor(index)); };
    QPalette palette;
    palette.setColor(QPalette::Window, colour(COLOR_BTNFACE));
    palette.setColor(QPalette::WindowText, colour(COLOR_WINDOWTEXT));
    palette.setColor(QPalette::Base, colour(COLOR_WINDOW));
    palette.setColor(QPalette::AlternateBase, colour(COLOR_3DLIGHT));
    palette.setColor(QPalette::Text, colour(COLOR_WINDOWTEXT));
    palette.setColor(QPalette::Button, colour(COLOR_BTNFACE));
    palette.setColor(QPalette::ButtonText, colour(COLOR_BTNTEXT));
    palette.setColor(QPalette::Highlight, colour(COLOR_HIGHLIGHT));
    palette.setColor(QPalette::HighlightedText, colour(COLOR_HIGHLIGHTTEXT));
    palette.setColor(QPalette::ToolTipBase, colour(COLOR_INFOBK));
    palette.setColor(QPalette::ToolTipText, colour(COLOR_INFOTEXT));
    palette.setColor(QPalette::Light, colour(COLOR_BTNHIGHLIGHT));
    palette.setColor(QPalette::Mid, colour(COLOR_BTNSHADOW));
    palette.setColor(QPalette::Dark, colour(COLOR_3DDKSHADOW));
    palette.setColor(QPalette::Disabled, QPalette::Text, colour(COLOR_GRAYTEXT));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour(COLOR_GRAYTEXT));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, colour(COLOR_GRAYTEXT));
    app.setPalette(palette);
    // The dialogs' font waits for the first window that is polished.
    app.installEventFilter(new DesktopFontOnFirstPolish(&app));
}

bool g_station = false;
bool g_session = false;

}  // namespace

bool InitializeUi(const UiOptions& options) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || app->thread() != QThread::currentThread()) {
        return false;
    }
    detail::MessageQueue& queue = detail::MessageQueue::Get();
    if (queue.Running()) {
        return queue.IsUiThread();
    }
    app->setQuitOnLastWindowClosed(false);
    ApplyDesktopLook(*app);
    queue.Start();
    if (options.windowStation) {
        // Without a machine there is no station; the process's own windows work all the same.
        g_station = detail::StartWindowStation();
    }
    if (options.sessionEnd) {
        g_session = detail::StartSessionWatch();
    }
    return true;
}

void ShutdownUi() {
    detail::MessageQueue& queue = detail::MessageQueue::Get();
    if (!queue.IsUiThread()) {
        return;
    }
    if (g_station) {
        detail::StopWindowStation();
        g_station = false;
    }
    if (g_session) {
        detail::StopSessionWatch();
        g_session = false;
    }
    if (detail::Shell().allWindowsGone != nullptr) {
        detail::Shell().allWindowsGone();
    }
    for (const detail::RecordPtr& record : detail::WindowTable::Get().Snapshot()) {
        if (record->kind != detail::WindowKind::Remote && !record->IsChild()) {
            detail::DestroyWindowInternal(record->hwnd);
        }
    }
    detail::KillAllTimers();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    queue.Stop();
}

void RefuseRequestsFrom(std::thread::id thread) {
    detail::MessageQueue::Get().RefuseRequestsFrom(thread);
}

void AcceptRequestsFrom(std::thread::id thread) {
    detail::MessageQueue::Get().AcceptRequestsFrom(thread);
}

bool IsUiThread() {
    return detail::MessageQueue::Get().IsUiThread();
}

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (!IsUiThread()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A heartbeat, so that waiting for events never outlasts the limit by much.
    QTimer heartbeat;
    heartbeat.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpPendingMessages() {
    if (!IsUiThread()) {
        return;
    }
    detail::MessageQueue::Get().ProcessSent();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform::ui
