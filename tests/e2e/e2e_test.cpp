// Whole automatic runs of kyvaprog in the terminal against the simulator,
// over a pseudo-terminal and over the virtual HID device.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "app/image/sha256.h"

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_row.h"

namespace {

const char kLock[] = "Status: Connection: Enabled! - Success";
const char kComplete[] = "Application transfer complete!";

// clang-format off
const UpdateRow kRows[] = {
    // name               link          simulator           options          action             exit texts                                                          last  received
    {"SerialComplete",    Link::Serial, {},                 {},              Action::None,      0, {"/image.bin, SHA-256 ", kLock, "Sending 200 of 1001 bytes",
                                                                                                    "Sending 1001 of 1001", "Waiting for installation confirmation",
                                                                                                    kComplete},                                                     {},   Received::Whole},
    {"HidComplete",       Link::Hid,    {},                 {},              Action::None,      0, {kLock, "Sending 1001 of 1001", kComplete},                     {},   Received::Whole},
    // Each record: its type, the version on the first, the interface, the time, then its own fields.
    {"JsonLines",         Link::Serial, {},                 {"--json"},      Action::None,      0, {"{\"type\":\"title\",\"v\":1,\"interface\":",
                                                                                                    "\"text\":\"Image ", "/image.bin, SHA-256 ",
                                                                                                    "\"lines\":[\"Status: Connection: Enabled! - Success\",\"\",\"\"]}",
                                                                                                    "\"sent\":1001,\"confirmed\":1001,\"total\":1001,\"rate\":",
                                                                                                    // The last progress stays in the final record; no reset before it.
                                                                                                    "\"running\":false}",
                                                                                                    "\"outcome\":\"complete\",\"status\":0,\"text\":\"Update complete.\",\"reason\":null,\"hint\":null,\"sent\":1001,\"confirmed\":1001,\"total\":1001,\"resends\":0,\"elapsed_ms\":"},
                                                                                                                                                                    {},   Received::Whole},
    {"JsonFailureNamesItsWords", Link::Serial, {"--refuse", "1:3"}, {"--json"}, Action::None, 3, {"\"outcome\":\"transfer_failed\",\"status\":3,",
                                                                                                    "\"reason\":\"Retransmission was aborted - error!\",\"hint\":\"Check the cable"},   {},   Received::Prefix},
    {"MissingPort",       Link::None,   {},                 {"{dir}/no-such-tty"}, Action::None, 2, {"Could not open device interface - error!"},               {},   Received::Nothing},
    // A log shows chunk 3's line only at 1%, hence --verbose.
    {"CtrlC",             Link::Serial, {"--delay", "20"},  {"--verbose"},   Action::Interrupt, 1, {kLock, "User aborted the communication!"},                  {},   Received::Prefix, Image::BuiltIn},
};
// clang-format on

class E2eRunTest : public ::testing::TestWithParam<UpdateRow> {};

TEST_P(E2eRunTest, ShowsTheRunAndEndsWithItsOutcome) {
    RunUpdateRow(GetParam(), NativeProgram());
}

INSTANTIATE_TEST_SUITE_P(Runs, E2eRunTest, ::testing::ValuesIn(kRows), RowName());

// The built-in image takes about ten thousand exchanges, which over a pty
// run at about 10 ms each: too slow for every test run, so it is disabled;
// run it with e2e_tests --gtest_also_run_disabled_tests.
const UpdateRow kEmbeddedRun = {"SerialEmbeddedImage",
                                Link::Serial,
                                {},
                                {},
                                Action::None,
                                0,
                                {kLock, "Sending 1970967 of 1970967 bytes", kComplete},
                                {},
                                Received::Whole,
                                Image::BuiltIn,
                                600000};

TEST(E2eEmbedded, DISABLED_SendsTheBuiltInImage) {
    RunUpdateRow(kEmbeddedRun, NativeProgram());
}

ProgramRun RunKyvaprogAs(const std::string &program, int uid, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.env = env;
    options.uid = uid;
    options.errors = ChildOptions::Merged;
    return RunProgram(argv, options, kRunMs);
}

ProgramRun RunKyvaprog(const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env = {}) {
    return RunKyvaprogAs(KYVAPROG_PATH, -1, args, env);
}

TEST(E2eUsage, BadOptionsAndNoInterfaceAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--vid", "nope", "HID"}, {"--console"}, {"--image"}};
    for (const auto &args : cases) {
        const ProgramRun run = RunKyvaprog(args);
        EXPECT_EQ(run.exitStatus, 64) << args[0];
        EXPECT_NE(run.output.find("kyvaprog"), std::string::npos);
    }
}

// Runs kyvaprog with its stderr thrown away: what a script reads.
ProgramRun StdoutOf(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {KYVAPROG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.errors = ChildOptions::Quiet;
    return RunProgram(argv, options, kRunMs);
}

// --version names the image the program installs by its size and digest,
// and the licence; -V is the same.
TEST(E2eUsage, VersionNamesTheBuiltInImage) {
    const std::string image = ReadFile(KYVA_EMBEDDED_IMAGE);
    const ProgramRun version = RunKyvaprog({"-V"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output.rfind("kyvaprog 1.0.0.1\nBuilt-in image: ", 0), 0u) << version.output;
    EXPECT_NE(version.output.find(
                  " bytes, SHA-256 " +
                  Sha256Hex(reinterpret_cast<const uint8_t *>(image.data()), image.size()) + "\n"),
              std::string::npos)
        << version.output;
    EXPECT_NE(version.output.find("License MIT"), std::string::npos) << version.output;
}

// An image file that is empty or missing is refused before anything is
// opened or sent, on stderr (and as JSON on stdout under --json).
TEST(E2eUsage, ImageFileErrorsStopBeforeAnythingIsSent) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--image-out", dir.File("received.bin")}));
    WriteFile(dir.File("empty.bin"), "");
    const std::string empty = dir.File("empty.bin");
    const std::string missing = dir.File("missing.bin");
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string all;        // stdout and stderr
        std::string stdoutOnly; // what a script reads
    } cases[] = {
        {{"--console", "--image", empty, sim.Where()},
         65,
         "kyvaprog: " + empty + ": empty image, nothing to send\n",
         ""},
        {{"-q", "-i", missing, sim.Where()},
         66,
         "kyvaprog: " + missing + ": No such file or directory\n",
         ""},
        {{"--json", "--image", empty, sim.Where()},
         65,
         "",
         "{\"type\":\"error\",\"v\":1,\"interface\":null,\"message\":\"" + empty +
             ": empty image, nothing to send\",\"exit\":65}\n"},
        {{"--json", "--bogus", "HID"},
         64,
         "",
         "{\"type\":\"error\",\"v\":1,\"interface\":null,\"message\":\"unknown option "
         "--bogus\",\"exit\":64}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun all = RunKyvaprog(c.args);
        EXPECT_EQ(all.exitStatus, c.exitStatus) << all.output;
        if (!c.all.empty()) {
            EXPECT_EQ(all.output, c.all);
        }
        EXPECT_EQ(WithoutTime(StdoutOf(c.args).output), c.stdoutOnly);
    }
    sim.Stop();
    EXPECT_EQ(ReadFile(dir.File("received.bin")), "");
}

// A failed open draws no progress, and its advice goes to stderr.
TEST(E2eUsage, AFailedOpenShowsNoProgress) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const ProgramRun run = RunKyvaprog({"--console", dir.File("ttyUSB97")});
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_EQ(run.output.find("Progress"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("bytes"), std::string::npos) << run.output;
}

// --wait holds the update until the interface appears, and gives up after
// its seconds with the open's exit status.
TEST(E2eUsage, WaitGivesUpWhenTheInterfaceNeverAppears) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string tty = dir.File("ttyUSB97");
    const ProgramRun run = RunKyvaprog({"--console", "--wait=1", tty});
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_EQ(run.output, "Waiting for " + tty + " to appear: 1 s left...\nkyvaprog: " + tty +
                              " did not appear within 1 s\n");
}

TEST(E2eUsage, WaitStartsTheUpdateOnceTheCableIsPluggedIn) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
    const std::string image(1001, '\x5a');
    WriteFile(dir.File("image.bin"), image);
    SimulatorProcess sim;
    bool plugged = false;
    ChildOptions options;
    options.env = {{"KYVA_HID_DIR", dir.File("hid")}};
    options.errors = ChildOptions::Merged;
    // The cable is plugged in once the program says it waits for it.
    const ProgramRun run = RunProgram(
        {KYVAPROG_PATH, "--console", "--wait=60", "--image", dir.File("image.bin"), "HID"}, options,
        kRunMs, [&](ChildProcess &, const std::string &output) {
            if (!plugged && output.find("Waiting for HID to appear") != std::string::npos)
                plugged = sim.Start({"--hid", "--hid-dir", dir.File("hid"), "--image-out",
                                     dir.File("received.bin")});
        });
    sim.Stop();
    ASSERT_TRUE(plugged) << "the simulator did not start";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(FirstMissingInOrder(run.output, {"Waiting for HID to appear: ", kComplete}), "")
        << run.output;
    EXPECT_EQ(ReadFile(dir.File("received.bin")), image);
}

