// The window's host services, driven directly: page load and element
// lookup, plain-text updates, clicks, the two native controls.
#include <gtest/gtest.h>

#include "app/gui/gtk_dialog_host.h"
#include "tests/gui/gui_test_support.h"

namespace {

class HostTest : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        GuiDialogEvents events;
        events.documentComplete = [this] { ++loads; };
        events.buttonUpdate = [this] { clicks += "U"; };
        events.buttonClose = [this] { clicks += "C"; };
        host.reset(new CGtkDialogHost(events));
        gtk_widget_show(GTK_WIDGET(host->Window()));
        host->LoadPage();
        ASSERT_TRUE(RunLoopUntil([this] { return loads == 1; }));
    }

    std::string Text(const char *id) { return PageElementText(host->WebView(), id); }

    int loads = 0;
    std::string clicks;
    std::unique_ptr<CGtkDialogHost> host;
};

TEST_F(HostTest, PageHasItsElementsAndInitialTexts) {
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
        EXPECT_EQ(Text(element.id), element.text) << element.id;
    }
    EXPECT_EQ(host->GetElement("NoSuchElement"), nullptr);
    EXPECT_EQ(host->GetElement(nullptr), nullptr);
    EXPECT_STREQ(gtk_window_get_title(host->Window()), "KYVA Software Update");
}

TEST_F(HostTest, TextsArriveAsPlainTextInOrder) {
    CDialogHost::Element line = host->GetElement("StL1");
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"<b>bold</b> &amp; <img src=x onerror=alert(1)>",
         "<b>bold</b> &amp; <img src=x onerror=alert(1)>"},
        {"quote \" and ' and \\ and `${x}` ');", "quote \" and ' and \\ and `${x}` ');"},
        {"bad \xff\xfe byte", "bad \xef\xbf\xbd\xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(host->SetElementInnerText(line, c.text));
        EXPECT_EQ(Text("StL1"), c.shown);
        // Markup never becomes elements.
        EXPECT_EQ(RunPageScript(host->WebView(), "return String(document.images.length +"
                                                 " document.getElementsByTagName('b').length);"),
                  "0");
    }
    for (const char *text : {"first", "second", "third"})
        host->SetElementInnerText(line, text);
    EXPECT_EQ(Text("StL1"), "third");
    EXPECT_FALSE(host->SetElementInnerText(nullptr, "lost"));
}

TEST_F(HostTest, ButtonClicksReachTheirHandlers) {
    for (const char *id : {"ButtonUpdate", "ButtonClose", "StL1"})
        ClickPageElement(host->WebView(), id);
    ASSERT_TRUE(RunLoopUntil([this] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks, "UC");
}

TEST_F(HostTest, EveryLoadIsReportedAndElementsStayFound) {
    CDialogHost::Element line = host->GetElement("StL3");
    host->SetElementInnerText(line, "changed");
    host->LoadPage();
    ASSERT_TRUE(RunLoopUntil([this] { return loads == 2; }));
    EXPECT_EQ(host->GetElement("StL3"), line);
    EXPECT_EQ(Text("StL3"), "VARNOMETER System status on update line 3");
    // A page without the element: the lookup fails.
    webkit_web_view_load_html(host->WebView(), "<p id=other>x</p>", nullptr);
    ASSERT_TRUE(RunLoopUntil([this] { return loads == 3; }));
    EXPECT_EQ(host->GetElement("StL3"), nullptr);
    EXPECT_FALSE(host->SetElementInnerText(line, "lost"));
}

TEST_F(HostTest, ComboKeepsItemDataAndTypingDeselects) {
    EXPECT_EQ(host->ComboGetCurSel(), -1);
    EXPECT_EQ(host->ComboAddString("USB HID Device Cable"), 0);
    EXPECT_EQ(host->ComboAddString("Serial RS232 Port: COM3"), 1);
    EXPECT_EQ(host->ComboAddString("bad \xff"), 2);
    host->ComboSetItemData(0, 0);
    host->ComboSetItemData(1, 3);
    host->ComboSetItemData(2, 0x10000);
    EXPECT_EQ(host->ComboGetItemData(0), 0);
    EXPECT_EQ(host->ComboGetItemData(1), 3);
    EXPECT_EQ(host->ComboGetItemData(2), 0x10000);
    EXPECT_EQ(host->ComboGetItemData(-1), -1);
    EXPECT_EQ(host->ComboGetItemData(3), -1);

    host->ComboSetCurSel(1);
    EXPECT_EQ(host->ComboGetCurSel(), 1);
    GtkEntry *entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(host->Combo())));
    EXPECT_STREQ(gtk_entry_get_text(entry), "Serial RS232 Port: COM3");
    gtk_entry_set_text(entry, "COM7");
    EXPECT_EQ(host->ComboGetCurSel(), -1);
    EXPECT_EQ(host->ComboGetItemData(host->ComboGetCurSel()), -1);
}

TEST_F(HostTest, ControlsLieOverThePageWhereTheTemplatePutsThem) {
    // Both controls are visible until the dialog decides otherwise.
    GtkWidget *combo = GTK_WIDGET(host->Combo());
    GtkWidget *progress = GTK_WIDGET(host->Progress());
    EXPECT_TRUE(gtk_widget_get_visible(combo));
    EXPECT_TRUE(gtk_widget_get_visible(progress));

    GtkWidget *page = GTK_WIDGET(host->WebView());
    // 319 x 142 dialog units; bar at 7,98 size 305 x 11; list at 98,93, 114 wide.
    EXPECT_EQ(gtk_widget_get_allocated_width(page), 479);
    EXPECT_EQ(gtk_widget_get_allocated_height(page), 231);
    const struct {
        GtkWidget *control;
        int x, y, width, height;
    } places[] = {{progress, 11, 159, 458, 18}, {combo, 147, 151, 171, -1}};
    for (const auto &place : places) {
        int x = -1, y = -1;
        gtk_widget_translate_coordinates(place.control, page, 0, 0, &x, &y);
        EXPECT_EQ(x, place.x);
        EXPECT_EQ(y, place.y);
        EXPECT_EQ(gtk_widget_get_allocated_width(place.control), place.width);
        if (place.height >= 0) {
            EXPECT_EQ(gtk_widget_get_allocated_height(place.control), place.height);
        }
    }

    host->ProgressShow(false);
    host->ComboShow(false);
    EXPECT_FALSE(gtk_widget_get_visible(progress));
    EXPECT_FALSE(gtk_widget_get_visible(combo));
    host->ComboEnable(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(combo));
}

TEST_F(HostTest, ProgressShowsThePositionWithinTheRange) {
    host->ProgressSetRange(0, 1000);
    const struct {
        int pos;
        double fraction;
    } cases[] = {{0, 0.0}, {250, 0.25}, {1000, 1.0}, {5000, 1.0}, {-3, 0.0}};
    for (const auto &c : cases) {
        host->ProgressSetPos(c.pos);
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(host->Progress()), c.fraction) << c.pos;
    }
}

} // namespace
