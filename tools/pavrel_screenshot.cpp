// pavrel-screenshot FILE: writes a PNG of the whole screen of $DISPLAY, for scripts/run, which
// shows the running tray on an X server of its own.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "platform/runtime_folder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pavrel-screenshot FILE.png\n");
        return 2;
    }
    (void)platform::UsePrivateRuntimeFolder();
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "pavrel-screenshot: cannot take or write the picture\n");
        return 1;
    }
    return 0;
}
