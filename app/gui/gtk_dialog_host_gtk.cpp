#include "app/gui/gtk_dialog_host.h"

#include <cstdlib>

#include "app/dialog/valid_utf8.h"
#include "app/gui/gui_resources.h"
#include "app/gui/web_process.h"

namespace {

const char kCaption[] = "KYVA Software Update";
// World in which the window's own scripts run, apart from the page's.
const char kScriptWorld[] = "kyvaprog";
// Script message channel on which the page reports button clicks.
const char kClickChannel[] = "kyvaClick";

// The page's buttons report their clicks; the page itself stays as it is.
const char kClickScript[] = "for (const id of ['ButtonUpdate', 'ButtonClose']) {"
                            "  const button = document.getElementById(id);"
                            "  if (button)"
                            "    button.addEventListener('click', () =>"
                            "      window.webkit.messageHandlers.kyvaClick.postMessage(id));"
                            "}";
const char kElementIdsScript[] = "return Array.from(document.querySelectorAll('[id]'), e => e.id);";
// The text is an argument, never part of the script: it is set as plain text.
const char kSetTextScript[] = "const element = document.getElementById(id);"
                              "if (!element) return false;"
                              "element.textContent = text;"
                              "return true;";

// Dialog template 102, in dialog units.
struct DialogRect {
    int x, y, cx, cy;
};
const DialogRect kDialog = {0, 0, 319, 142};
const DialogRect kProgressBar = {7, 98, 305, 11}; // control 1000
const DialogRect kComboBox = {98, 93, 114, 95};   // control 1002, height with its list

// Dialog units to pixels for the template's 8-point font at 96 dpi, whose
// average character is 6 x 13 pixels; rounded as the dialog manager does.
int DialogUnitsToPixelsX(int units) {
    return (units * 6 + 2) / 4;
}
int DialogUnitsToPixelsY(int units) {
    return (units * 13 + 4) / 8;
}

const char kControlStyle[] = "progressbar trough, progressbar progress { min-height: 16px; }"
                             "progressbar trough { border: 1px solid #808080; border-radius: 0; }"
                             "progressbar progress { border-radius: 0; }"
                             "combobox, combobox entry, combobox button { font-size: 8pt; }";

void PlaceOverPage(GtkWidget *widget, const DialogRect &rect, int height) {
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_margin_start(widget, DialogUnitsToPixelsX(rect.x));
    gtk_widget_set_margin_top(widget, DialogUnitsToPixelsY(rect.y));
    gtk_widget_set_size_request(widget, DialogUnitsToPixelsX(rect.cx), height);
}

// The page is local: no navigation away from it, no new windows.
gboolean OnDecidePolicy(WebKitWebView *, WebKitPolicyDecision *decision,
                        WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (g_strcmp0(uri, "about:blank") == 0) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A dialog: no browser context menu (it would offer Reload and Back).
gboolean OnContextMenu(WebKitWebView *, WebKitContextMenu *, GdkEvent *, WebKitHitTestResult *,
                       gpointer) {
    return TRUE;
}

// The window has no close box; only the page's Close button ends it.
gboolean OnDeleteEvent(GtkWidget *, GdkEvent *, gpointer) {
    return TRUE;
}

} // namespace

CGtkDialogHost::CGtkDialogHost(GuiDialogEvents events)
    : events_(std::move(events)), owner_([this](uint32_t type, uintptr_t record) {
          if (events_.notify)
              events_.notify(type, record);
          else
              free(reinterpret_cast<void *>(record));
      }) {
    cancellable_ = g_cancellable_new();
    loop_ = g_main_loop_new(nullptr, FALSE);
    BuildWindow();
}

CGtkDialogHost::~CGtkDialogHost() {
    owner_.Close();
    g_cancellable_cancel(cancellable_);
    // The web view's parts may outlive the window for a moment; nothing of
    // theirs may call back into this object.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(cancellable_);
    g_main_loop_unref(loop_);
}

void CGtkDialogHost::BuildWindow() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, kCaption);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_deletable(window_, FALSE);
    gtk_window_set_skip_taskbar_hint(window_, FALSE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), nullptr);

    // A title bar with the caption and no buttons: no close, minimise or
    // maximise box.
    GtkWidget *titlebar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(titlebar), kCaption);
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titlebar), FALSE);
    gtk_window_set_titlebar(window_, titlebar);

    GtkWidget *overlay = gtk_overlay_new();
    gtk_widget_set_size_request(overlay, DialogUnitsToPixelsX(kDialog.cx),
                                DialogUnitsToPixelsY(kDialog.cy));
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    BuildWebView();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    BuildControls(GTK_OVERLAY(overlay));
    gtk_widget_show_all(overlay);
    gtk_widget_show(titlebar);
}

