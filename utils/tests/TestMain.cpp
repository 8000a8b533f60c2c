// The tests run with a user-interface thread on the toolkit's offscreen platform: the abort
// handler and the battery icon reach windows and notification icons.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <optional>

#include "platform/runtime_folder.h"
#include "platform/ui/ui.h"
#include "test_labels.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> listed = platform::testing::ListTestLabelsIfAsked(argc, argv))
        return *listed;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    (void)platform::UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    // Each test makes its own machine, so the process serves no window station and watches no
    // desktop session of one.
    platform::ui::UiOptions options;
    options.windowStation = false;
    options.sessionEnd = false;
    if (!platform::ui::InitializeUi(options))
        return 1;
    int nResult = RUN_ALL_TESTS();
    platform::ui::ShutdownUi();
    return nResult;
}
