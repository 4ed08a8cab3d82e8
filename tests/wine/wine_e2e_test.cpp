// kyvaprog.exe under Wine against the native simulator: the simulator on a
// pseudo-terminal that the tests' Wine prefix has as COM7, the program in
// the terminal front end as a user runs it on Windows. A whole update with
// the built-in image, rows of the fault matrix, and the interfaces that are
// not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/e2e_run.h"

namespace {

const char kComplete[] = "Application transfer complete!";
const char kNotOpened[] = "Could not open device interface - error!";

enum class Received { Whole, Prefix, Nothing };

struct WineCase {
    const char *name;
    std::vector<std::string> simArgs; // empty with no simulator
    bool builtInImage;                // else a small image via --image
    std::vector<std::string> interface;
    int exitStatus;
    std::vector<std::string> texts; // the output holds each, in this order
    Received received;
};

void PrintTo(const WineCase &c, std::ostream *os) {
    *os << c.name;
}

// A small image that crosses chunk boundaries and holds the escape byte.
std::string SmallImage() {
    std::string image(1001, '\0');
    for (size_t i = 0; i < image.size(); i++)
        image[i] = char(0x9B ^ (i * 7));
    return image;
}

const WineCase kCases[] = {
    {"BuiltInImage",
     {"--once"},
     true,
     {"COM7"},
     0,
     {"Status: Connection: Enabled! - Success", "Sending 1970967 of 1970967 bytes", kComplete},
     Received::Whole},
    {"RefusedThreeTimes",
     {"--refuse", "4:3"},
     false,
     {"COM7"},
     3,
     {"Retransmission was aborted - error!"},
     Received::Prefix},
    {"FailureCode",
     {"--fail", "5:127"},
     false,
     {"COM7"},
     3,
     {"Device can not perform requested function - error!",
      "Device returned functional error code: 127"},
     Received::Prefix},
    {"SilentDevice",
     {"--silent-from", "4"},
     false,
     {"COM7"},
     3,
     {"Communication failed write timeout to host interface - error!"},
     Received::Prefix},
    // Wine has HID devices of its own, but no cable among them.
    {"NoHidCable",
     {},
     false,
     {"HID"},
     2,
     {kNotOpened, "no USB cable with vendor 0x1209 and product 3 found"},
     Received::Nothing},
    {"MissingPort",
     {},
     false,
     {"COM9"},
     2,
     {kNotOpened, "COM9: no such device"},
     Received::Nothing},
};

class WineRunTest : public ::testing::TestWithParam<WineCase> {
  protected:
    static void SetUpTestSuite() {
        if (std::filesystem::exists(KYVA_WINDOWS_PROGRAM))
            std::system(KYVA_WINE_PREFIX_TOOL " " KYVA_WINE_PREFIX " COM7");
    }
    void SetUp() override {
        if (!std::filesystem::exists(KYVA_WINDOWS_PROGRAM))
            GTEST_SKIP() << "no " << KYVA_WINDOWS_PROGRAM << " (scripts/build-windows.sh)";
        ASSERT_FALSE(dir_.Path().empty());
    }
    // COM7 of the prefix is the simulator's pseudo-terminal while it runs.
    void LinkCom7(const std::string &pty) {
        const std::filesystem::path link = std::string(KYVA_WINE_PREFIX) + "/ports/com7";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty, link);
    }
    ProgramRun Run(const std::vector<std::string> &args, int timeout_ms = 120000) {
        return RunKyvaprog(args,
                           {{"WINEPREFIX", KYVA_WINE_PREFIX},
                            {"WINEDEBUG", "-all"},
                            // Wine reads the arguments in the locale's encoding.
                            {"LC_ALL", "C.UTF-8"},
                            {"KYVA_WINDOWS_PROGRAM", KYVA_WINDOWS_PROGRAM}},
                           "", timeout_ms);
    }
    // A path as the Windows program sees it (Wine's Z: drive is /).
    static std::string WindowsPath(const std::string &path) { return "Z:" + path; }