// --list shows the cable only while it is plugged in, and --list --json
// one object per interface.
TEST(E2eUsage, ListShowsTheCableOnlyWhenPluggedIn) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
    const std::map<std::string, std::string> env = {{"KYVA_HID_DIR", dir.File("hid")}};
    const ProgramRun before = RunKyvaprog({"--list"}, env);
    EXPECT_EQ(before.exitStatus, 0);
    EXPECT_EQ(before.output.find("USB HID Device Cable"), std::string::npos) << before.output;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--hid", "--hid-dir", dir.File("hid")}))
        << "the simulator did not start";
    const ProgramRun list = RunKyvaprog({"-l"}, env);
    const ProgramRun json = RunKyvaprog({"--list", "--json"}, env);
    sim.Stop();
    EXPECT_EQ(list.output.rfind("HID           USB HID Device Cable at " + sim.Where() +
                                    "/hidraw0 (USB 1209:0003)\n",
                                0),
              0u)
        << list.output;
    EXPECT_EQ(json.output.rfind("{\"type\":\"interface\",\"kind\":\"hid\",\"name\":\"HID\",", 0),
              0u)
        << json.output;
    // One object per line, one line per interface (the text's second
    // lines, the by-id names, start with blanks).
    size_t names = 0;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);)
        names += !line.empty() && line[0] != ' ' ? 1 : 0;
    EXPECT_EQ(size_t(std::count(json.output.begin(), json.output.end(), '\n')), names)
        << json.output;
}

