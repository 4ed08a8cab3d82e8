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
#include "tests/e2e/e2e_run.h"

namespace {

enum class Link { Serial, Hid, Missing };

struct RunCase {
    const char *name;
    Link link;
    std::vector<std::string> simArgs;   // faults and pacing of the simulator
    std::vector<std::string> extraArgs; // before the interface
    bool embeddedImage;                 // else a small image via --image
    const char *interruptOn;            // Ctrl-C once the output holds this
    int exitStatus;
    std::vector<std::string> texts; // the output holds each, in this order
    bool imageArrives;              // the simulator received the whole image
};

// Test names and failure messages show the case by its name.
void PrintTo(const RunCase &c, std::ostream *os) {
    *os << c.name;
}

// A small image that crosses a chunk boundary and holds the escape byte.
std::string SmallImage() {
    std::string image(1001, '\0');
    for (size_t i = 0; i < image.size(); i++)
        image[i] = char(0x9B ^ (i * 13));
    return image;
}

const char kLock[] = "Status: Connection: Enabled! - Success";
const char kComplete[] = "Application transfer complete!";

const RunCase kCases[] = {
    {"SerialComplete",
     Link::Serial,
     {},
     {},
     false,
     "",
     0,
     {"VARNOMETER KYVA Version 3.08", kLock, "Sending 200 of 1001 bytes", "Sending 1001 of 1001",
      "Waiting for installation confirmation", kComplete},
     true},
    {"HidComplete",
     Link::Hid,
     {},
     {},
     false,
     "",
     0,
     {kLock, "Sending 1001 of 1001", kComplete},
     true},
    {"JsonLines",
     Link::Serial,
     {},
     {"--json"},
     false,
     "",
     0,
     {"{\"type\":\"title\",\"text\":\"VARNOMETER KYVA Version 3.08\"}",
      "{\"type\":\"status\",\"lines\":[\"Status: Connection: Enabled! - Success\",\"\",\"\"]}",
      "{\"type\":\"progress\",\"value\":1000,\"max\":1000,\"confirmed\":1001,\"total\":1001,"
      "\"rate\":",
      // The last progress stays in the final record; no reset before it.
      "{\"type\":\"state\",\"running\":false}",
      "{\"type\":\"outcome\",\"outcome\":\"complete\",\"status\":0,\"text\":\"Update "
      "complete.\",\"reason\":null,\"value\":1000,\"max\":1000,\"confirmed\":1001,\"total\":1001}"},
     true},
    {"MissingPort",
     Link::Missing,
     {},
     {},
     false,
     "",
     2,
     {"Could not open device interface - error!"},
     false},
    {"RefusedThreeTimes",
     Link::Serial,
     {"--refuse", "1:3"},
     {},
     false,
     "",
     3,
     {"Retransmission was aborted - error!"},
     false},
    {"JsonFailureNamesItsWords",
     Link::Serial,
     {"--refuse", "1:3"},
     {"--json"},
     false,
     "",
     3,
     {"{\"type\":\"outcome\",\"outcome\":\"failed\",\"status\":3,",
      "\"reason\":\"Retransmission was aborted - error!"},
     false},
    {"FailureCode",
     Link::Serial,
     {"--fail", "2:5"},
     {},
     false,
     "",
     3,
     {"Device can not perform requested function - error!",
      "Device returned functional error code: 5"},
     false},
    {"CtrlC",
     Link::Serial,
     {"--delay", "20"},
     {"--verbose"}, // a log shows chunk 3's line only at 1%
     true,
     "Sending 600 of",
     1,
     {kLock, "User aborted the communication!"},
     false},
};

// Runs one case and checks its output, exit status and received image.
void CheckRun(const RunCase &c) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string received = dir.File("received.bin");
    const std::string image = c.embeddedImage ? ReadFile(KYVA_EMBEDDED_IMAGE) : SmallImage();

    SimulatorProcess sim;
    std::vector<std::string> args = {"--console"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    if (!c.embeddedImage) {
        WriteFile(dir.File("image.bin"), image);
        args.insert(args.end(), {"--image", dir.File("image.bin")});
    }
    std::map<std::string, std::string> env;
    if (c.link == Link::Missing) {
        args.push_back(dir.File("no-such-tty"));
    } else {
        std::vector<std::string> simArgs = {"--image-out", received};
        if (c.link == Link::Hid)
            simArgs.insert(simArgs.end(), {"--hid", "--hid-dir", dir.File("hid")});
        simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
        if (!sim.Start(simArgs)) {
            if (c.link == Link::Hid)
                GTEST_SKIP() << "no virtual HID device here (FUSE)";
            FAIL() << "the simulator did not start";
        }
        if (c.link == Link::Hid) {
            env["KYVA_HID_DIR"] = sim.Where();
            args.push_back("HID");
        } else {
            args.push_back(sim.Where());
        }
    }

    const ProgramRun run = RunKyvaprog(args, env, c.interruptOn);
    sim.Stop();
    EXPECT_EQ(run.exitStatus, c.exitStatus)
        << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(FirstMissingInOrder(run.output, c.texts), "") << "missing, or out of order";
    if (c.imageArrives) {
        const std::string got = ReadFile(received);
        EXPECT_EQ(got.size(), image.size());
        EXPECT_TRUE(got == image) << "the simulator received other bytes";
    }
}

class E2eRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(E2eRunTest, ShowsTheRunAndEndsWithItsOutcome) {
    CheckRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Runs, E2eRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase> &info) {
                             return std::string(info.param.name);
                         });

