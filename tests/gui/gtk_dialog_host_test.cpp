// The window's host services, driven directly: the page's elements and
// their texts, clicks and keys, the two native controls, the layout at each
// text scale, access and the dark theme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/gui_test_support.h"

namespace {

class HostTest : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        GuiDialogEvents events;
        events.documentComplete = [this] {
            ++loads;
            drawnBeforeLoad = drawnBeforeLoad || draws > 0;
        };
        events.buttonUpdate = [this] { clicks += "U"; };
        events.buttonClose = [this] { clicks += "C"; };
        host.reset(new CGtkDialogHost(events));
        g_signal_connect(host->Window(), "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, int *n) {
                             ++*n;
                             return FALSE;
                         }),
                         &draws);
        host->LoadPage();
        gtk_window_present(host->Window());
        ASSERT_TRUE(RunLoopUntil([this] { return loads == 1 && draws > 0; }));
    }

    void TearDown() override {
        if (!host)
            return;
        g_signal_handlers_disconnect_by_data(host->Window(), &draws);
        host.reset();
        SetTextScale(1.0);
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE,
                     nullptr);
    }

    static void SetTextScale(double scale) {
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(std::lround(96 * 1024 * scale)),
                     nullptr);
    }

    // Sends a key press to the window as the display would.
    void PressKey(guint keyval, GdkModifierType state = GdkModifierType(0)) {
        GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    GtkWidget *Window() const { return GTK_WIDGET(host->Window()); }
    GtkWidget *Element(const char *id) const { return host->ElementWidget(id); }

    int loads = 0;
    int draws = 0;
    bool drawnBeforeLoad = false;
    std::string clicks;
    std::unique_ptr<CGtkDialogHost> host;
};

TEST_F(HostTest, PageHasItsElementsBeforeTheFirstFrame) {
    const struct {
        const char *id;
        const char *text;
    } page[] = {
        {"KYVAversion", "VARNOMETER KYVA Software version X.XX"},
        {"TD1", "VARNOMETER Systems"},
        {"StL1", "VARNOMETER System status on update line 1"},
        {"StL2", "VARNOMETER System status on update line 2"},
        {"StL3", "VARNOMETER System status on update line 3"},
        {"ButtonUpdate", "Update"},
        {"ButtonClose", "Close"},
    };
    for (const auto &element : page) {
        EXPECT_NE(host->GetElement(element.id), nullptr) << element.id;
        EXPECT_EQ(ElementText(*host, element.id), element.text) << element.id;
    }
    EXPECT_EQ(host->GetElement("NoSuchElement"), nullptr);
    EXPECT_EQ(host->GetElement(nullptr), nullptr);
    EXPECT_STREQ(gtk_window_get_title(host->Window()), "KYVA Software Update");
    // The dialog fills the page before anything is drawn: no blank or
    // half-filled first frame.
    EXPECT_FALSE(drawnBeforeLoad);
    EXPECT_EQ(loads, 1);
}