// A long stable name, as /dev/serial/by-id/ gives, is followed to its
// device node, which fits.
TEST(E2eUsage, LongLinkToTheDeviceIsFollowed) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--image-out", dir.File("received.bin")}));
    const std::string link =
        dir.File("usb-FTDI_FT232R_USB_UART_" + std::string(60, 'A') + "-if00-port0");
    ASSERT_GT(link.size(), 100u);
    ASSERT_EQ(symlink(sim.Where().c_str(), link.c_str()), 0);
    const std::string image(1001, '\x5a');
    WriteFile(dir.File("image.bin"), image);
    const ProgramRun run = RunKyvaprog({"--console", "--image", dir.File("image.bin"), link});
    sim.Stop();
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.File("received.bin")), image);
}

// Words that only look like an interface, and two interfaces, are refused
// before anything is opened, with a message that names the word (the whole
// table of words is the command line's own test).
TEST(E2eUsage, InterfaceWordsThatNameNothingAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"COM1x"}, "'COM1x' names no interface; did you mean COM1?"},
        {{"COM256"}, "'COM256' names no interface; serial ports are COM1 to COM99"},
        {{"COM1", "HID"}, "name one interface, not both COM1 and HID"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunKyvaprog(args);
        EXPECT_EQ(run.exitStatus, 64) << c.message;
        EXPECT_EQ(run.output, std::string("kyvaprog: ") + c.message + "\nTry 'kyvaprog --help'.\n");
    }
}

// A path cut to the port settings' 79 bytes would name another device (here
// a link to the simulator's line): it is refused and nothing is sent.
TEST(E2eUsage, DevicePathTooLongIsRefusedAndNothingIsSent) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--image-out", dir.File("received.bin")}));
    const std::string prefix = dir.File(std::string(78 - dir.Path().size(), 'p'));
    ASSERT_EQ(prefix.size(), 79u);
    ASSERT_EQ(symlink(sim.Where().c_str(), prefix.c_str()), 0);
    const std::string path = prefix + "-and-more";
    WriteFile(dir.File("image.bin"), std::string(1001, char(0x9B)));
    const ProgramRun run = RunKyvaprog({"--console", "--image", dir.File("image.bin"), path});
    sim.Stop();
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.output,
              "kyvaprog: device path longer than 79 bytes: " + path + "\nTry 'kyvaprog --help'.\n");
    EXPECT_EQ(ReadFile(dir.File("received.bin")), "");
}

// Installed under a folder named "My COM5" and started without an
// interface, the program asks for one instead of updating COM5.
TEST(E2eUsage, ProgramPathIsNeverSearched) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string folder = dir.File("My COM5");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string program = folder + "/kyvaprog";
    ASSERT_EQ(symlink(KYVAPROG_PATH, program.c_str()), 0);
    const ProgramRun run = RunKyvaprogAs(program, -1, {"--console"});
    EXPECT_EQ(run.exitStatus, 64) << run.output;
    EXPECT_EQ(run.output.rfind("kyvaprog: name the interface to update", 0), 0u) << run.output;
}

