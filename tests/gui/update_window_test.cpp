// The update dialog in its real window, against the device simulator on a
// pseudo-terminal: start-up, a whole update from the Update button, Close,
// and the program's automatic run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/dialog/kyvaprog_dlg.h"
#include "app/gui/gui_dialog_window.h"
#include "app/gui_module_dialog.h"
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

// Or the tty nodes of a directory of the test's own, by name.
std::string deviceDir;
int PortsInDeviceDir(dev_serial_entry *entries, int max) {
    dirent **names = nullptr;
    const int found = scandir(deviceDir.c_str(), &names, nullptr, alphasort);
    int count = 0;
    for (int i = 0; i < found; i++) {
        if (strncmp(names[i]->d_name, "tty", 3) == 0 && count < max) {
            const std::string path = deviceDir + "/" + names[i]->d_name;
            entries[count] = {};
            snprintf(entries[count++].path, sizeof entries[0].path, "%s", path.c_str());
        }
        free(names[i]);
    }
    free(names);
    return count;
}

// The list's entries as shown, and the one selected.
std::vector<std::string> ListShown(CGtkDialogHost &host, std::string *selected) {
    std::vector<std::string> shown;
    GtkTreeModel *model = gtk_combo_box_get_model(host.Combo());
    GtkTreeIter row;
    for (bool more = gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &row, 0, &text, -1);
        shown.push_back(text ? text : "");
        g_free(text);
    }
    gchar *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(host.Combo()));
    *selected = active ? active : "";
    g_free(active);
    return shown;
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
        return ElementText(window.Host(), id);
    }

    bool WaitForText(CGuiDialogWindow &window, const char *id, const std::string &text) {
        return RunLoopUntil([&] { return Text(window, id) == text; });
    }

    void Click(CGuiDialogWindow &window, const char *id) { ClickElement(window.Host(), id); }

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
    CGuiModuleDialog dialog(*dlg);
    CGuiDialogWindow window(*dialog.Table());
    CGtkDialogHost &host = window.Host();
    gtk_window_present(host.Window());
    ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
    EXPECT_EQ(Text(window, "StL1"), kPrompt[0]);
    EXPECT_EQ(Text(window, "StL2"), kPrompt[1]);
    EXPECT_EQ(Text(window, "StL3"), kPrompt[2]);
    EXPECT_EQ(Text(window, "ButtonUpdate"), "Update");
    EXPECT_EQ(Text(window, "ButtonClose"), "Close");

    // No cable is attached: the simulator's line is selected.
    std::string selected;
    EXPECT_EQ(ListShown(host, &selected),
              std::vector<std::string>({"USB HID Device Cable", "Serial Port: " + simulatorPath}));
    EXPECT_EQ(selected, "Serial Port: " + simulatorPath);
    EXPECT_EQ(host.ComboGetItemData(0), 0);
    EXPECT_NE(host.ComboGetItemData(1), -1);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.Combo())));
    EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(host.Progress())));
    EXPECT_NE(gtk_window_get_icon_list(host.Window()), nullptr);

    EXPECT_TRUE(SaveWindowPng(host.Window(), "gui_startup.png"));
}

TEST_F(UpdateWindowTest, UpdateButtonRunsAWholeUpdate) {
    // About 1.6 s of transfer: several of the bar's redraw periods, so that
    // a busy machine still shows it past the half.
    StartSimulator(80);
    auto dlg = Dialog();
    CGuiModuleDialog dialog(*dlg);
    CGuiDialogWindow window(*dialog.Table());
    CGtkDialogHost &host = window.Host();
    ShowWithSimulatorPicked(window);
    GtkWidget *list = GTK_WIDGET(host.Combo());
    const int idleHeight = SettledHeight(GTK_WIDGET(host.Window()));
    const int listHeight = gtk_widget_get_allocated_height(list);

    Click(window, "ButtonUpdate");
    // The run state is entered before the first answer can come back.
    ASSERT_TRUE(RunLoopUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(host.Combo())); }));
    EXPECT_TRUE(gtk_widget_is_visible(GTK_WIDGET(host.Progress())));
    EXPECT_EQ(Text(window, "ButtonUpdate"), "Abort");
    EXPECT_EQ(host.LatestText("Notice"),
              "Keep the device connected and powered until the update has ended.");
    // Beside the bar, the terminal's figures once the device has answered.
    ASSERT_TRUE(RunLoopUntil([&] {
        const std::string figures = gtk_label_get_text(host.ProgressFigures());
        return figures.find("%  ") != std::string::npos &&
               figures.find(" KB/s, ") != std::string::npos &&
               figures.find(" left") != std::string::npos;
    }));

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
    EXPECT_EQ(host.LatestText("Notice"), "");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.Combo())));
    EXPECT_FALSE(gtk_widget_is_visible(GTK_WIDGET(host.Progress())));
    // The window and the list have their full height again.
    EXPECT_EQ(SettledHeight(GTK_WIDGET(host.Window())), idleHeight);
    EXPECT_EQ(gtk_widget_get_allocated_height(list), listHeight);
    EXPECT_EQ(simulator.WaitExit(10000), 0);
    EXPECT_EQ(ReadFile(receivedFile), image);
}

