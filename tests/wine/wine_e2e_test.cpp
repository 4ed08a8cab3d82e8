// kyvaprog.exe under Wine against the native simulator: the simulator on a
// pseudo-terminal that the tests' Wine prefix has as COM7, the program in
// the terminal front end as a user runs it on Windows. A whole update with
// the built-in image, the serial rows of the fault matrix, and the
// interfaces that are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/faults/fault_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"
#include "tests/wine/wine_program.h"

namespace {

const char kNotOpened[] = "Could not open device interface - error!";
constexpr int kWineStartMs = 10000;

// clang-format off
const UpdateRow kWineRows[] = {
    // name            link          simulator   options   action        exit texts                                                    last received
    {"BuiltInImage",   Link::Serial, {"--once"}, {},       Action::None, 0,   {"Status: Connection: Enabled! - Success",
                                                                               "Sending 1970967 of 1970967 bytes",
                                                                               "Application transfer complete!"},                     {}, Received::Whole, Image::BuiltIn, 600000},
    // Wine has HID devices of its own, but no cable among them.
    {"NoHidCable",     Link::None,   {},         {"HID"},  Action::None, 2,   {kNotOpened, "no USB cable with vendor 0x1209 and product 3 found"}, {}, Received::Nothing},
    {"MissingPort",    Link::None,   {},         {"COM9"}, Action::None, 2,   {kNotOpened, "COM9: no such device",
                                                                               // and on stderr, named as typed
                                                                               "kyvaprog: COM9: Could not open device interface - error!",
                                                                               "kyvaprog: COM9: no such device"}, {}, Received::Nothing},
};
// clang-format on

// The fault matrix's rows that a COM port can carry under Wine.
std::vector<UpdateRow> WineRows() {
    std::vector<UpdateRow> rows(std::begin(kWineRows), std::end(kWineRows));
    for (const char *name : {"SerialRefusedThrice", "SerialFailsChunk", "SerialSilent",
                             "SerialImageRewritten", "SerialAnswerAfter2950ms"})
        for (UpdateRow row : FaultRows())
            if (std::string(row.name) == name) {
                // The bound is the program's; Wine's own start comes on top
                // and takes seconds on a busy machine.
                row.maxRunMs += kWineStartMs;
                rows.push_back(row);
            }
    return rows;
}

class WineRunTest : public ::testing::TestWithParam<UpdateRow> {
  protected:
    // One script makes the prefix for these runs and the Windows build's.
    static void SetUpTestSuite() {
        if (MachineLacks(MachinePart::Wine).empty() &&
            std::filesystem::exists(KYVA_WINDOWS_PROGRAM))
            prefixMade_ =
                RunProgram({KYVA_WINE_PREFIX_TOOL, KYVA_WINE_PREFIX, "COM7", "COM8"}, {}, 600000)
                    .exitStatus == 0;
    }
    void SetUp() override {
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Wine);
        if (!std::filesystem::exists(KYVA_WINDOWS_PROGRAM))
            KYVA_SKIP("no " KYVA_WINDOWS_PROGRAM " (scripts/build-windows.sh)");
        ASSERT_TRUE(prefixMade_) << "the Wine prefix could not be made";
    }
    static bool prefixMade_;
};

bool WineRunTest::prefixMade_ = false;

TEST_P(WineRunTest, ShowsTheRunAndEndsWithItsOutcome) {
    RunUpdateRow(GetParam(), WineProgram());
}

INSTANTIATE_TEST_SUITE_P(Runs, WineRunTest, ::testing::ValuesIn(WineRows()), RowName());