enum class Refusal { Missing, NotATty, Busy, Permission, NoCable, CableUnreadable };

struct OpenFailureCase {
    const char *name;
    Refusal refusal;
    std::vector<std::string> texts; // after the open text, in order; {} stands for the device
};

void PrintTo(const OpenFailureCase &c, std::ostream *os) {
    *os << c.name;
}

const OpenFailureCase kOpenFailures[] = {
    {"Missing", Refusal::Missing, {"{}: no such device"}},
    {"NotATty", Refusal::NotATty, {"{}: not a serial port"}},
    {"Busy", Refusal::Busy, {"{}: in use by another program"}},
    {"Permission",
     Refusal::Permission,
     {"{}: no permission", "Add yourself to the 'dialout' group, then log in again.",
      "kyvaprog: No permission to use {}: add yourself to the 'dialout' group (sudo usermod "
      "-aG dialout \"$USER\"), then log out and in again."}},
    {"NoCable", Refusal::NoCable, {"no USB cable with vendor 0x1209 and product 3 found"}},
    // The advice after the reason depends on whether this machine has the
    // udev rule; the permission advice's own test has both cases.
    {"CableUnreadable",
     Refusal::CableUnreadable,
     {"{}: no permission to read it (it may be the USB cable)",
      "kyvaprog: No permission to use the HID device {}: "}},
};

class E2eOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

// An open that fails says why, and the same way on every run: the start
// text, the open text, then the reason (and advice), never the prompt.
TEST_P(E2eOpenFailureTest, SaysWhyTheSameWayEveryTime) {
    const OpenFailureCase &c = GetParam();
    const bool asUser = c.refusal == Refusal::Permission || c.refusal == Refusal::CableUnreadable;
    if (asUser)
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Root);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0); // an ordinary user may look in
    SimulatorProcess sim;
    std::map<std::string, std::string> env;
    std::string device;
    std::string interface;
    int busy = -1;
    switch (c.refusal) {
    case Refusal::Missing:
        device = interface = dir.File("ttyUSB97");
        break;
    case Refusal::NotATty:
        device = interface = "/dev/null";
        break;
    case Refusal::Busy:
    case Refusal::Permission:
        ASSERT_TRUE(sim.Start({}));
        device = interface = sim.Where();
        if (c.refusal == Refusal::Busy) {
            busy = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(busy, 0);
            ASSERT_EQ(flock(busy, LOCK_EX | LOCK_NB), 0);
        } else {
            // The serial ports' group, which the user is not in.
            const group *dialout = getgrnam("dialout");
            ASSERT_NE(dialout, nullptr);
            ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
            ASSERT_EQ(chmod(device.c_str(), 0660), 0);
        }
        break;
    case Refusal::NoCable:
        env["KYVA_HID_DIR"] = dir.Path();
        interface = "HID";
        break;
    case Refusal::CableUnreadable:
        ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
        ASSERT_TRUE(sim.Start({"--hid", "--hid-dir", dir.File("hid")}));
        env["KYVA_HID_DIR"] = sim.Where();
        interface = "HID";
        break;
    }
    if (c.refusal == Refusal::CableUnreadable) {
        device = sim.Where() + "/hidraw0";
        ASSERT_EQ(access(device.c_str(), F_OK), 0) << device;
    }
    const int uid = asUser ? 65534 : -1;
    const ProgramRun first = RunKyvaprogAs(KYVAPROG_PATH, uid, {"--console", interface}, env);
    const ProgramRun second = RunKyvaprogAs(KYVAPROG_PATH, uid, {"--console", interface}, env);
    if (busy >= 0)
        close(busy);
    sim.Stop();

    EXPECT_EQ(first.exitStatus, 2) << first.output;
    std::vector<std::string> texts = {"Starting communication - Please wait...",
                                      "Could not open device interface - error!"};
    for (std::string text : c.texts) {
        const size_t mark = text.find("{}");
        if (mark != std::string::npos)
            text.replace(mark, 2, device);
        texts.push_back(text);
    }
    size_t from = 0;
    for (const std::string &text : texts) {
        const size_t at = first.output.find(text, from);
        EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n"
                                         << first.output;
        if (at != std::string::npos)
            from = at + text.size();
    }
    EXPECT_EQ(first.output.find("Connect KYVA"), std::string::npos) << first.output;
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(second.exitStatus, first.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(Refusals, E2eOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailureCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
