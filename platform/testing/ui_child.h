// A user-interface test program that plays a second process for its tests defines RunUiChild;
// started with --ui-child=<role>, the main of platform_ui_testing runs that role instead of the
// tests.
#pragma once

#include <string>

// The roles of a child process; answers the process's exit code. Weak, so that a test program
// without children links.
__attribute__((weak)) int RunUiChild(const std::string& role, int argc, char** argv);