TEST_F(UpdateWindowTest, CloseEndsTheDialog) {
    auto dlg = Dialog();
    CGuiModuleDialog dialog(*dlg);
    CGuiDialogWindow window(*dialog.Table());
    ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
    Click(window, "ButtonClose");
    EXPECT_EQ(RunUntilEnded(window), IDOK);
}

// A port that appears or goes while the window is open shows in its list,
// told by the system (no polling); the user's choice stays.
TEST_F(UpdateWindowTest, ListFollowsPortsThatComeAndGo) {
    deviceDir = dir.File("dev");
    ASSERT_EQ(mkdir(deviceDir.c_str(), 0700), 0);
    DlgStartUp startUp;
    startUp.cmdLine = "kyvaprog";
    startUp.module = &module;
    startUp.portScan = PortsInDeviceDir;
    CKYVAprogDlg dlg(startUp);
    CGuiModuleDialog dialog(dlg);
    CGuiDialogWindow window(*dialog.Table());
    CGtkDialogHost &host = window.Host();
    host.WatchDevices({deviceDir}, [&dlg] { dlg.OnDeviceChange(); });
    gtk_window_present(host.Window());
    ASSERT_TRUE(WaitForText(window, "KYVAversion", kVersion));
    const std::string cable = "USB HID Device Cable";
    const std::string usb3 = "Serial Port: " + deviceDir + "/ttyUSB3";
    const std::string usb1 = "Serial Port: " + deviceDir + "/ttyUSB1";
    std::string selected;
    EXPECT_EQ(ListShown(host, &selected), std::vector<std::string>({cable}));

    // Plugged in: listed and, the user having chosen nothing, selected.
    WriteFile(deviceDir + "/ttyUSB3", "");
    WriteFile(deviceDir + "/notes.txt", ""); // not a device: no news
    ASSERT_TRUE(RunLoopUntil([&] { return ListShown(host, &selected).size() == 2; }));
    EXPECT_EQ(selected, usb3);

    // The user picks the cable; another port does not take it away.
    host.ComboSetCurSel(0);
    WriteFile(deviceDir + "/ttyUSB1", "");
    ASSERT_TRUE(RunLoopUntil([&] { return ListShown(host, &selected).size() == 3; }));
    EXPECT_EQ(ListShown(host, &selected), std::vector<std::string>({cable, usb1, usb3}));
    EXPECT_EQ(selected, cable);

    // Unplugged: gone from the list.
    ASSERT_EQ(unlink((deviceDir + "/ttyUSB3").c_str()), 0);
    ASSERT_TRUE(RunLoopUntil([&] { return ListShown(host, &selected).size() == 2; }));
    EXPECT_EQ(ListShown(host, &selected), std::vector<std::string>({cable, usb1}));
    EXPECT_EQ(selected, cable);
}