// The built-in image takes about ten thousand exchanges, which over a pty
// run at about 10 ms each: too slow for every test run.
const RunCase kEmbeddedRun = {"SerialEmbeddedImage",
                              Link::Serial,
                              {},
                              {},
                              true,
                              "",
                              0,
                              {kLock, "Sending 1970967 of 1970967 bytes", kComplete},
                              true};

TEST(E2eEmbedded, SendsTheBuiltInImage) {
    if (!getenv("KYVA_E2E_SLOW"))
        GTEST_SKIP() << "set KYVA_E2E_SLOW=1 to send the built-in image (about 100 s)";
    CheckRun(kEmbeddedRun);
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
ProgramRun StdoutOf(const std::vector<std::string> &args,
                    const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", KYVAPROG_PATH};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunKyvaprogAs("/bin/sh", -1, shellArgs, env);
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
         "{\"type\":\"error\",\"message\":\"" + empty +
             ": empty image, nothing to send\",\"exit\":65}\n"},
        {{"--json", "--bogus", "HID"},
         64,
         "",
         "{\"type\":\"error\",\"message\":\"unknown option --bogus\",\"exit\":64}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun all = RunKyvaprog(c.args);
        EXPECT_EQ(all.exitStatus, c.exitStatus) << all.output;
        if (!c.all.empty()) {
            EXPECT_EQ(all.output, c.all);
        }
        EXPECT_EQ(StdoutOf(c.args).output, c.stdoutOnly);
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
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
    WriteFile(dir.File("image.bin"), SmallImage());
    SimulatorProcess sim;
    bool plugged = false;
    // The cable is plugged in once the program says it waits for it.
    const ProgramRun run =
        RunKyvaprogWhen({"--console", "--wait=60", "--image", dir.File("image.bin"), "HID"},
                        {{"KYVA_HID_DIR", dir.File("hid")}}, "Waiting for HID to appear", [&] {
                            plugged = sim.Start({"--hid", "--hid-dir", dir.File("hid"),
                                                 "--image-out", dir.File("received.bin")});
                        });
    sim.Stop();
    if (!plugged)
        GTEST_SKIP() << "no virtual HID device here (FUSE)";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(FirstMissingInOrder(run.output, {"Waiting for HID to appear: ", kComplete}), "")
        << run.output;
    EXPECT_EQ(ReadFile(dir.File("received.bin")), SmallImage());
}

// --list shows the cable only while it is plugged in, and --list --json
// one object per interface.
TEST(E2eUsage, ListShowsTheCableOnlyWhenPluggedIn) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
    const std::map<std::string, std::string> env = {{"KYVA_HID_DIR", dir.File("hid")}};
    const ProgramRun before = RunKyvaprog({"--list"}, env);
    EXPECT_EQ(before.exitStatus, 0);
    EXPECT_EQ(before.output.find("USB HID Device Cable"), std::string::npos) << before.output;
    SimulatorProcess sim;
    if (!sim.Start({"--hid", "--hid-dir", dir.File("hid")}))
        GTEST_SKIP() << "no virtual HID device here (FUSE)";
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
    WriteFile(dir.File("image.bin"), SmallImage());
    const ProgramRun run = RunKyvaprog({"--console", "--image", dir.File("image.bin"), path});
    sim.Stop();
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.output,
              "kyvaprog: device path longer than 79 bytes: " + path + "\nTry 'kyvaprog --help'.\n");
    EXPECT_EQ(ReadFile(dir.File("received.bin")), "");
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
    WriteFile(dir.File("image.bin"), SmallImage());
    const ProgramRun run = RunKyvaprog({"--console", "--image", dir.File("image.bin"), link});
    sim.Stop();
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.File("received.bin")), SmallImage());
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
    if (asUser && geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as an ordinary user";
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
        if (!sim.Start({"--hid", "--hid-dir", dir.File("hid")}))
            GTEST_SKIP() << "no virtual HID device here (FUSE)";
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
