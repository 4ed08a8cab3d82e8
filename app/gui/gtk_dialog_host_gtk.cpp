#include "app/gui/gtk_dialog_host.h"

#include <glib-unix.h>

#include <cstdlib>

#include "app/gui/device_watch.h"
#include "app/gui/gui_resources.h"
#include "app/text/valid_utf8.h"

namespace {

const char kCaption[] = "KYVA Software Update";
const char kBodyId[] = "CKYVAprogDlg";

// The page's look: the body a shade darker than the theme's background
// (light grey under a light theme), the title on the theme's base colour
// (white under a light theme), Arial at the page's sizes. Colours come from
// the theme, so a dark theme keeps its contrast; sizes are in points, so
// the text scale applies.
const char kPageStyle[] =
    "#CKYVAprogDlg { background-color: shade(@theme_bg_color, 0.86); }"
    "#CKYVAprogDlg .kyva-title { background-color: @theme_base_color; color: @theme_text_color;"
    "  font-family: Arial, sans-serif; font-size: 15pt; padding: 2px 8px 4px 8px; }"
    "#CKYVAprogDlg .kyva-maker { font-family: Arial, sans-serif; font-size: 7.5pt;"
    "  padding: 0 8px; }"
    "#CKYVAprogDlg .kyva-status { font-family: Arial, sans-serif; font-size: 13.5pt; }"
    "#CKYVAprogDlg .kyva-notice { font-family: Arial, sans-serif; font-size: 10pt; }"
    "#CKYVAprogDlg button { min-width: 100px; }"
    "#CKYVAprogDlg progressbar trough, #CKYVAprogDlg progressbar progress {"
    "  min-height: 16px; border-radius: 0; }";

// Status lines are as wide as the prompt's longest line; longer texts wrap
// rather than widen the window without bound.
constexpr int kStatusWidthChars = 50;
constexpr int kStatusMaxWidthChars = 64;
constexpr int kSpacing = 8;

struct PageText {
    const char *id;
    const char *text;
};
// Seen only in a window whose dialog never initialises it.
const PageText kStatusLines[] = {
    {"StL1", "VARNOMETER System status on update line 1"},
    {"StL2", "VARNOMETER System status on update line 2"},
    {"StL3", "VARNOMETER System status on update line 3"},
};

void SetAccessibleName(GtkWidget *widget, const char *name) {
    atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

} // namespace

CGtkDialogHost::CGtkDialogHost(GuiDialogEvents events)
    : events_(std::move(events)), owner_([this](uint32_t type, uintptr_t record) {
          if (events_.notify)
              events_.notify(type, record);
          else
              free(reinterpret_cast<void *>(record));
      }) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    BuildWindow();
}

CGtkDialogHost::~CGtkDialogHost() {
    owner_.Close();
    StopWatchingDevices();
    for (guint source : {pageLoaded_, refresh_}) {
        if (source)
            g_source_remove(source);
    }
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                                 GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_main_loop_unref(loop_);
}

void CGtkDialogHost::BuildWindow() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), kBodyId);
    gtk_window_set_title(window_, kCaption);
    // Sized by its content: the natural size of everything in it at the
    // current text scale.
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);

    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, kPageStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                              GTK_STYLE_PROVIDER(css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // A title bar with the caption and no close, minimise or maximise box;
    // the window manager's close (Alt+F4) still reaches the Close handler.
    GtkWidget *titlebar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(titlebar), kCaption);
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titlebar), FALSE);
    gtk_window_set_titlebar(window_, titlebar);

    GtkWidget *body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(body), BuildTitle(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), BuildStatusLines(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), BuildControlRow(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), BuildNotice(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), BuildButtons(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), body);
    gtk_widget_show_all(body);
    gtk_widget_show(titlebar);
    // Focus starts on Update; Tab then visits the list, Update and Close in
    // the order they stand.
    gtk_widget_grab_focus(elements_["ButtonUpdate"]);
    // With the ring showing from the start, not only after the first key.
    g_signal_connect_after(window_, "map", G_CALLBACK(+[](GtkWindow *window) {
                               gtk_window_set_focus_visible(window, TRUE);
                           }),
                           nullptr);
}

GtkWidget *CGtkDialogHost::AddLabel(const char *id, const char *text, const char *styleClass) {
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_name(label, id);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    elements_[id] = label;
    return label;
}

