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
    while (!done() && !timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

namespace {

struct ScriptCall {
    bool finished = false;
    std::string text;
};

void OnScriptFinished(GObject *view, GAsyncResult *result, gpointer data) {
    auto *call = static_cast<ScriptCall *>(data);
    JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, nullptr);
    if (value && jsc_value_is_string(value)) {
        char *text = jsc_value_to_string(value);
        call->text = text;
        g_free(text);
    } else {
        call->text = "<none>";
    }
    if (value)
        g_object_unref(value);
    call->finished = true;
}

std::string CallPageFunction(WebKitWebView *view, const std::string &body, GVariant *arguments) {
    ScriptCall call;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, arguments, nullptr,
                                                   nullptr, nullptr, OnScriptFinished, &call);
    RunLoopUntil([&] { return call.finished; });
    return call.text;
}

} // namespace

std::string PageElementText(WebKitWebView *view, const std::string &id) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", id.c_str());
    return CallPageFunction(view,
                            "const e = document.getElementById(id);"
                            "return e ? e.textContent : null;",
                            g_variant_dict_end(&arguments));
}

void ClickPageElement(WebKitWebView *view, const std::string &id) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", id.c_str());
    webkit_web_view_call_async_javascript_function(view, "document.getElementById(id).click();", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

std::string RunPageScript(WebKitWebView *view, const std::string &script) {
    return CallPageFunction(view, script, nullptr);
}

bool SaveWindowPng(GtkWindow *window, const std::string &path) {
    GtkWidget *widget = GTK_WIDGET(window);
    // Two frames after the last change: the page's new content has reached
    // the view and the view has been drawn.
    int frames = 0;
    guint tick = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget *w, GdkFrameClock *, gpointer count) -> gboolean {
            ++*static_cast<int *>(count);
            gtk_widget_queue_draw(w);
            return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    RunLoopUntil([&] { return frames >= 3; });
    gtk_widget_remove_tick_callback(widget, tick);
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
