// pavrel-powermeter: the simulated desktop's battery meter, a notification icon of its own that
// programs may remove (as the tray application removes Windows' battery icon). Runs until the
// desktop session ends.

#include <QApplication>
#include <cstdio>

#include "platform/runtime_folder.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_functions.h"

int main(int argc, char** argv) {
    (void)platform::UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    if (!platform::ui::InitializeUi()) {
        std::fprintf(stderr, "pavrel-powermeter: the user interface cannot start\n");
        return 1;
    }
    if (platform::ui::CreateSystemPowerMeter() == nullptr) {
        std::fprintf(stderr, "pavrel-powermeter: the meter window cannot be made\n");
        platform::ui::ShutdownUi();
        return 1;
    }
    platform::MSG msg;
    while (platform::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        platform::DispatchMessageW(&msg);
    }
    platform::ui::ShutdownUi();
    return 0;
}
