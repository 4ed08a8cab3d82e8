// The update dialog in its real window, against the device simulator on a
// pseudo-terminal: start-up, a whole update from the Update button, Close,
// and the program's automatic run.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "app/dialog/kyvaprog_dlg.h"
#include "app/gui/gui_dialog_window.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

// Last: Xlib defines macros (None, Status, Bool) that others trip over.
#include <X11/Xlib.h>

namespace {

const std::string kVersion = "VARNOMETER KYVA Version 3.08";
const char *const kPrompt[] = {"Connect KYVA to Serial RS232 or USB Device Cable",
                               "connected to PC and select serial interface below",
                               "and press 'Update' when ready !"};

// The interface list's scan sees only the simulator's line.
std::string simulatorPath;
int SimulatorPortOnly(dev_serial_entry *entries, int max) {
    if (max < 1)
        return 0;
    entries[0] = {};
    snprintf(entries[0].path, sizeof entries[0].path, "%s", simulatorPath.c_str());
    return 1;
}

class UpdateWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        std::mt19937 random(7);
        image.resize(3001); // 15 full chunks and one of a single byte
        for (char &byte : image)
            byte = static_cast<char>(random());
        ASSERT_FALSE(dir.Path().empty());
        imageFile = dir.File("image.bin");
        receivedFile = dir.File("received.bin");
        WriteFile(imageFile, image);
        resource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT,
                    reinterpret_cast<const uint8_t *>(image.data()),
                    static_cast<uint32_t>(image.size())};
    }

    // The simulator, answering each request after `delayMs`.
    void StartSimulator(int delayMs) {
        std::string line;
        ASSERT_TRUE(simulator.Start({KYVASIM_PATH, "--once", "--delay", std::to_string(delayMs),
                                     "--image-out", receivedFile}));
        ASSERT_TRUE(simulator.ReadLine(&line, 10000));
        ASSERT_EQ(line.compare(0, 7, "serial "), 0) << line;
        simulatorPath = line.substr(7);
    }

    std::unique_ptr<CKYVAprogDlg> Dialog() {
        DlgStartUp startUp;
        startUp.cmdLine = "kyvaprog";
        startUp.module = &module;
        startUp.portScan = SimulatorPortOnly;
        return std::make_unique<CKYVAprogDlg>(startUp);
    }

    std::string Text(CGuiDialogWindow &window, const char *id) {
        return PageElementText(window.Host().WebView(), id);
    }

    bool WaitForText(CGuiDialogWindow &window, const char *id, const std::string &text) {
        return RunLoopUntil([&] { return Text(window, id) == text; });
    }

    void Click(CGuiDialogWindow &window, const char *id) {
        ClickPageElement(window.Host().WebView(), id);
    }

    // Shows the window, waits for its page and picks the simulator's line.
    void ShowWithSimulatorPicked(CGuiDialogWindow &window) {
        gtk_window_present(window.Host().Window());
        ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
        window.Host().ComboSetCurSel(1);
    }

    // Runs the window until the dialog ends it. A dialog that never ends
    // gives -1 after 20 s instead of hanging the suite.
    static int RunUntilEnded(CGuiDialogWindow &window) {
        guint guard = g_timeout_add_seconds(
            20,
            [](gpointer host) -> gboolean {
                static_cast<CGtkDialogHost *>(host)->EndDialog(-1);
                return G_SOURCE_REMOVE;
            },
            &window.Host());
        const int result = window.Run();
        if (result != -1)
            g_source_remove(guard);
        return result;
    }

    TempDir dir; // removed with the files after the simulator has ended
    std::string image;
    std::string imageFile;
    std::string receivedFile;
    kyva_resource resource = {};
    kyva_module module = {&resource, 1};
    ChildProcess simulator;
};

TEST_F(UpdateWindowTest, StartUpShowsTitlePromptInterfacesAndButtons) {
    StartSimulator(0);
    auto dlg = Dialog();
    CGuiDialogWindow window(*dlg);
    CGtkDialogHost &host = window.Host();
    gtk_window_present(host.Window());
    ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
    EXPECT_EQ(Text(window, "StL1"), kPrompt[0]);
    EXPECT_EQ(Text(window, "StL2"), kPrompt[1]);
    EXPECT_EQ(Text(window, "StL3"), kPrompt[2]);
    EXPECT_EQ(Text(window, "ButtonUpdate"), "Update");
    EXPECT_EQ(Text(window, "ButtonClose"), "Close");

    EXPECT_EQ(host.ComboGetCurSel(), 0);
    GtkEntry *entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(host.Combo())));
    EXPECT_STREQ(gtk_entry_get_text(entry), "USB HID Device Cable");
    EXPECT_EQ(host.ComboGetItemData(0), 0);
    EXPECT_NE(host.ComboGetItemData(1), -1);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.Combo())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(host.Progress())));
    EXPECT_NE(gtk_window_get_icon_list(host.Window()), nullptr);

    EXPECT_TRUE(SaveWindowPng(host.Window(), "gui_startup.png"));
}

