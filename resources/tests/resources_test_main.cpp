// The resource tests run on the toolkit's offscreen platform with one QApplication.

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/ui/ui.h"

// Starts Google Test, and when the only request is a test listing, runs it at once with no Qt or
// UI setup. Otherwise it selects the offscreen Qt platform unless the environment already names
// one, and creates the single QApplication. It then initializes the UI layer without
// window-station or session-end handling, runs the tests, and shuts the UI down before returning
// their result.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    if (listing) {
        return RUN_ALL_TESTS();
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
