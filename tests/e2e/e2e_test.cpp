// Whole automatic runs of kyvaprog in the terminal against the simulator,
// over a pseudo-terminal and over the virtual HID device.
#include <gtest/gtest.h>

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
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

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
      "{\"type\":\"progress\",\"value\":1000,\"max\":1000}",
      "{\"type\":\"outcome\",\"outcome\":0}"},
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
     {},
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
    const ProgramRun version = RunKyvaprog({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, "kyvaprog 1.0.0.1\n");
    const ProgramRun list = RunKyvaprog({"--list"});
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.output.rfind("USB HID Device Cable", 0), 0u);
}

} // namespace
