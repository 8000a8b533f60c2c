// The yardstick of tray_bench: a trivial Qt Widgets program that makes a hidden window and runs its
// event loop, writing the file argv[1] once the loop runs.

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("trivial"));
    QTimer::singleShot(0, [&] {
        if (argc > 1) {
            QFile ready(QString::fromLocal8Bit(argv[1]));
            (void)ready.open(QIODevice::WriteOnly);
        }
    });
    return QApplication::exec();
}