    TempDir dir_;
};

TEST_P(WineRunTest, ShowsTheRunAndEndsWithItsOutcome) {
    const WineCase &c = GetParam();
    const std::string image = c.builtInImage ? ReadFile(KYVA_WINDOWS_IMAGE) : SmallImage();
    ASSERT_FALSE(image.empty());
    std::vector<std::string> args = {"--console"};
    if (!c.builtInImage) {
        WriteFile(dir_.File("image.bin"), image);
        args.insert(args.end(), {"--image", WindowsPath(dir_.File("image.bin"))});
    }
    args.insert(args.end(), c.interface.begin(), c.interface.end());

    SimulatorProcess sim;
    if (!c.simArgs.empty()) {
        std::vector<std::string> simArgs = {"--image-out", dir_.File("received.bin")};
        simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
        ASSERT_TRUE(sim.Start(simArgs));
        LinkCom7(sim.Where());
    }
    const ProgramRun run = Run(args, c.builtInImage ? 600000 : 120000);
    sim.Stop();

    EXPECT_EQ(run.exitStatus, c.exitStatus)
        << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(FirstMissingInOrder(run.output, c.texts), "") << "missing, or out of order";
    const std::string got = ReadFile(dir_.File("received.bin"));
    switch (c.received) {
    case Received::Whole:
        EXPECT_EQ(got.size(), image.size());
        EXPECT_TRUE(got == image) << "the simulator received other bytes";
        break;
    case Received::Prefix:
        EXPECT_LT(got.size(), image.size());
        EXPECT_EQ(got, image.substr(0, got.size())) << "what arrived is not the image's start";
        break;
    case Received::Nothing:
        EXPECT_TRUE(got.empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, WineRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WineCase> &info) {
                             return std::string(info.param.name);
                         });

// Paths and arguments reach the program whole, in any script: the image
// in a folder named in Greek is read (the run goes on to the missing
// port), and a missing one is named as typed.
TEST_F(WineRunTest, PathsInAnyScript) {
    const std::string folder = dir_.File("\u0394dir");
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/app.bin", SmallImage());
    const ProgramRun read = Run({"--console", "--image", WindowsPath(folder + "/app.bin"), "COM9"});
    EXPECT_EQ(read.exitStatus, 2) << read.output;
    EXPECT_EQ(FirstMissingInOrder(read.output, {kNotOpened}), "");

    const std::string missing = WindowsPath(folder + "/missing.bin");
    const ProgramRun refused = Run({"--console", "--image", missing, "COM9"});
    EXPECT_EQ(refused.exitStatus, 64) << refused.output;
    EXPECT_NE(refused.output.find(missing + ": "), std::string::npos) << refused.output;
}

// Port names as Windows users type them, and the system's own words for a
// port that is not there.
TEST_F(WineRunTest, PortNamesAsUsersTypeThem) {
    for (const char *name : {"com9", "\\\\.\\COM9", "COM9:"}) {
        const ProgramRun run = Run({"--console", name});
        EXPECT_EQ(run.exitStatus, 2) << name << "\n" << run.output;
        EXPECT_EQ(FirstMissingInOrder(run.output, {kNotOpened, "COM9: no such device - "}), "")
            << name << "\n"
            << run.output;
    }
    const ProgramRun high = Run({"--console", "COM250"});
    EXPECT_EQ(high.exitStatus, 2) << high.output;
    EXPECT_NE(high.output.find("COM250: no such device"), std::string::npos) << high.output;
}

// --help names the ports of Windows, and no Linux device.
TEST_F(WineRunTest, HelpNamesWindowsPorts) {
    const ProgramRun run = Run({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("\\\\.\\COM10"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("/dev/"), std::string::npos) << run.output;
}

// The port list names the prefix's ports, COM7 among them.
TEST_F(WineRunTest, ListNamesTheSystemsPorts) {
    const ProgramRun run = Run({"--list"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("COM7"), std::string::npos) << run.output;
}

} // namespace