TEST_F(HostTest, TextsArePlainText) {
    const struct {
        const char *id;
        std::string text;
        std::string shown;
    } cases[] = {
        {"StL1", "<b>bold</b> &amp; <i>", "<b>bold</b> &amp; <i>"},
        {"StL2", "bad \xff\xfe byte", "bad \xef\xbf\xbd\xef\xbf\xbd byte"},
        {"StL3", "", ""},
        {"ButtonUpdate", "_Abort <b>", "_Abort <b>"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(host->SetElementInnerText(host->GetElement(c.id), c.text));
    // Shown together, before the next frame.
    ASSERT_TRUE(WaitForFrames(Window(), 1));
    for (const auto &c : cases)
        EXPECT_EQ(ElementText(*host, c.id), c.shown) << c.id;
    EXPECT_FALSE(host->SetElementInnerText(nullptr, "lost"));
}

// A transfer's fifty changes a second reach the screen as the latest of
// them, together, a few times a second: one relayout, never a half-updated
// set of lines.
TEST_F(HostTest, BurstsOfChangesShowTheirLatestTextsTogether) {
    int relabels = 0;
    g_signal_connect_swapped(Element("StL1"), "notify::label",
                             G_CALLBACK(+[](int *count) { ++*count; }), &relabels);
    for (int i = 1; i <= 20; i++) {
        host->SetElementInnerText(host->GetElement("StL1"), "chunk " + std::to_string(i));
        host->SetElementInnerText(host->GetElement("StL2"), "line 2 of " + std::to_string(i));
        host->ProgressSetPos(i * 5);
    }
    EXPECT_EQ(host->LatestText("StL1"), "chunk 20");
    ASSERT_TRUE(WaitForFrames(Window(), 1));
    EXPECT_EQ(ElementText(*host, "StL1"), "chunk 20");
    EXPECT_EQ(ElementText(*host, "StL2"), "line 2 of 20");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(host->Progress()), 1.0);
    EXPECT_EQ(relabels, 1);
    g_signal_handlers_disconnect_by_data(Element("StL1"), &relabels);
}

// Clicks, Esc and the window manager's close (what Alt+F4 sends) reach
// their handlers in every state; a second click on Update right after its
// caption changed is not taken as a new press.
TEST_F(HostTest, ClicksKeysAndCloseReachTheirHandlers) {
    ClickElement(*host, "ButtonUpdate");
    ClickElement(*host, "ButtonClose");
    EXPECT_EQ(clicks, "UC");

    clicks.clear();
    host->SetElementInnerText(host->GetElement("ButtonUpdate"), "Abort");
    ClickElement(*host, "ButtonUpdate"); // the double click's second half
    EXPECT_EQ(clicks, "");
    const gint64 settled = g_get_monotonic_time() + CGtkDialogHost::kCaptionSettleUs;
    RunLoopUntil([&] { return g_get_monotonic_time() >= settled; });
    ClickElement(*host, "ButtonUpdate");
    EXPECT_EQ(clicks, "U");
    // An unchanged caption does not hold the button back.
    host->SetElementInnerText(host->GetElement("ButtonUpdate"), "Abort");
    ClickElement(*host, "ButtonUpdate");
    EXPECT_EQ(clicks, "UU");

    clicks.clear();
    PressKey(GDK_KEY_Escape);
    PressKey(GDK_KEY_a);
    gtk_window_close(host->Window()); // a delete event, as from Alt+F4
    RunLoopUntil([&] { return clicks.size() == 2; });
    EXPECT_EQ(clicks, "CC");
    EXPECT_TRUE(gtk_widget_get_visible(Window())); // the dialog decides
}

TEST_F(HostTest, FocusStartsOnUpdateAndTabVisitsListUpdateClose) {
    host->ComboAddString("USB HID Device Cable");
    EXPECT_EQ(gtk_window_get_focus(host->Window()), Element("ButtonUpdate"));
    EXPECT_TRUE(gtk_window_get_focus_visible(host->Window()));
    const GtkWidget *expected[] = {Element("ButtonClose"), GTK_WIDGET(host->Combo()),
                                   Element("ButtonUpdate")};
    for (const GtkWidget *next : expected) {
        gtk_widget_child_focus(Window(), GTK_DIR_TAB_FORWARD);
        GtkWidget *focus = gtk_window_get_focus(host->Window());
        // The list takes focus on its button inside.
        EXPECT_TRUE(focus == next || gtk_widget_is_ancestor(focus, const_cast<GtkWidget *>(next)));
    }
}

TEST_F(HostTest, ListIsAPlainChoiceThatKeepsItemData) {
    EXPECT_FALSE(gtk_combo_box_get_has_entry(host->Combo()));
    EXPECT_EQ(host->ComboGetCurSel(), -1);
    EXPECT_EQ(host->ComboAddString("USB HID Device Cable"), 0);
    EXPECT_EQ(host->ComboAddString("Serial Port: /dev/ttyUSB0"), 1);
    EXPECT_EQ(host->ComboAddString("bad \xff"), 2);
    host->ComboSetItemData(1, 3);
    host->ComboSetItemData(2, 0x10000);
    EXPECT_EQ(host->ComboGetItemData(0), 0);
    EXPECT_EQ(host->ComboGetItemData(1), 3);
    EXPECT_EQ(host->ComboGetItemData(2), 0x10000);
    EXPECT_EQ(host->ComboGetItemData(-1), -1);
    EXPECT_EQ(host->ComboGetItemData(3), -1);
    host->ComboSetCurSel(1);
    EXPECT_EQ(host->ComboGetCurSel(), 1);
    host->ComboSetCurSel(7); // no such entry: the selection stays
    EXPECT_EQ(host->ComboGetCurSel(), 1);

    host->ComboShow(false);
    EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(host->Combo())));
    host->ComboEnable(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(host->Combo())));
}

TEST_F(HostTest, ProgressShowsThePositionWithinTheRange) {
    host->ProgressSetRange(0, 1000);
    const struct {
        int pos;
        double fraction;
    } cases[] = {{0, 0.0}, {250, 0.25}, {1000, 1.0}, {5000, 1.0}, {-3, 0.0}};
    for (const auto &c : cases) {
        host->ProgressSetPos(c.pos);
        EXPECT_TRUE(RunLoopUntil([&] {
            return gtk_progress_bar_get_fraction(host->Progress()) == c.fraction;
        })) << c.pos;
    }
    host->ProgressShow(false);
    EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(host->Progress())));
    host->ProgressShow(true);
    EXPECT_TRUE(gtk_widget_is_visible(GTK_WIDGET(host->Progress())));
}

