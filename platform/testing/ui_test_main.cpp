// The main of the user-interface tests: one QApplication on the offscreen platform for the whole
// run, so that the tests need no display.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/runtime_folder.h"
#include "platform/ui/ui.h"
#include "test_labels.h"
#include "ui_child.h"

int main(int argc, char** argv) {
    // The child role is checked before InitGoogleTest and runs no tests. Without a RunUiChild the
    // weak symbol is null, and the exit code 2 reports that.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ui-child=", 11) == 0) {
            // The 11 skips the characters of "--ui-child=", leaving only the role.
            return RunUiChild != nullptr ? RunUiChild(argv[i] + 11, argc, argv) : 2;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> listed = platform::testing::ListTestLabelsIfAsked(argc, argv)) {
        return *listed;
    }
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    // Listing the tests runs none, so it needs no QApplication and no UI layer.
    if (listing) {
        return RUN_ALL_TESTS();
    }
    // The last 0 keeps any QT_QPA_PLATFORM already set, so a run can still choose a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    (void)platform::UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    platform::ui::UiOptions options;
    options.windowStation = false;
    options.sessionEnd = false;
    if (!platform::ui::InitializeUi(options)) {
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    platform::ui::ShutdownUi();
    return result;
}