void CGtkDialogHost::BuildWebView() {
    // Ephemeral: the dialog keeps no cache, cookies or storage on disk.
    WebKitWebContext *context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, WebProcessSandboxUsable());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitUserContentManager *content = webkit_user_content_manager_new();
    g_signal_connect(content, (std::string("script-message-received::") + kClickChannel).c_str(),
                     G_CALLBACK(OnScriptMessageReceived), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kClickChannel,
                                                                         kScriptWorld);
    WebKitUserScript *script = webkit_user_script_new_for_world(
        kClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The page needs no scripts of its own, plugins, media or storage.
    WebKitSettings *settings = webkit_settings_new_with_settings(
        "enable-javascript-markup", FALSE, "enable-html5-local-storage", FALSE,
        "enable-html5-database", FALSE, "enable-page-cache", FALSE, "enable-webgl", FALSE,
        "enable-webaudio", FALSE, "enable-media", FALSE, "enable-developer-extras", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, "settings", settings,
                                         nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
}

void CGtkDialogHost::BuildControls(GtkOverlay *overlay) {
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kControlStyle, -1, nullptr);

    combo_ = gtk_combo_box_text_new_with_entry();
    // Room for the entry comes from the template's width, not the text.
    gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo_))), 1);
    PlaceOverPage(combo_, kComboBox, -1);
    progress_ = gtk_progress_bar_new();
    PlaceOverPage(progress_, kProgressBar, DialogUnitsToPixelsY(kProgressBar.cy));

    for (GtkWidget *control : {combo_, progress_}) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(control),
                                       GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_overlay_add_overlay(overlay, control);
    }
    GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo_));
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void CGtkDialogHost::LoadPage() {
    webkit_web_view_load_html(view_, reinterpret_cast<const char *>(kyva_update_page), nullptr);
}

int CGtkDialogHost::RunModal() {
    gtk_window_present(window_);
    if (result_ == 0)
        g_main_loop_run(loop_);
    gtk_widget_hide(GTK_WIDGET(window_));
    return result_;
}

void CGtkDialogHost::EndDialog(int result) {
    result_ = result;
    g_main_loop_quit(loop_);
}

// ---------------------------------------------------------------------------
// Page.

void CGtkDialogHost::OnLoadChanged(WebKitWebView *, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<CGtkDialogHost *>(self)->QueryElementIds();
}

// Element lookups answer at once, so the ids of the loaded page are
// fetched first; the dialog hears of the load when they are known.
void CGtkDialogHost::QueryElementIds() {
    webkit_web_view_call_async_javascript_function(view_, kElementIdsScript, -1, nullptr,
                                                   kScriptWorld, nullptr, cancellable_,
                                                   OnElementIdsReady, this);
}

void CGtkDialogHost::OnElementIdsReady(GObject *view, GAsyncResult *result, gpointer self) {
    GError *error = nullptr;
    JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (!value) {
        // Cancelled means the host is gone; anything else is a page that
        // went away under the script, and its own load will report.
        g_error_free(error);
        return;
    }
    std::vector<std::string> ids;
    if (jsc_value_is_array(value)) {
        JSCValue *length = jsc_value_object_get_property(value, "length");
        int count = jsc_value_to_int32(length);
        g_object_unref(length);
        for (int i = 0; i < count; ++i) {
            JSCValue *item = jsc_value_object_get_property_at_index(value, i);
            char *id = jsc_value_to_string(item);
            ids.emplace_back(id);
            g_free(id);
            g_object_unref(item);
        }
    }
    g_object_unref(value);
    static_cast<CGtkDialogHost *>(self)->OnElementIds(ids);
}

void CGtkDialogHost::OnElementIds(const std::vector<std::string> &ids) {
    for (auto &entry : elements_)
        entry.second->present = false;
    for (const std::string &id : ids) {
        std::unique_ptr<PageElement> &element = elements_[id];
        if (!element)
            element.reset(new PageElement{id});
        element->present = true;
    }
    if (events_.documentComplete)
        events_.documentComplete();
}

