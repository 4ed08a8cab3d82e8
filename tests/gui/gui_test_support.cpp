/*
 * Drives the GTK main loop from a test until a condition holds or time runs out, and reads, clicks
 * and captures the window's widgets. The waiting helpers all rest on RunLoopUntil: WaitForFrames
 * counts frame clock ticks through it, and SettledHeight nests WaitForFrames inside its condition.
 * They run the default main context, so handlers fire while a test waits.
 */
#include "tests/gui/gui_test_support.h"

bool RunLoopUntil(const std::function<bool()> &done, int timeout_ms) {
    bool timedOut = false;
    guint timer = g_timeout_add(
        timeout_ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool *>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    // The iteration blocks until a source is ready; the timer also wakes it, so an idle loop still
    // ends.
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself, and removing its ID again would make GLib
    // complain.
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

std::string ElementText(const CGtkDialogHost &host, const char *id) {
    GtkWidget *widget = host.ElementWidget(id);
    if (!widget)
        return "<none>";
    return GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget))
                                 : gtk_label_get_text(GTK_LABEL(widget));
}

void ClickElement(const CGtkDialogHost &host, const char *id) {
    gtk_button_clicked(GTK_BUTTON(host.ElementWidget(id)));
}

bool WaitForFrames(GtkWidget *widget, int frames) {
    int seen = 0;
    guint tick = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget *w, GdkFrameClock *, gpointer count) -> gboolean {
            ++*static_cast<int *>(count);
            // Asking for another draw keeps the frame clock ticking when nothing else changes.
            gtk_widget_queue_draw(w);
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    const bool done = RunLoopUntil([&] { return seen >= frames; });
    // The callback writes to the local counter, so it must go before this returns, also after a
    // time-out.
    gtk_widget_remove_tick_callback(widget, tick);
    return done;
}

int SettledHeight(GtkWidget *window) {
    int still = 0;
    int last = -1;
    RunLoopUntil([&] {
        WaitForFrames(window, 1);
        GtkRequisition natural;
        gtk_widget_get_preferred_size(window, nullptr, &natural);
        const int height = gtk_widget_get_allocated_height(window);
        // Four equal samples are needed: 300, 300, 300, 300 counts 0, 1, 2, 3. After a time-out
        // the last height seen is returned.
        still = height == last && height == natural.height ? still + 1 : 0;
        last = height;
        return still >= 3;
    });
    return last;
}

bool SaveWindowPng(GtkWindow *window, const std::string &path) {
    GtkWidget *widget = GTK_WIDGET(window);
    // Three frames after the last change: the new layout has been drawn.
    WaitForFrames(widget, 3);
    RunLoopUntil([] { return !g_main_context_pending(nullptr); }, 1000);
    GdkWindow *gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow)
        return false;
    GdkPixbuf *shot = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                 gdk_window_get_height(gdkWindow));
    if (!shot)
        return false;
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}