// Close in the middle of a run ends the window at once, not after the
// device's time-out (3 s here, against a device that answers after 5 s):
// the run counts as aborted (the program's exit status 1), and once the
// dialog has gone the port is free again.
TEST_F(UpdateWindowTest, CloseMidRunEndsAtOnceAsAbortedAndFreesThePort) {
    StartSimulator(5000);
    auto dlg = Dialog();
    {
        CGuiModuleDialog dialog(*dlg);
        CGuiDialogWindow window(*dialog.Table());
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

// Watches the X server for the program's window: its mapping, and the
// close that a window manager sends for Alt+F4.
class ProgramWindow {
  public:
    ProgramWindow() : x_(XOpenDisplay(nullptr)) {
        if (x_) {
            XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
            XSync(x_, False);
        }
    }
    ~ProgramWindow() {
        if (x_)
            XCloseDisplay(x_);
    }
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    // Waits for "KYVA Software Update" to be mapped (so a run that fell
    // back to the terminal does not pass).
    bool WaitMapped(int timeout_ms) {
        pollfd events = {x_ ? ConnectionNumber(x_) : -1, POLLIN, 0};
        while (x_ && !window_ && (XPending(x_) || poll(&events, 1, timeout_ms) == 1)) {
            XEvent event;
            XNextEvent(x_, &event);
            char *title = nullptr;
            if (event.type == MapNotify && XFetchName(x_, event.xmap.window, &title) && title) {
                if (std::string(title) == "KYVA Software Update")
                    window_ = event.xmap.window;
                XFree(title);
            }
        }
        return window_ != 0;
    }

    // What a window manager sends on Alt+F4.
    void Close() {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, window_, False, NoEventMask, &event);
        XFlush(x_);
    }

  private:
    Display *x_;
    Window window_ = 0;
};

// Reads the program's output until `line` comes; false at its end.
bool ReadUntil(ChildProcess &program, const std::string &line, std::string *seen) {
    std::string next;
    while (program.ReadLine(&next, 20000)) {
        *seen += next + "\n";
        if (next == line)
            return true;
    }
    return false;
}

// An automatic run reports its outcome and the reason on standard error.
// Done, the window closes itself; failed, it stays open on the failure and
// its hint until the user closes it. The exit status is the outcome's.
TEST_F(UpdateWindowTest, AutomaticRunReportsItsOutcomeAndKeepsAFailureInSight) {
    const std::string missing = testing::TempDir() + "kyva-no-such-tty";
    const struct {
        const char *what;
        std::vector<std::string> simulator; // options; none: no simulator
        std::vector<std::string> stderrLines;
        int exitStatus;
    } cases[] = {
        {"complete", {}, {"kyvaprog: {}: Application transfer complete!"}, OUTCOME_COMPLETE},
        {"no such device",
         {"<none>"},
         {"kyvaprog: {}: Could not open device interface - error!", "kyvaprog: {}: no such device",
          "kyvaprog: {}: Nothing was sent to the device."},
         OUTCOME_OPEN_FAILED},
        {"refusing device",
         {"--fail", "3:5"},
         {"kyvaprog: {}: Device can not perform requested function - error!",
          "kyvaprog: {}: Device returned functional error code: 5",
          "kyvaprog: {}: Restart the device, then try the update again.",
          "kyvaprog: {}: The device has confirmed 200 of 3001 bytes of the new application, not "
          "its installation. Run the update again: it sends the whole application anew."},
         OUTCOME_TRANSFER_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess sim;
        std::string device = missing;
        if (c.simulator != std::vector<std::string>{"<none>"}) {
            std::vector<std::string> argv = {KYVASIM_PATH, "--once", "--image-out", receivedFile};
            argv.insert(argv.end(), c.simulator.begin(), c.simulator.end());
            std::string line;
            ASSERT_TRUE(sim.Start(argv));
            ASSERT_TRUE(sim.ReadLine(&line, 10000));
            device = line.substr(7);
        }
        ProgramWindow x;
        ChildProcess program;
        ASSERT_TRUE(program.Start({KYVAPROG_PATH, "--image", imageFile, device},
                                  ChildOptions{{}, {}, -1, ChildOptions::Merged, {}}));
        // Mapped: a run that fell back to the terminal does not pass.
        ASSERT_TRUE(x.WaitMapped(20000));
        std::string seen;
        for (std::string line : c.stderrLines) {
            line.replace(line.find("{}"), 2, device); // named as on the command line
            EXPECT_TRUE(ReadUntil(program, line, &seen)) << seen;
        }
        if (c.exitStatus == OUTCOME_COMPLETE) {
            EXPECT_EQ(program.WaitExit(30000), OUTCOME_COMPLETE);
            EXPECT_EQ(ReadFile(receivedFile), image);
            continue;
        }
        // Reported, and still open: the program waits for the user.
        EXPECT_EQ(program.WaitExit(300), -1);
        x.Close();
        EXPECT_EQ(program.WaitExit(10000), c.exitStatus);
    }
}

// SIGINT, SIGTERM and SIGHUP end a run as Close does: aborted, exit 1.
TEST_F(UpdateWindowTest, SignalsAbortTheRunAndEndTheProgram) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Slow answers: the run is still going when the signal comes.
        ChildProcess sim;
        std::string line;
        ASSERT_TRUE(sim.Start({KYVASIM_PATH, "--once", "--delay", "1000"}));
        ASSERT_TRUE(sim.ReadLine(&line, 10000));
        ProgramWindow x;
        ChildProcess program;
        ASSERT_TRUE(program.Start({KYVAPROG_PATH, "--image", imageFile, line.substr(7)}));
        ASSERT_TRUE(x.WaitMapped(20000));
        program.Signal(signal);
        EXPECT_EQ(program.WaitExit(10000), OUTCOME_ABORTED);
    }
}

} // namespace