TEST_F(UpdateWindowTest, UpdateButtonRunsAWholeUpdate) {
    StartSimulator(20);
    auto dlg = Dialog();
    CGuiDialogWindow window(*dlg);
    CGtkDialogHost &host = window.Host();
    ShowWithSimulatorPicked(window);

    Click(window, "ButtonUpdate");
    // The run state is entered before the first answer can come back.
    ASSERT_TRUE(RunLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(host.Combo())); }));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.Progress())));
    EXPECT_EQ(Text(window, "ButtonUpdate"), "Abort");

    // Follow the status line until the run has ended.
    std::vector<std::string> seen;
    double mostProgress = 0;
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            std::string line = Text(window, "StL1");
            if (seen.empty() || seen.back() != line)
                seen.push_back(line);
            mostProgress = std::max(mostProgress, gtk_progress_bar_get_fraction(host.Progress()));
            return line == "Application transfer complete!";
        },
        20000));
    EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                           [](const std::string &line) { return line.rfind("Status: ", 0) == 0; }),
              seen.end());
    EXPECT_GT(mostProgress, 0.5);

    // Idle again: Update caption, list back, bar gone; the device has it all.
    ASSERT_TRUE(WaitForText(window, "ButtonUpdate", "Update"));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.Combo())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(host.Progress())));
    EXPECT_EQ(simulator.WaitExit(10000), 0);
    EXPECT_EQ(ReadFile(receivedFile), image);
}

TEST_F(UpdateWindowTest, CloseEndsTheDialog) {
    auto dlg = Dialog();
    CGuiDialogWindow window(*dlg);
    ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
    Click(window, "ButtonClose");
    EXPECT_EQ(RunUntilEnded(window), IDOK);
}

// Close in the middle of a run ends the window at once, not after the
// device's time-out (3 s here, against a device that answers after 5 s):
// the run counts as aborted (the program's exit status 1), and once the
// dialog has gone the port is free again.
TEST_F(UpdateWindowTest, CloseMidRunEndsAtOnceAsAbortedAndFreesThePort) {
    StartSimulator(5000);
    auto dlg = Dialog();
    {
        CGuiDialogWindow window(*dlg);
        ShowWithSimulatorPicked(window);
        Click(window, "ButtonUpdate");
        ASSERT_TRUE(WaitForText(window, "ButtonUpdate", "Abort"));
        ASSERT_TRUE(WaitForText(window, "StL1", "Starting communication - Please wait..."));
        Click(window, "ButtonClose");
        const auto clicked = std::chrono::steady_clock::now();
        EXPECT_EQ(RunUntilEnded(window), IDOK);
        EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(2000));
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.Host().Window())));
    }
    EXPECT_EQ(dlg->Outcome(), OUTCOME_ABORTED);
    dlg.reset(); // waits for the worker, which lets go of the port
    dev_port port;
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, simulatorPath.c_str(), 115200, 0), DEV_OPEN_OK);
    dev_port_close(&port);
    dev_port_release_events(&port);
}

TEST_F(UpdateWindowTest, AutomaticRunClosesTheWindowAndExitsWithTheOutcome) {
    StartSimulator(0);
    // Watch the X server for the program's window being mapped, so a run
    // that fell back to the terminal does not pass.
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    ChildProcess program;
    ASSERT_TRUE(program.Start({KYVAPROG_PATH, "--image", imageFile, simulatorPath}));
    bool windowShown = false;
    pollfd events = {ConnectionNumber(x), POLLIN, 0};
    while (!windowShown && (XPending(x) || poll(&events, 1, 20000) == 1)) {
        XEvent event;
        XNextEvent(x, &event);
        char *title = nullptr;
        if (event.type == MapNotify && XFetchName(x, event.xmap.window, &title) && title) {
            windowShown = std::string(title) == "KYVA Software Update";
            XFree(title);
        }
    }
    XCloseDisplay(x);
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(program.WaitExit(30000), 0);
    EXPECT_EQ(simulator.WaitExit(10000), 0);
    EXPECT_EQ(ReadFile(receivedFile), image);
}

} // namespace