GtkWidget *CGtkDialogHost::BuildTitle() {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *title =
        AddLabel("KYVAversion", "VARNOMETER KYVA Software version X.XX", "kyva-title");
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
    GtkWidget *maker = AddLabel("TD1", "VARNOMETER Systems", "kyva-maker");
    gtk_widget_set_halign(maker, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), maker, FALSE, FALSE, 0);
    return box;
}

GtkWidget *CGtkDialogHost::BuildStatusLines() {
    status_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_margin_start(status_, kSpacing);
    gtk_widget_set_margin_end(status_, kSpacing);
    gtk_widget_set_margin_top(status_, kSpacing);
    gtk_widget_set_margin_bottom(status_, kSpacing);
    // One status bar to assistive technology: its lines' changes are read
    // out as they come.
    AtkObject *accessible = gtk_widget_get_accessible(status_);
    atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
    atk_object_set_name(accessible, "Status");
    for (const PageText &line : kStatusLines) {
        GtkWidget *label = AddLabel(line.id, line.text, "kyva-status");
        GtkLabel *text = GTK_LABEL(label);
        gtk_label_set_line_wrap(text, TRUE);
        gtk_label_set_line_wrap_mode(text, PANGO_WRAP_WORD_CHAR);
        gtk_label_set_justify(text, GTK_JUSTIFY_CENTER);
        gtk_label_set_width_chars(text, kStatusWidthChars);
        gtk_label_set_max_width_chars(text, kStatusMaxWidthChars);
        gtk_label_set_selectable(text, FALSE);
        gtk_box_pack_start(GTK_BOX(status_), label, FALSE, FALSE, 0);
    }
    return status_;
}

// The list and the progress bar take turns in one row, which keeps the
// list's height, so the window does not jump between the states. (A size
// group of the two would keep the height it had while the list was
// hidden: GTK 3 does not measure the group again when the list shows.)
GtkWidget *CGtkDialogHost::BuildControlRow() {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(row, kSpacing);
    gtk_widget_set_margin_end(row, kSpacing);

    // A plain choice: as wide as its longest entry, so whole names show.
    combo_ = gtk_combo_box_text_new();
    gtk_widget_set_name(combo_, "InterfaceList");
    gtk_widget_set_halign(combo_, GTK_ALIGN_CENTER);
    SetAccessibleName(combo_, "Interface");

    progress_ = gtk_progress_bar_new();
    gtk_widget_set_name(progress_, "Progress");
    SetAccessibleName(progress_, "Update progress");
    progressSlot_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
    gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(progressSlot_), progress_, TRUE, TRUE, 0);
    figures_ = gtk_label_new("");
    gtk_widget_set_name(figures_, "ProgressFigures");
    gtk_box_pack_start(GTK_BOX(progressSlot_), figures_, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(row), combo_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), progressSlot_, FALSE, FALSE, 0);
    return row;
}

// Under the list: while a transfer runs, that the device must stay
// connected; after a run that did not complete, the device's state. Its
// line is there when empty too, so the window keeps its height.
GtkWidget *CGtkDialogHost::BuildNotice() {
    GtkWidget *notice = AddLabel("Notice", "", "kyva-notice");
    GtkLabel *text = GTK_LABEL(notice);
    gtk_label_set_line_wrap(text, TRUE);
    gtk_label_set_justify(text, GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(text, kStatusMaxWidthChars);
    gtk_widget_set_margin_top(notice, kSpacing / 2);
    gtk_widget_set_margin_start(notice, kSpacing);
    gtk_widget_set_margin_end(notice, kSpacing);
    return notice;
}

GtkWidget *CGtkDialogHost::BuildButtons() {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    for (const char *margin : {"margin-top", "margin-bottom", "margin-end", "margin-start"})
        g_object_set(row, margin, kSpacing, nullptr);
    const PageText buttons[] = {{"ButtonUpdate", "Update"}, {"ButtonClose", "Close"}};
    for (const PageText &entry : buttons) {
        GtkWidget *button = gtk_button_new_with_label(entry.text);
        gtk_widget_set_name(button, entry.id);
        elements_[entry.id] = button;
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    }
    g_signal_connect_swapped(elements_["ButtonUpdate"], "clicked",
                             G_CALLBACK(+[](CGtkDialogHost *self) { self->OnUpdateClicked(); }),
                             this);
    g_signal_connect_swapped(elements_["ButtonClose"], "clicked",
                             G_CALLBACK(+[](CGtkDialogHost *self) { self->OnClose(); }), this);
    return row;
}

void CGtkDialogHost::OnUpdateClicked() {
    if (g_get_monotonic_time() - updateCaptionChangedUs_ < kCaptionSettleUs)
        return;
    if (events_.buttonUpdate)
        events_.buttonUpdate();
}

gboolean CGtkDialogHost::OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer self) {
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    static_cast<CGtkDialogHost *>(self)->OnClose();
    return TRUE;
}

