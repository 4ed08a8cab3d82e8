// Test main for the window tests: a private Xvfb, then GTK on it. Without
// Xvfb on the machine every test skips.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "tests/gui/gui_test_support.h"
#include "tests/support/child_process.h"

namespace {
bool displayReady = false;
}

bool GuiTestDisplayReady() {
    return displayReady;
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // No accessibility bus runs here; without this GTK looks for one.
    setenv("NO_AT_BRIDGE", "1", 1);
    ChildProcess xvfb;
    // Listing tests needs no display.
    if (!testing::GTEST_FLAG(list_tests) && MachineLacks(MachinePart::Display).empty())
        displayReady = StartXvfb(&xvfb) && gtk_init_check(nullptr, nullptr);
    return RUN_ALL_TESTS();
}