// Where a widget lies in the window.
GdkRectangle PlaceInWindow(GtkWidget *widget) {
    GdkRectangle place = {0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget)};
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &place.x,
                                     &place.y);
    return place;
}

// At every text scale the window takes the size its content asks for
// (within what the screen offers: at 2.0 on this 1024 x 768 screen the
// longest status lines wrap): nothing overlaps, every text shows whole, the
// list shows whole names, and the buttons stay inside. Set KYVA_SCREENSHOT_DIR to keep a picture of
// each scale.
TEST_F(HostTest, WindowSizesToItsContentAtEachTextScale) {
    host->ComboAddString("USB HID Device Cable");
    host->ComboAddString("Serial Port: /dev/ttyUSB10");
    host->ComboSetCurSel(1);
    const char *prompt[] = {"Connect KYVA to Serial RS232 or USB Device Cable",
                            "connected to PC and select serial interface below",
                            "and press 'Update' when ready !"};
    const char *lines[] = {"StL1", "StL2", "StL3"};
    for (int i = 0; i < 3; i++)
        host->SetElementInnerText(host->GetElement(lines[i]), prompt[i]);
    host->SetElementInnerText(host->GetElement("KYVAversion"), "VARNOMETER KYVA Version 3.08");
    host->ProgressShow(false);
    const char *screenshots = getenv("KYVA_SCREENSHOT_DIR");
    std::vector<int> lastSample;
    int stillFrames = 0;
    // Until the new scale has shown: the width at the scale before.
    int firstWidth = -1;

    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        if (scale != 1.0)
            firstWidth = gtk_widget_get_allocated_width(Window());
        SetTextScale(scale);
        // The new scale reaches the widgets' styles over a few frames, and
        // each new size of the window is a round trip to the X server: the
        // layout counts as settled when the window has its natural size and
        // nothing has moved for three frames.
        ASSERT_TRUE(RunLoopUntil([&] {
            WaitForFrames(Window(), 1);
            GtkRequisition natural;
            gtk_widget_get_preferred_size(Window(), nullptr, &natural);
            const std::vector<int> sample = {
                natural.width, natural.height, gtk_widget_get_allocated_width(Window()),
                gtk_widget_get_allocated_height(Window()),
                gtk_widget_get_allocated_width(GTK_WIDGET(host->Combo()))};
            stillFrames = sample == lastSample && sample[0] == sample[2] &&
                                  sample[1] == sample[3] && sample[0] != firstWidth
                              ? stillFrames + 1
                              : 0;
            lastSample = sample;
            return stillFrames >= 3;
        }));
        firstWidth = -1;

        const char *stacked[] = {"KYVAversion", "TD1", "StL1", "StL2", "StL3"};
        std::vector<GtkWidget *> column;
        for (const char *id : stacked)
            column.push_back(Element(id));
        column.push_back(GTK_WIDGET(host->Combo()));
        column.push_back(Element("ButtonUpdate"));
        const GdkRectangle window = PlaceInWindow(Window());
        int bottom = 0;
        for (GtkWidget *widget : column) {
            const GdkRectangle place = PlaceInWindow(widget);
            EXPECT_GE(place.y, bottom) << gtk_widget_get_name(widget);
            bottom = place.y + place.height;
            EXPECT_LE(place.x + place.width, window.width) << gtk_widget_get_name(widget);
            int natural = 0;
            gtk_widget_get_preferred_width(widget, nullptr, &natural);
            EXPECT_GE(place.width, natural) << gtk_widget_get_name(widget);
        }
        EXPECT_LE(bottom, window.height);
        // Every line shows whole: where a small screen made a text wrap,
        // the label is as tall as its wrapped lines.
        for (const char *id : stacked) {
            int height = 0;
            gtk_widget_get_preferred_height_for_width(
                Element(id), gtk_widget_get_allocated_width(Element(id)), &height, nullptr);
            EXPECT_GE(gtk_widget_get_allocated_height(Element(id)), height) << id;
        }
        const GdkRectangle update = PlaceInWindow(Element("ButtonUpdate"));
        const GdkRectangle close = PlaceInWindow(Element("ButtonClose"));
        EXPECT_GE(close.x, update.x + update.width);
        EXPECT_LE(close.x + close.width, window.width);
        if (screenshots) {
            char name[32];
            snprintf(name, sizeof name, "/window-scale-%.2f.png", scale);
            EXPECT_TRUE(SaveWindowPng(host->Window(), screenshots + std::string(name)));
        }
    }
}

