// Helpers for tests that drive the real window under Xvfb.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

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

// The text content of the page element with this id, read back from the
// web view; "<none>" when the page has no such element.
std::string PageElementText(WebKitWebView *view, const std::string &id);

// Runs a function body in the page's own world, as a page script would, and
// waits for it; its result when that is a string, else "<none>".
std::string RunPageScript(WebKitWebView *view, const std::string &script);

// Clicks the page element with this id as a page script would
// (element.click()), without waiting for anything the click starts.
void ClickPageElement(WebKitWebView *view, const std::string &id);

// Waits until the window is drawn as it stands, then writes it as a PNG.
bool SaveWindowPng(GtkWindow *window, const std::string &path);