gboolean CGtkDialogHost::OnDeleteEvent(GtkWidget *, GdkEvent *, gpointer self) {
    static_cast<CGtkDialogHost *>(self)->OnClose();
    return TRUE; // the dialog decides whether the window goes
}

void CGtkDialogHost::OnClose() {
    if (events_.buttonClose)
        events_.buttonClose();
}

void CGtkDialogHost::LoadPage() {
    if (!pageLoaded_)
        pageLoaded_ = g_idle_add_full(G_PRIORITY_HIGH, OnPageLoaded, this, nullptr);
}

// Ahead of drawing: the first frame already shows the dialog's texts. The
// window's mapping goes to the display first, so that an automatic run's
// start (which waits for the port to open) does not hold it back.
gboolean CGtkDialogHost::OnPageLoaded(gpointer self) {
    auto *host = static_cast<CGtkDialogHost *>(self);
    host->pageLoaded_ = 0;
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(host->window_)));
    if (host->events_.documentComplete)
        host->events_.documentComplete();
    return G_SOURCE_REMOVE;
}

int CGtkDialogHost::RunModal() {
    gtk_window_present(window_);
    if (result_ == 0)
        g_main_loop_run(loop_);
    gtk_widget_hide(GTK_WIDGET(window_));
    return result_;
}

void CGtkDialogHost::EndDialog(int result) {
    if (events_.ending && !events_.ending(result))
        return;
    result_ = result;
    g_main_loop_quit(loop_);
}

// ---------------------------------------------------------------------------
// Page.

GtkWidget *CGtkDialogHost::ElementWidget(const char *id) const {
    if (!id)
        return nullptr;
    auto found = elements_.find(id);
    return found == elements_.end() ? nullptr : found->second;
}

CDialogHost::Element CGtkDialogHost::GetElement(const char *id) {
    return ElementWidget(id);
}

bool CGtkDialogHost::SetElementInnerText(Element element, const std::string &text) {
    if (!element)
        return false;
    auto *widget = static_cast<GtkWidget *>(element);
    const std::string valid = ValidUtf8(text);
    if (GTK_IS_BUTTON(widget)) {
        if (widget == elements_["ButtonUpdate"] &&
            valid != gtk_button_get_label(GTK_BUTTON(widget)))
            updateCaptionChangedUs_ = g_get_monotonic_time();
        gtk_button_set_label(GTK_BUTTON(widget), valid.c_str());
    } else {
        pendingTexts_[widget] = valid;
        QueueRefresh();
    }
    return true;
}

std::string CGtkDialogHost::LatestText(const char *id) const {
    GtkWidget *widget = ElementWidget(id);
    if (!widget || GTK_IS_BUTTON(widget))
        return widget ? gtk_button_get_label(GTK_BUTTON(widget)) : "";
    auto pending = pendingTexts_.find(widget);
    return pending != pendingTexts_.end() ? pending->second : gtk_label_get_text(GTK_LABEL(widget));
}

// A transfer changes the status line and the bar some fifty times a second;
// each change costs a layout and a redraw, and nobody reads that fast. The
// changes are shown together, ahead of the next frame (so no frame shows
// half of them), then at most every kRefreshMs, the last of them always.
void CGtkDialogHost::QueueRefresh() {
    if (!refresh_)
        refresh_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, OnRefresh, this, nullptr);
}

gboolean CGtkDialogHost::OnRefresh(gpointer self) {
    auto *host = static_cast<CGtkDialogHost *>(self);
    host->refresh_ = 0;
    if (host->ShowPending())
        host->refresh_ = g_timeout_add(kRefreshMs, OnRefresh, host);
    return G_SOURCE_REMOVE;
}

