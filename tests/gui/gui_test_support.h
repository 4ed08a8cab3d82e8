// Helpers for tests that drive the real window under Xvfb.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/gui/gtk_dialog_host.h"
#include "tests/support/machine.h"

// Set by the test main: true when a display is up and GTK is initialised.
bool GuiTestDisplayReady();

// Skips where the machine has no Xvfb; an Xvfb or GTK that does not come
// up is a failure.
#define SKIP_WITHOUT_DISPLAY()                                                                     \
    do {                                                                                           \
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Display);                                             \
        ASSERT_TRUE(GuiTestDisplayReady()) << "Xvfb or GTK did not come up";                       \
    } while (0)

// Runs the default main loop until done() holds or timeout_ms has passed;
// returns done().
bool RunLoopUntil(const std::function<bool()> &done, int timeout_ms = 10000);

// The text a page element shows (a label's text, a button's caption);
// "<none>" when the page has no such element.
std::string ElementText(const CGtkDialogHost &host, const char *id);

// Clicks the page's button with this id, as a pointer click would.
void ClickElement(const CGtkDialogHost &host, const char *id);

// Runs the main loop until the widget's frame clock has gone through
// `frames` frames: changes made before have been laid out and drawn.
bool WaitForFrames(GtkWidget *widget, int frames);

// Runs the loop until the window has had its natural size, unchanged, for
// three frames; returns its height.
int SettledHeight(GtkWidget *window);

// Waits until the window is drawn as it stands, then writes it as a PNG.
bool SaveWindowPng(GtkWindow *window, const std::string &path);