// The list of what is attached, as text and as JSON lines, in the shape
// it has on Linux: the prefix's ports, COM7 among them (Wine lists its
// ports only in the SERIALCOMM key, not in the Ports class), and no HID
// cable, as Wine has none with the cable's IDs.
TEST_F(WineRunTest, ListNamesTheSystemsPortsAsTextAndJson) {
    const ProgramRun text = RunWine({"--list"});
    EXPECT_EQ(text.exitStatus, 0) << text.output;
    const std::regex port(R"(COM7 {10}\S.*)");
    bool listed = false;
    std::istringstream lines(text.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        listed |= std::regex_match(line, port);
        EXPECT_NE(line.rfind("HID ", 0), 0u) << text.output;
    }
    EXPECT_TRUE(listed) << text.output;

    const ProgramRun json = RunWine({"--list", "--json"});
    EXPECT_EQ(json.exitStatus, 0) << json.output;
    const std::string string = R"("(?:[^"\\]|\\.)*")";
    const std::string optional = "(?:null|" + string + ")";
    const std::string id = R"((?:null|"[0-9a-f]{4}"))";
    const std::regex object(
        R"(\{"type":"interface","kind":"serial","name":()" + string + "),\"label\":" + string +
        ",\"path\":(" + string + "),\"vendor_id\":" + id + ",\"product_id\":" + id +
        ",\"product\":" + optional + ",\"serial\":" + optional + ",\"by_id\":" + optional + "\\}");
    std::istringstream objects(json.output);
    std::vector<std::string> names;
    for (std::string line; std::getline(objects, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        names.push_back(match[1]);
        if (match[1] == "\"COM7\"") {
            EXPECT_EQ(match[2], R"("\\\\.\\COM7")");
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "\"COM7\""), names.end()) << json.output;
}

// Paths and arguments reach the program whole, in any script: the image
// in a folder named in Greek is read (the run goes on to the missing
// port), and a missing one is named as typed.
TEST_F(WineRunTest, PathsInAnyScript) {
    const TempDir dir;
    const std::string folder = dir.File("\u0394dir");
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/app.bin", std::string(1001, '\x5a'));
    const ProgramRun read = RunWine({"--console", "--image", "Z:" + folder + "/app.bin", "COM9"});
    EXPECT_EQ(read.exitStatus, 2) << read.output;
    EXPECT_EQ(FirstMissingInOrder(read.output, {kNotOpened}), "");

    const std::string missing = "Z:" + folder + "/missing.bin";
    const ProgramRun refused = RunWine({"--console", "--image", missing, "COM9"});
    EXPECT_EQ(refused.exitStatus, 66) << refused.output;
    EXPECT_NE(refused.output.find(missing + ": "), std::string::npos) << refused.output;
}

// Port names as Windows users type them, and the system's own words for a
// port that is not there.
TEST_F(WineRunTest, PortNamesAsUsersTypeThem) {
    for (const char *name : {"com9", "\\\\.\\COM9", "COM9:"}) {
        const ProgramRun run = RunWine({"--console", name});
        EXPECT_EQ(run.exitStatus, 2) << name << "\n" << run.output;
        EXPECT_EQ(FirstMissingInOrder(run.output, {kNotOpened, "COM9: no such device - "}), "")
            << name << "\n"
            << run.output;
    }
    const ProgramRun high = RunWine({"--console", "COM250"});
    EXPECT_EQ(high.exitStatus, 2) << high.output;
    EXPECT_NE(high.output.find("COM250: no such device"), std::string::npos) << high.output;
}

// --help names the ports of Windows, and no Linux device.
TEST_F(WineRunTest, HelpNamesWindowsPorts) {
    const ProgramRun run = RunWine({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("\\\\.\\COM10"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("/dev/"), std::string::npos) << run.output;
}

// A run asks for 1 ms timers and gives them back on its way out, here a
// port that will not open: Wine's relay trace shows both calls, once each.
TEST_F(WineRunTest, RunHoldsFineTimersAndGivesThemBack) {
    const ProgramUnderTest program = WineProgram();
    ChildOptions reg;
    reg.env = program.env;
    reg.errors = ChildOptions::Merged;
    const ProgramRun set =
        RunProgram({"wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/d",
                    "winmm.timeBeginPeriod;winmm.timeEndPeriod", "/f"},
                   reg, 120000);
    ASSERT_EQ(set.exitStatus, 0) << set.output;

    ProgramUnderTest traced = program;
    traced.env["WINEDEBUG"] = "+relay";
    const ProgramRun run = RunWine({"--console", "COM9"}, nullptr, traced);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    const std::string begin = "Call winmm.timeBeginPeriod(00000001)";
    const std::string end = "Call winmm.timeEndPeriod(00000001)";
    const size_t first = run.output.find(begin);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(begin, first + 1), std::string::npos) << run.output;
    const size_t undone = run.output.find(end, first);
    ASSERT_NE(undone, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(end, undone + 1), std::string::npos) << run.output;
}

// --parallel with Windows port names: two simulators as COM7 and COM8.
TEST_F(WineRunTest, ParallelOverTwoComPorts) {
    const TempDir dir;
    const std::string image(1001, '\x9b');
    WriteFile(dir.File("app.bin"), image);
    SimulatorProcess sims[2];
    const char *const ports[] = {"com7", "com8"};
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(sims[i].Start({"--image-out", dir.File("received" + std::to_string(i))}));
        LinkComPort(KYVA_WINE_PREFIX, ports[i], sims[i].Where());
    }
    const ProgramRun run =
        RunWine({"--parallel", "--json", "--image", "Z:" + dir.File("app.bin"), "COM7", "com8"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (const char *name : {"COM7", "com8"})
        EXPECT_NE(WithoutTime(run.output)
                      .find("{\"type\":\"outcome\",\"interface\":\"" + std::string(name) +
                            "\",\"outcome\":\"complete\""),
                  std::string::npos)
            << run.output;
    EXPECT_NE(run.output.find("\"devices\":2,\"complete\":2"), std::string::npos) << run.output;
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(ReadFile(dir.File("received" + std::to_string(i))) == image) << i;
}

// --station on Windows: a COM port's device updated once, Ctrl-C ends the
// station, and the log holds the attempt. (Wine lists its ports from the
// registry, so a port's vanishing is not seen here.)
TEST_F(WineRunTest, StationUpdatesAComPortAndLogsIt) {
    const TempDir dir;
    const std::string image(1001, '\x9b');
    WriteFile(dir.File("app.bin"), image);
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--image-out", dir.File("received")}));
    const std::string port = WineProgram().serialPort(sim.Where());
    bool stopped = false;
    const ProgramRun run =
        RunWine({"--station", "--json", "--image", "Z:" + dir.File("app.bin"), "--log",
                 "Z:" + dir.File("station.jsonl"), port},
                [&](ChildProcess &child, const std::string &output) {
                    if (!stopped && output.find("\"type\":\"outcome\"") != std::string::npos) {
                        stopped = true;
                        child.Signal(SIGINT);
                    }
                });
    ASSERT_TRUE(stopped) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("{\"type\":\"outcome\",\"slot\":1,\"interface\":\"COM7\""),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"updated\":1,\"failed\":0"), std::string::npos) << run.output;
    const std::string log = ReadFile(dir.File("station.jsonl"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("\"path\":\"\\\\\\\\.\\\\COM7\",\"names\":[],\"usb\":null"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"outcome\":\"complete\""), std::string::npos) << log;
    EXPECT_TRUE(ReadFile(dir.File("received")) == image);
}

} // namespace
