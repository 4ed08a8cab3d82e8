// The dialog's window: command-line scan, status lines, progress figure,
// run state, interface list and page loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/dialog/kyvaprog_dlg.h"
#include "tests/app/fake_device_comm.h"
#include "tests/support/fake_dialog_host.h"

namespace {

// One entry per status line, so the whole vector can be compared with host.Lines(). It is the text
// expected after an interactive first load and after SetRunState(-1).
const std::vector<std::string> kPromptLines = {"Connect KYVA to Serial RS232 or USB Device Cable",
                                               "connected to PC and select serial interface below",
                                               "and press 'Update' when ready !"};

// Stands in for the system's port scan with one entry per labelling case: a plain COM name, an
// empty name with a number (listed as COM3), a descriptive name, and number 0 with an empty name,
// where only the path is left to identify the port.
int SomePorts(dev_serial_entry *entries, int max) {
    const dev_serial_entry present[] = {{1, "/dev/ttyS0", "COM1"},
                                        {3, "/dev/ttyS2", ""},
                                        {42, "\\\\.\\COM42", "USB Serial Device (COM42)"},
                                        {0, "/dev/ttyUSB0", ""}};
    int count = 0;
    for (const dev_serial_entry &entry : present) {
        // The bound is tested before the write, so a small max cuts the list short and the return
        // value counts only the entries written.
        if (count < max)
            entries[count++] = entry;
    }
    return count;
}

class DialogWindowTest : public ::testing::Test {
  protected:
    // The log behind FakeComm() is shared by all tests, so it is cleared here; otherwise a count
    // such as starts would carry over from an earlier test.
    void SetUp() override { FakeComm() = FakeCommLog(); }

    // A dialog shown by `host`, initialised and (when `load`) with its page loaded.
    std::unique_ptr<CKYVAprogDlg> Open(const std::string &args, PortScanFn scan = NoSerialPorts,
                                       bool load = true) {
        DlgStartUp startUp;
        // args is appended as it stands and must bring its own leading space: " COM45" gives
        // "kyvaprog COM45", while "COM45" would merge into the program path, which is not
        // searched.
        startUp.cmdLine = "kyvaprog" + args;
        startUp.module = &noImage;
        startUp.portScan = scan;
        auto dlg = std::make_unique<CKYVAprogDlg>(startUp);
        // The host is set before OnInitDialog because initialising already fills the interface
        // list through it. As a fixture member, it outlives the dialog held by the test body.
        dlg->SetHost(&host);
        dlg->OnInitDialog();
        if (load)
            dlg->OnDocumentComplete();
        return dlg;
    }