bool CGtkDialogHost::ShowPending() {
    bool statusChanged = false;
    for (const auto &text : pendingTexts_) {
        if (text.second != gtk_label_get_text(GTK_LABEL(text.first))) {
            gtk_label_set_text(GTK_LABEL(text.first), text.second.c_str());
            statusChanged = statusChanged || gtk_widget_get_parent(text.first) == status_;
        }
    }
    if (statusChanged)
        AnnounceStatus();
    if (pendingFraction_ >= 0 && pendingFraction_ != gtk_progress_bar_get_fraction(Progress()))
        gtk_progress_bar_set_fraction(Progress(), pendingFraction_);
    const bool shown = !pendingTexts_.empty() || pendingFraction_ >= 0;
    pendingTexts_.clear();
    pendingFraction_ = -1;
    return shown;
}

// A screen reader hears each new status as it comes (ATK's announcement,
// which the accessibility bridge passes on). A transfer's lines differ only
// in their figures: they are announced once, and the bar tells the rest.
void CGtkDialogHost::AnnounceStatus() {
    std::string text;
    for (const PageText &line : kStatusLines) {
        const std::string shown = gtk_label_get_text(GTK_LABEL(elements_[line.id]));
        if (!shown.empty())
            text += (text.empty() ? "" : " ") + shown;
    }
    const std::string kind = text.substr(0, text.find_first_of("0123456789"));
    if (text.empty() || kind == announcedKind_)
        return;
    announcedKind_ = kind;
    AtkObject *accessible = gtk_widget_get_accessible(status_);
    // The signal came with ATK 2.46; older ones have nothing to announce with.
    if (g_signal_lookup("announcement", G_OBJECT_TYPE(accessible)))
        g_signal_emit_by_name(accessible, "announcement", text.c_str());
}

// ---------------------------------------------------------------------------
// Devices coming and going.

void CGtkDialogHost::WatchDevices(const std::vector<std::string> &dirs,
                                  std::function<void()> changed) {
    StopWatchingDevices();
    deviceChanged_ = std::move(changed);
    deviceWatch_ = DeviceWatchOpen(dirs);
    if (deviceWatch_ < 0)
        return;
    deviceWatchSource_ = g_unix_fd_add(
        deviceWatch_, G_IO_IN,
        [](gint fd, GIOCondition, gpointer self) -> gboolean {
            auto *host = static_cast<CGtkDialogHost *>(self);
            if (DeviceWatchTakeEvents(fd) && !host->deviceSettle_)
                host->deviceSettle_ = g_timeout_add(
                    kDeviceSettleMs,
                    [](gpointer self) -> gboolean {
                        auto *host = static_cast<CGtkDialogHost *>(self);
                        host->deviceSettle_ = 0;
                        if (host->deviceChanged_)
                            host->deviceChanged_();
                        return G_SOURCE_REMOVE;
                    },
                    host);
            return G_SOURCE_CONTINUE;
        },
        this);
}

void CGtkDialogHost::StopWatchingDevices() {
    for (guint *source : {&deviceWatchSource_, &deviceSettle_}) {
        if (*source)
            g_source_remove(*source);
        *source = 0;
    }
    DeviceWatchClose(deviceWatch_);
    deviceWatch_ = -1;
}

void CGtkDialogHost::SetProgressFigures(const std::string &text) {
    gtk_label_set_text(GTK_LABEL(figures_), ValidUtf8(text).c_str());
}

// ---------------------------------------------------------------------------
// Window icons: icon 128 at the sizes the window manager picks from.

void CGtkDialogHost::SetIcons() {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return;
    GList *icons = nullptr;
    if (gdk_pixbuf_loader_write(loader, kyva_icon_png, kyva_icon_png_size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf *icon = gdk_pixbuf_loader_get_pixbuf(loader);
        for (int size : {16, 32}) {
            if (icon)
                icons = g_list_append(
                    icons, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
        }
        if (icon)
            icons = g_list_append(icons, g_object_ref(icon));
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
}

// ---------------------------------------------------------------------------
// Combo box: entries are appended after a reset, so an entry's index is its
// position in itemData_.

void CGtkDialogHost::ComboInitStorage(int, int) {
    // A sizing hint for the native control; GTK needs none.
}

void CGtkDialogHost::ComboResetContent() {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo_));
    itemData_.clear();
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
    pendingFraction_ = (progressPos_ - progressLow_) / span;
    QueueRefresh();
}

void CGtkDialogHost::ProgressShow(bool show) {
    // As tall as the list at the current text scale.
    int listHeight = 0;
    gtk_widget_get_preferred_height(combo_, nullptr, &listHeight);
    gtk_widget_set_size_request(progressSlot_, -1, listHeight);
    gtk_widget_set_visible(progressSlot_, show);
}