// A run swaps the list for the bar and back: the window and the list have
// their full height again after every run.
TEST_F(HostTest, ListRegainsItsFullHeightAfterEveryRun) {
    host->ComboAddString("USB HID Device Cable");
    host->ComboSetCurSel(0);
    host->ProgressShow(false);
    const int idle = SettledHeight(Window());
    const int list = gtk_widget_get_allocated_height(GTK_WIDGET(host->Combo()));
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        host->ComboShow(false);
        host->ProgressShow(true);
        SettledHeight(Window());
        host->ComboShow(true);
        host->ProgressShow(false);
        EXPECT_EQ(SettledHeight(Window()), idle);
        EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(host->Combo())), list);
    }
}

TEST_F(HostTest, ControlsAndStatusHaveAccessibleNames) {
    const struct {
        GtkWidget *widget;
        const char *name;
    } named[] = {
        {GTK_WIDGET(host->Combo()), "Interface"},
        {GTK_WIDGET(host->Progress()), "Update progress"},
        {Element("ButtonUpdate"), "Update"},
    };
    for (const auto &n : named)
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(n.widget)), n.name);
    // The status lines live in one status bar, which screen readers follow.
    AtkObject *line = gtk_widget_get_accessible(Element("StL1"));
    AtkObject *status = atk_object_get_parent(line);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(atk_object_get_role(status), ATK_ROLE_STATUSBAR);
    EXPECT_STREQ(atk_object_get_name(status), "Status");
    host->SetElementInnerText(host->GetElement("StL1"), "Status: Connection: Enabled!");
    EXPECT_TRUE(RunLoopUntil(
        [&] { return g_strcmp0(atk_object_get_name(line), "Status: Connection: Enabled!") == 0; }));
}

// Each new status reaches a screen reader as an announcement of the whole
// status; a transfer's lines that differ only in their figures, once.
TEST_F(HostTest, StatusChangesAreAnnouncedOncePerKind) {
    AtkObject *status = atk_object_get_parent(gtk_widget_get_accessible(Element("StL1")));
    ASSERT_NE(status, nullptr);
    if (!g_signal_lookup("announcement", G_OBJECT_TYPE(status)))
        GTEST_SKIP() << "this ATK has no announcements (2.46 brought them)";
    std::vector<std::string> heard;
    const gulong handler = g_signal_connect(
        status, "announcement", G_CALLBACK(+[](AtkObject *, const char *text, gpointer to) {
            static_cast<std::vector<std::string> *>(to)->push_back(text);
        }),
        &heard);
    const std::vector<std::string> shown[] = {
        {"Status: Connection: Enabled! - Success", ""},
        {"Status: Sending 200 of 400 bytes", "Transfer is 50% complete - Success"},
        {"Status: Sending 400 of 400 bytes", "Transfer is 100% complete - Success"},
        {"User aborted the communication!", ""},
    };
    for (const auto &lines : shown) {
        host->SetElementInnerText(host->GetElement("StL1"), lines[0]);
        host->SetElementInnerText(host->GetElement("StL2"), lines[1]);
        host->SetElementInnerText(host->GetElement("StL3"), "");
        ASSERT_TRUE(RunLoopUntil([&] {
            return host->LatestText("StL1") == lines[0] &&
                   gtk_label_get_text(GTK_LABEL(Element("StL1"))) == lines[0];
        }));
    }
    g_signal_handler_disconnect(status, handler);
    EXPECT_EQ(heard, std::vector<std::string>(
                         {"Status: Connection: Enabled! - Success",
                          "Status: Sending 200 of 400 bytes Transfer is 50% complete - Success",
                          "User aborted the communication!"}));
}

// WCAG's relative luminance contrast between two colours.
double Contrast(const GdkRGBA &a, const GdkRGBA &b) {
    auto luminance = [](const GdkRGBA &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

GdkRGBA Colour(GtkWidget *widget, const char *property) {
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    GdkRGBA *colour = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), property, &colour, nullptr);
    GdkRGBA result = *colour;
    gdk_rgba_free(colour);
    return result;
}

// Light or dark, every text stands out from what it is drawn on.
TEST_F(HostTest, TextsStayReadableUnderALightAndADarkTheme) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     gboolean(dark), nullptr);
        WaitForFrames(Window(), 2);
        const GdkRGBA page = Colour(Window(), "background-color");
        const GdkRGBA title = Colour(Element("KYVAversion"), "background-color");
        EXPECT_GE(Contrast(Colour(Element("KYVAversion"), "color"), title), 4.5);
        for (const char *id : {"TD1", "StL1", "StL2", "StL3"})
            EXPECT_GE(Contrast(Colour(Element(id), "color"), page), 4.5) << id;
        const double lightness = 0.2126 * page.red + 0.7152 * page.green + 0.0722 * page.blue;
        EXPECT_EQ(lightness < 0.5, bool(dark));
    }
}

} // namespace