    kyva_module noImage = {nullptr, 0};
    FakeDialogHost host;
};

// The result is a port number, 0 for the HID cable or -1 for no interface. The search starts after
// the first space, even one inside quotes. COM takes a first digit 1 to 9 and at most one more, so
// COM123 gives 12 and COM05 gives -1. The last COM match wins, and HID counts only at the very end
// of the line.
TEST(ScanCommandLine, FindsTheInterfaceAfterTheProgramPath) {
    const struct {
        const char *cmdLine;
        int32_t port;
    } cases[] = {
        {"prog.exe", -1},
        {"prog.exe ", -1},
        {"prog.exe COM3", 3},
        {"prog.exe COM12", 12},
        {"prog.exe COM123", 12},
        {"prog.exe COM3x", 3},
        {"prog.exe COM0", -1},
        {"prog.exe COM05", -1},
        {"prog.exe COMA", -1},
        {"prog.exe com3", -1},
        {"prog.exe xCOM7", 7},
        {"prog.exe COM", -1},
        {"prog.exe HID", 0},
        {"prog.exe HID ", -1},
        {"prog.exe xHID", 0},
        {"prog.exe COM3 HID", 0},
        {"prog.exe HID COM3", 3},
        {"prog.exe COM3 COM5", 5},
        {"prog.exe COM99", 99},
        {"prog.exe\tCOM3", -1}, // a tab is no separator: still the program path
        {"prog.exe   COM4", 4}, // several spaces count once
        {"COM3.exe", -1},       // the program path itself is never searched
        {"\"C:\\My COM5\\prog.exe\"", 5},
        {"\"C:\\MyCOM5\\prog.exe\"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CKYVAprogDlg::ScanCommandLine(c.cmdLine), c.port) << c.cmdLine;
}

// Lines split at \n and every \r is dropped, so "a\rb\r\nc\r" becomes "ab" and "c". Text past the
// third line is discarded, and lines without text are emptied.
TEST_F(DialogWindowTest, ShowStatusFillsExactlyThreeLines) {
    const struct {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\r\nB\r\nC\r\nD", {"A", "B", "C"}},
        {"one line", {"one line", "", ""}},
        {"", {"", "", ""}},
        {"\nsecond", {"", "second", ""}},
        {"a\rb\r\nc\r", {"ab", "c", ""}},
        {"Starting communication - Please wait...\r\n",
         {"Starting communication - Please wait...", "", ""}},
    };
    // One dialog serves all cases, so "one line" also proves that B and C from the case before are
    // cleared.
    auto dlg = Open("");
    for (const auto &c : cases) {
        EXPECT_TRUE(dlg->ShowStatus(c.text));
        EXPECT_EQ(host.Lines(), c.lines) << c.text;
    }
}

TEST_F(DialogWindowTest, SetProgressClampsAndSetsTheRangeOnlyForNegatives) {
    auto dlg = Open("", NoSerialPorts, false);
    // A range the dialog does not set itself, so any write to it shows up in the comparison below.
    host.range = {7, 7};
    const struct {
        int32_t value;
        int position;
    } cases[] = {{0, 0}, {1, 1}, {999, 999}, {1000, 1000}, {5000, 1000}};
    for (const auto &c : cases) {
        EXPECT_TRUE(dlg->SetProgress(c.value));
        EXPECT_EQ(host.positions.back(), c.position) << c.value;
    }
    EXPECT_EQ(host.range, std::make_pair(7, 7));
    // A negative value sets the range to 0..1000 and moves the bar to 0, whereas 5000 above was
    // only cut to 1000.
    dlg->SetProgress(-5);
    EXPECT_EQ(host.range, std::make_pair(0, 1000));
    EXPECT_EQ(host.positions.back(), 0);
}

TEST_F(DialogWindowTest, RunStateSwitchesCaptionListAndBar) {
    auto dlg = Open("");
    // This text tells the two idle states apart: state 0 leaves it in place, while -1 replaces it
    // with the prompt.
    dlg->ShowStatus("kept");
    dlg->SetRunState(1);
    EXPECT_EQ(host.Text("ButtonUpdate"), "Abort");
    EXPECT_FALSE(host.comboEnabled);
    EXPECT_FALSE(host.comboShown);
    EXPECT_TRUE(host.progressShown);

    dlg->SetRunState(0);
    EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
    EXPECT_TRUE(host.comboEnabled);
    EXPECT_TRUE(host.comboShown);
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(host.Lines(), std::vector<std::string>({"kept", "", ""}));

    dlg->SetRunState(-1);
    EXPECT_EQ(host.Lines(), kPromptLines);
}

TEST_F(DialogWindowTest, InterfaceListHoldsTheCableThenThePortsPresent) {
    auto dlg = Open("", SomePorts);
    ASSERT_EQ(host.combo.size(), 5u);
    EXPECT_EQ(host.combo[0], std::make_pair(std::string("USB HID Device Cable"), 0));
    EXPECT_EQ(host.combo[1], std::make_pair(std::string("Serial RS232 Port: COM1"), 1));
    EXPECT_EQ(host.combo[2], std::make_pair(std::string("Serial RS232 Port: COM3"), 3));
    // A port the system names is listed by that name (past COM31 too).
    EXPECT_EQ(host.combo[3], std::make_pair(std::string("USB Serial Device (COM42)"), 42));
    EXPECT_EQ(host.combo[4].first, "Serial Port: /dev/ttyUSB0");
    EXPECT_EQ(host.comboSel, 1); // nothing is known to be attached: the first port
    EXPECT_EQ(host.iconsSet, 1);

    // Each entry leads Update to its interface.
    const struct {
        int selection;
        int32_t useHid;
        const char *path;
    } cases[] = {
        {0, 1, ""}, {2, 0, "COM3"}, {3, 0, "COM42"}, {4, 0, "/dev/ttyUSB0"}, {-1, 0, "COM-1"}};
    for (const auto &c : cases) {
        FakeComm() = FakeCommLog();
        host.comboSel = c.selection;
        dlg->OnButtonUpdate();
        ASSERT_EQ(FakeComm().starts, 1);
        EXPECT_EQ(FakeComm().useHid, c.useHid) << c.selection;
        if (c.useHid) {
            EXPECT_EQ(FakeComm().hid.vendor_id, KYVA_DEFAULT_USB_VID);
            EXPECT_EQ(FakeComm().hid.product_id, 3);
        } else {
            EXPECT_STREQ(FakeComm().serial.path, c.path);
            EXPECT_EQ(FakeComm().serial.baud, 115200);
            EXPECT_EQ(FakeComm().serial.rts, 0);
        }
        // The run ends before the next entry is tried.
        dlg->OnDevCommNotify(NOTIFY_EXIT, calloc(1, sizeof(WndExit)));
    }
}

AttachedInterface Attached(bool hid, const std::string &path, const std::string &product = "",
                           const std::string &serial = "") {
    AttachedInterface entry;
    entry.hid = hid;
    entry.path = path;
    entry.vendorId = hid || !product.empty() ? "0403" : "";
    entry.product = product;
    entry.serial = serial;
    return entry;
}

// The list selects what is attached: the cable when it is plugged in, else
// the first USB adapter, else the first port; an adapter shows its product
// name and serial number.
TEST_F(DialogWindowTest, ListDefaultsToWhatIsAttached) {
    FakePorts() = {{1, "/dev/ttyS0", "COM1"}, {0, "/dev/ttyUSB0", ""}, {0, "/dev/ttyUSB1", ""}};
    const AttachedInterface adapter = Attached(false, "/dev/ttyUSB1", "FT232R USB UART", "A10K0");
    const struct {
        const char *what;
        std::vector<AttachedInterface> attached;
        int selected;
    } cases[] = {
        {"cable and adapter", {Attached(true, "/dev/hidraw3"), adapter}, 0},
        {"adapter only", {Attached(false, "/dev/ttyS0"), adapter}, 3},
        {"ports only", {Attached(false, "/dev/ttyS0")}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogHost shown;
        DlgStartUp startUp;
        startUp.module = &noImage;
        startUp.portScan = FakePortScan;
        startUp.listAttached = [&c] { return c.attached; };
        CKYVAprogDlg dlg(startUp);
        OpenDialog(dlg, &shown);
        ASSERT_EQ(shown.combo.size(), 4u);
        EXPECT_EQ(shown.combo[3].first,
                  c.attached.back().path == adapter.path
                      ? "Serial Port: /dev/ttyUSB1 (FT232R USB UART, serial A10K0)"
                      : "Serial Port: /dev/ttyUSB1");
        EXPECT_EQ(shown.combo[1].first, "Serial RS232 Port: COM1");
        EXPECT_EQ(shown.comboSel, c.selected);
    }
    FakePorts().clear();
}

// A port that appears or goes while the window is idle shows in the list at
// once; the user's choice stays while it is there, and a list the user has
// not touched moves to what is attached. During a run the list waits for
// the run's end.
TEST_F(DialogWindowTest, DeviceChangesRefreshTheListAndKeepTheChoice) {
    std::vector<AttachedInterface> attached;
    FakePorts() = {{2, "/dev/ttyS1", "COM2"}, {3, "/dev/ttyS2", "COM3"}};
    DlgStartUp startUp;
    startUp.module = &noImage;
    startUp.portScan = FakePortScan;
    startUp.listAttached = [&attached] { return attached; };
    CKYVAprogDlg dlg(startUp);
    OpenDialog(dlg, &host);
    EXPECT_EQ(host.comboSel, 1);

    // Untouched: the new adapter is taken.
    FakePorts().push_back({0, "/dev/ttyUSB0", ""});
    attached = {Attached(false, "/dev/ttyUSB0", "FT232R USB UART")};
    dlg.OnDeviceChange();
    ASSERT_EQ(host.combo.size(), 4u);
    EXPECT_EQ(host.combo[3].first, "Serial Port: /dev/ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(host.comboSel, 3);
    // Nothing changed: the list is left alone.
    const int resets = host.comboResets;
    dlg.OnDeviceChange();
    EXPECT_EQ(host.comboResets, resets);

    // The user picks COM3; a cable plugged in then does not take it away,
    // nor does COM1, before COM3 in the list.
    host.comboSel = 2;
    attached.push_back(Attached(true, "/dev/hidraw0"));
    FakePorts().insert(FakePorts().begin(), {1, "/dev/ttyS0", "COM1"});
    dlg.OnDeviceChange();
    EXPECT_EQ(host.comboSel, 3);
    EXPECT_EQ(host.combo[host.comboSel].first, "Serial RS232 Port: COM3");

    // COM3 goes: the default again, now the cable.
    FakePorts().erase(FakePorts().begin() + 2);
    dlg.OnDeviceChange();
    EXPECT_EQ(host.comboSel, 0);

    // During a run nothing changes until the run has ended.
    host.comboSel = 1;
    dlg.OnButtonUpdate();
    FakePorts().push_back({5, "/dev/ttyS4", "COM5"});
    dlg.OnDeviceChange();
    const size_t during = host.combo.size();
    dlg.OnDevCommNotify(NOTIFY_EXIT, calloc(1, sizeof(WndExit)));
    EXPECT_EQ(host.combo.size(), during + 1);
    EXPECT_EQ(host.combo[host.comboSel].first, "Serial RS232 Port: COM1");
    FakePorts().clear();
}

// The list shows the interface named on the command line, adding it when
// the scan does not find it; the automatic run uses it, and every later
// Update what the list shows. The interface comes as text to scan or as
// the record the program's parse makes.
TEST_F(DialogWindowTest, NamedInterfaceIsShownAndLaterUpdatesRunTheList) {
    FakePorts() = {{1, "/dev/ttyS0", "COM1"}, {0, "/dev/ttyUSB0", ""}};
    const auto named = [](NamedInterface::Kind kind, int32_t com, const std::string &serial) {
        NamedInterface record;
        record.kind = kind;
        record.comNumber = com;
        record.hidSerial = serial;
        return record;
    };
    const struct {
        const char *args;
        std::optional<NamedInterface> named;
        std::string shown;
        const char *opened;
        const char *runInterface;
    } cases[] = {
        {" COM1", {}, "Serial RS232 Port: COM1", "COM1", "COM1"},
        {" COM45", {}, "Serial RS232 Port: COM45", "COM45", "COM45"},
        {" HID", {}, "USB HID Device Cable", "", "HID"},
        {"", NamedDevicePath("/dev/ttyUSB0"), "Serial Port: /dev/ttyUSB0", "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"", NamedDevicePath("/dev/pts/7"), "Serial Port: /dev/pts/7", "/dev/pts/7", "/dev/pts/7"},
        // Past the two digits the scan reads, and whatever the text says.
        {" HID", named(NamedInterface::Kind::ComPort, 250, ""), "Serial RS232 Port: COM250",
         "COM250", "COM250"},
        {" COM3", named(NamedInterface::Kind::HidCable, 0, "A10K0"), "USB HID Device Cable", "",
         "HID=A10K0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        FakeComm() = FakeCommLog();
        FakeDialogHost shown;
        DlgStartUp startUp;
        startUp.cmdLine = std::string("kyvaprog") + c.args;
        startUp.named = c.named;
        startUp.module = &noImage;
        startUp.portScan = FakePortScan;
        CKYVAprogDlg dlg(startUp);
        OpenDialog(dlg, &shown);
        ASSERT_GE(shown.comboSel, 0);
        EXPECT_EQ(shown.combo[shown.comboSel].first, c.shown);
        EXPECT_STREQ(FakeComm().serial.path, c.opened);
        EXPECT_EQ(dlg.RunInterface(), c.runInterface);
        dlg.OnDevCommNotify(NOTIFY_EXIT, calloc(1, sizeof(WndExit)));
        // The user picks COM1, and Update runs it.
        shown.comboSel = 1;
        dlg.OnButtonUpdate();
        EXPECT_EQ(FakeComm().starts, 2);
        EXPECT_STREQ(FakeComm().serial.path, "COM1");
        dlg.OnDevCommNotify(NOTIFY_EXIT, calloc(1, sizeof(WndExit)));
    }
    FakePorts().clear();
}

// A parsed command line that names nothing leaves the choice to the user,
// whatever its text would scan as.
TEST_F(DialogWindowTest, ParsedLineNamingNothingIsInteractive) {
    DlgStartUp startUp;
    startUp.cmdLine = "kyvaprog --image COM3.bin HID";
    startUp.named = NamedInterface();
    startUp.module = &noImage;
    startUp.portScan = NoSerialPorts;
    CKYVAprogDlg dlg(startUp);
    OpenDialog(dlg, &host);
    EXPECT_FALSE(dlg.AutomaticMode());
    EXPECT_EQ(FakeComm().starts, 0);
}

TEST_F(DialogWindowTest, NoPortsLeavesOnlyTheCable) {
    auto dlg = Open("");
    // The cable entry does not depend on the scan, so it remains when no port is found.
    ASSERT_EQ(host.combo.size(), 1u);
    EXPECT_EQ(host.combo[0].first, "USB HID Device Cable");
}

TEST_F(DialogWindowTest, ControlsStayAsTheTemplateMadeThemUntilThePageLoads) {
    auto dlg = Open("", NoSerialPorts, false);
    EXPECT_TRUE(host.comboShown);
    EXPECT_TRUE(host.progressShown);
    // Counting writes shows that nothing was sent to the element, which comparing its text with an
    // empty string could not.
    EXPECT_EQ(host.elements["StL1"].writes, 0);
}

TEST_F(DialogWindowTest, FirstLoadShowsTitleAndPromptAndStartsAnAutomaticRun) {
    auto dlg = Open(" COM45");
    EXPECT_EQ(host.Text("KYVAversion"), "VARNOMETER KYVA Version 3.08");
    EXPECT_EQ(host.range, std::make_pair(0, 1000));
    // Nothing pressed Update here: the interface named on the command line is enough for the page
    // load to start the run.
    EXPECT_EQ(FakeComm().starts, 1);
    EXPECT_STREQ(FakeComm().serial.path, "COM45"); // not in the list, used as named
    EXPECT_EQ(host.Lines(),
              std::vector<std::string>({"Starting communication - Please wait...", "", ""}));

    // A second load binds the elements again and does nothing more.
    const int titleWrites = host.elements["KYVAversion"].writes;
    dlg->OnDocumentComplete();
    EXPECT_EQ(host.elements["KYVAversion"].writes, titleWrites);
    EXPECT_EQ(FakeComm().starts, 1);
}

TEST_F(DialogWindowTest, InteractiveFirstLoadWaitsWithThePrompt) {
    auto dlg = Open("");
    EXPECT_EQ(host.Lines(), kPromptLines);
    EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(FakeComm().starts, 0);
}

TEST_F(DialogWindowTest, MissingElementsDropTheirTexts) {
    // The names given are the elements this page lacks, so lookups for them fail while StL1 and
    // StL3 still exist.
    FakeDialogHost partial({"StL2", "KYVAversion"});
    DlgStartUp startUp;
    startUp.module = &noImage;
    startUp.portScan = NoSerialPorts;
    CKYVAprogDlg dlg(startUp);
    OpenDialog(dlg, &partial);
    EXPECT_FALSE(dlg.SetElementText(nullptr, "x"));
    dlg.ShowStatus("a\nb\nc");
    EXPECT_EQ(partial.Text("StL1"), "a");
    // "c" stays on the third line: the text for the absent StL2 is dropped, not moved down.
    EXPECT_EQ(partial.Text("StL3"), "c");
    EXPECT_EQ(partial.elements.count("StL2"), 0u);
}

} // namespace