CDialogHost::Element CGtkDialogHost::GetElement(const char *id) {
    if (!id)
        return nullptr;
    auto found = elements_.find(id);
    if (found == elements_.end() || !found->second->present)
        return nullptr;
    return found->second.get();
}

bool CGtkDialogHost::SetElementInnerText(Element element, const std::string &text) {
    auto *pageElement = static_cast<PageElement *>(element);
    if (!pageElement || !pageElement->present)
        return false;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", pageElement->id.c_str());
    g_variant_dict_insert(&arguments, "text", "s", ValidUtf8(text).c_str());
    // Scripts run in the order they are sent, so texts arrive in order.
    webkit_web_view_call_async_javascript_function(view_, kSetTextScript, -1,
                                                   g_variant_dict_end(&arguments), kScriptWorld,
                                                   nullptr, cancellable_, nullptr, nullptr);
    return true;
}

void CGtkDialogHost::OnScriptMessageReceived(WebKitUserContentManager *,
                                             WebKitJavascriptResult *message, gpointer self) {
    char *id = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    static_cast<CGtkDialogHost *>(self)->OnScriptMessage(id);
    g_free(id);
}

void CGtkDialogHost::OnScriptMessage(const std::string &buttonId) {
    if (buttonId == "ButtonUpdate" && events_.buttonUpdate)
        events_.buttonUpdate();
    else if (buttonId == "ButtonClose" && events_.buttonClose)
        events_.buttonClose();
}

// ---------------------------------------------------------------------------
// Window icons: icon 128 at the sizes the window manager picks from.

void CGtkDialogHost::SetIcons() {
    GList *icons = nullptr;
    for (int size : {16, 32, 48}) {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
        if (!loader)
            break;
        gdk_pixbuf_loader_set_size(loader, size, size);
        if (gdk_pixbuf_loader_write(loader, kyva_icon_svg, kyva_icon_svg_size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            GdkPixbuf *icon = gdk_pixbuf_loader_get_pixbuf(loader);
            if (icon)
                icons = g_list_append(icons, g_object_ref(icon));
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
}

// ---------------------------------------------------------------------------
// Combo box: entries are only ever appended, so an entry's index is its
// position in itemData_.

void CGtkDialogHost::ComboInitStorage(int, int) {
    // A sizing hint for the native control; GTK needs none.
}

int CGtkDialogHost::ComboAddString(const std::string &text) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo_), ValidUtf8(text).c_str());
    itemData_.push_back(0);
    return static_cast<int>(itemData_.size()) - 1;
}

void CGtkDialogHost::ComboSetItemData(int index, int32_t data) {
    if (index >= 0 && index < static_cast<int>(itemData_.size()))
        itemData_[index] = data;
}

int32_t CGtkDialogHost::ComboGetItemData(int index) {
    if (index < 0 || index >= static_cast<int>(itemData_.size()))
        return -1;
    return itemData_[index];
}

// Typing into the edit field leaves no entry selected (-1).
int CGtkDialogHost::ComboGetCurSel() {
    return gtk_combo_box_get_active(Combo());
}

void CGtkDialogHost::ComboSetCurSel(int index) {
    if (index < static_cast<int>(itemData_.size()))
        gtk_combo_box_set_active(Combo(), index < 0 ? -1 : index);
}

void CGtkDialogHost::ComboEnable(bool enable) {
    gtk_widget_set_sensitive(combo_, enable);
}

void CGtkDialogHost::ComboShow(bool show) {
    gtk_widget_set_visible(combo_, show);
}

// ---------------------------------------------------------------------------
// Progress bar: a smooth bar showing the position within the range.

void CGtkDialogHost::ProgressSetRange(int low, int high) {
    progressLow_ = low;
    progressHigh_ = high;
    ProgressSetPos(progressPos_);
}

void CGtkDialogHost::ProgressSetPos(int pos) {
    progressPos_ = pos < progressLow_ ? progressLow_ : pos > progressHigh_ ? progressHigh_ : pos;
    double span = progressHigh_ > progressLow_ ? progressHigh_ - progressLow_ : 1;
    gtk_progress_bar_set_fraction(Progress(), (progressPos_ - progressLow_) / span);
}

void CGtkDialogHost::ProgressShow(bool show) {
    gtk_widget_set_visible(progress_, show);
}
