// Whole runs of kyvaprog --parallel against several simulators at once:
// over pseudo-terminals and over virtual HID cables side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRunMs = 30000;

// One simulated device: its simulator and the file it writes what it
// received to.
struct Bench {
    TempDir dir;
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    std::vector<std::string> ports;
    std::string image;

    // One simulator per list of extra arguments; false when one did not
    // come up.
    bool Start(const std::vector<std::vector<std::string>> &faults,
               const std::vector<std::string> &common = {}) {
        image = std::string(1001, '\x9b'); // the escape byte all through
        for (size_t i = 0; i < image.size(); i += 7)
            image[i] = char(i);
        WriteFile(dir.File("image.bin"), image);
        for (size_t i = 0; i < faults.size(); i++) {
            std::vector<std::string> args = {"--image-out", Received(i)};
            args.insert(args.end(), common.begin(), common.end());
            args.insert(args.end(), faults[i].begin(), faults[i].end());
            sims.emplace_back(new SimulatorProcess);
            if (!sims.back()->Start(args))
                return false;
            ports.push_back(sims.back()->Where());
        }
        return true;
    }
    std::string Received(size_t i) const { return dir.File("received" + std::to_string(i)); }
    std::vector<std::string> Args(const std::vector<std::string> &options) const {
        std::vector<std::string> args = {KYVAPROG_PATH, "--parallel", "-i", dir.File("image.bin")};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), ports.begin(), ports.end());
        return args;
    }
};

ChildOptions Quiet() {
    ChildOptions options;
    options.errors = ChildOptions::Merged;
    return options;
}

// The record of one device's outcome in the JSON lines.
std::string OutcomeRecord(const std::string &output, const std::string &port) {
    const std::string key = "{\"type\":\"outcome\",\"interface\":\"" + port + "\"";
    const size_t at = output.find(key);
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

// Opens a serial port the way kyvaprog does, which fails while a program
// still holds it, and reads what the device still sends until the line has
// been quiet for a while: the answers to requests of an aborted run.
bool PortFreeAfterDraining(const std::string &port) {
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    pollfd in = {fd, POLLIN, 0};
    char bytes[256];
    while (poll(&in, 1, 300) > 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
    close(fd);
    return free;
}

bool Holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Four devices at once with the same image: one refuses until the resends
// run out, one fails with a code; the others complete, the summary says
// which had which, and the exit status is the transfer failure's.
TEST(Parallel, FourDevicesEachWithItsOwnOutcome) {
    Bench bench;
    ASSERT_TRUE(bench.Start({{}, {"--refuse", "2:3"}, {"--fail", "3:5"}, {}}));
    const ProgramRun json = RunProgram(bench.Args({"--json"}), Quiet(), kRunMs);
    EXPECT_EQ(json.exitStatus, 3) << json.output;
    for (size_t i : {0, 3}) {
        EXPECT_TRUE(Holds(OutcomeRecord(json.output, bench.ports[i]),
                          "\"outcome\":\"complete\",\"status\":0"))
            << json.output;
        EXPECT_TRUE(ReadFile(bench.Received(i)) == bench.image) << bench.ports[i];
    }
    EXPECT_TRUE(
        Holds(OutcomeRecord(json.output, bench.ports[1]),
              "\"outcome\":\"transfer_failed\",\"status\":3,\"started\":true,\"text\":\"Update "
              "failed: the transfer did not complete.\",\"reason\":\"Retransmission was aborted"))
        << json.output;
    EXPECT_TRUE(Holds(OutcomeRecord(json.output, bench.ports[2]),
                      "\"reason\":\"Device can not perform requested function - error!\\n"
                      "Device returned functional error code: 5"))
        << json.output;
    // Every record carries its interface, and the summary comes last. A
    // device may end between two looks, so its last count is the outcome's.
    EXPECT_TRUE(Holds(json.output, "{\"type\":\"progress\",\"interface\":\"")) << json.output;
    EXPECT_TRUE(Holds(OutcomeRecord(json.output, bench.ports[3]),
                      "\"sent\":1001,\"confirmed\":1001,\"total\":1001"))
        << json.output;
    EXPECT_TRUE(Holds(json.output, "\"devices\":4,\"complete\":2,"
                                   "\"aborted\":0,\"failed\":2,\"not_started\":0,\"status\":3}\n"))
        << json.output;

    // The same as lines for a log, ending with the table.
    const ProgramRun log = RunProgram(bench.Args({}), Quiet(), kRunMs);
    EXPECT_EQ(log.exitStatus, 3) << log.output;
    EXPECT_TRUE(Holds(log.output, bench.ports[2] + ": Device returned functional error code: 5"))
        << log.output;
    EXPECT_TRUE(Holds(log.output, "2 of 4 devices updated.\n")) << log.output;
    EXPECT_TRUE(Holds(log.output, bench.ports[1] + ": Retransmission was aborted - error!"))
        << log.output;
}

// Every interface is opened before any update starts: a missing one is
// reported and the others go on, or with --all-or-nothing none starts.
TEST(Parallel, AMissingInterfaceStopsOnlyItselfUnlessAllOrNothing) {
    Bench bench;
    ASSERT_TRUE(bench.Start({{}, {}}));
    bench.ports.push_back(bench.dir.File("ttyUSB97"));
    const ProgramRun run = RunProgram(bench.Args({"--json"}), Quiet(), kRunMs);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_TRUE(Holds(OutcomeRecord(run.output, bench.ports[2]),
                      "\"outcome\":\"open_failed\",\"status\":2,\"started\":true,\"text\":\"Update "
                      "failed: the interface could not be opened.\",\"reason\":\"Could not open "
                      "device interface - error!\",\"hint\":\"" +
                          bench.ports[2] + ": no such device\""))
        << run.output;
    EXPECT_TRUE(ReadFile(bench.Received(0)) == bench.image);
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);

    // No request reaches any device: not even the connection lock.
    const ProgramRun none = RunProgram(bench.Args({"--json", "--all-or-nothing"}), Quiet(), kRunMs);
    EXPECT_EQ(none.exitStatus, 2) << none.output;
    EXPECT_TRUE(Holds(OutcomeRecord(none.output, bench.ports[0]), "\"started\":false"))
        << none.output;
    EXPECT_FALSE(Holds(none.output, "Connection: Enabled")) << none.output;
    EXPECT_TRUE(Holds(none.output, "\"complete\":0,\"aborted\":0,\"failed\":1,\"not_started\":2,"
                                   "\"status\":2}"))
        << none.output;
}

// Ctrl-C in the middle aborts every update as the Abort button does, and
// leaves no port held: the same bench updates completely right after.
TEST(Parallel, CtrlCAbortsEveryDeviceAndLeavesNoneHeld) {
    Bench bench;
    ASSERT_TRUE(bench.Start({{}, {}, {}, {}}, {"--delay", "20"}));
    std::vector<std::string> args = bench.Args({"--verbose"});
    args[3] = KYVA_EMBEDDED_IMAGE; // long enough to be interrupted
    bool interrupted = false;
    const ProgramRun run =
        RunProgram(args, Quiet(), kRunMs, [&](ChildProcess &child, const std::string &output) {
            bool all = true;
            for (const std::string &port : bench.ports)
                all &= Holds(output, port + ": Status: Sending 400 of");
            if (all && !interrupted) {
                interrupted = true;
                child.Signal(SIGINT);
            }
        });
    ASSERT_TRUE(interrupted) << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    for (const std::string &port : bench.ports)
        EXPECT_TRUE(Holds(run.output, port + ": User aborted the communication!")) << run.output;
    EXPECT_TRUE(Holds(run.output, "0 of 4 devices updated.")) << run.output;
    for (const std::string &port : bench.ports)
        EXPECT_TRUE(PortFreeAfterDraining(port)) << port;

    const ProgramRun again = RunProgram(bench.Args({"--quiet"}), Quiet(), kRunMs);
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_TRUE(Holds(again.output, "4 of 4 devices updated.")) << again.output;
}

// Two HID cables with the same IDs, side by side, told apart by node or
// by serial number.
TEST(Parallel, TwoHidCablesToldApartByNodeOrSerial) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    Bench bench;
    const std::string hid = bench.dir.File("hid");
    ASSERT_EQ(mkdir(hid.c_str(), 0755), 0);
    ASSERT_TRUE(bench.Start({{"--hid-name", "hidraw3", "--serial", "A10K3"},
                             {"--hid-name", "hidraw7", "--serial", "A10K7"}},
                            {"--hid", "--hid-dir", hid}));
    bench.ports = {"HID:" + hid + "/hidraw7", "HID:" + hid + "/hidraw3"};
    ChildOptions options = Quiet();
    options.env["KYVA_HID_DIR"] = hid;
    const ProgramRun run = RunProgram(bench.Args({"--json"}), options, kRunMs);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    for (const std::string &port : bench.ports)
        EXPECT_TRUE(Holds(OutcomeRecord(run.output, port), "\"outcome\":\"complete\""))
            << run.output;
    EXPECT_TRUE(ReadFile(bench.Received(0)) == bench.image);
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);

    // One of them alone: the other receives nothing.
    remove(bench.Received(0).c_str());
    remove(bench.Received(1).c_str());
    const ProgramRun one = RunProgram(
        {KYVAPROG_PATH, "-q", "-i", bench.dir.File("image.bin"), "HID:" + hid + "/hidraw7"},
        options, kRunMs);
    EXPECT_EQ(one.exitStatus, 0) << one.output;
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);
    EXPECT_TRUE(ReadFile(bench.Received(0)).empty());

    remove(bench.Received(1).c_str());
    bench.ports = {"HID=A10K3", "HID=A10K7"};
    const ProgramRun bySerial = RunProgram(bench.Args({"-q"}), options, kRunMs);
    EXPECT_EQ(bySerial.exitStatus, 0) << bySerial.output;
    EXPECT_TRUE(ReadFile(bench.Received(0)) == bench.image);
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);
    // A serial number that no cable has: said so, with the ones there are.
    const ProgramRun noSuch = RunProgram(
        {KYVAPROG_PATH, "-q", "-i", bench.dir.File("image.bin"), "HID=A10K9"}, options, kRunMs);
    EXPECT_EQ(noSuch.exitStatus, 2) << noSuch.output;
    EXPECT_TRUE(Holds(noSuch.output, "kyvaprog: HID=A10K9: no USB cable has the serial number "
                                     "A10K9\n"))
        << noSuch.output;
    EXPECT_TRUE(Holds(noSuch.output, "HID=A10K3 (" + hid + "/hidraw3)")) << noSuch.output;
    EXPECT_TRUE(Holds(noSuch.output, "HID=A10K7 (" + hid + "/hidraw7)")) << noSuch.output;

    // --list offers the word that picks each cable.
    const ProgramRun list = RunProgram({KYVAPROG_PATH, "--list"}, options, kRunMs);
    EXPECT_TRUE(Holds(list.output, "\nHID=A10K3 ") || list.output.rfind("HID=A10K3 ", 0) == 0)
        << list.output;
    EXPECT_TRUE(Holds(list.output, "\nHID=A10K7 ") || list.output.rfind("HID=A10K7 ", 0) == 0)
        << list.output;
    EXPECT_FALSE(Holds(list.output, "HID   ")) << list.output;
}

// With --wait each device starts as soon as it appears, while the others
// go on; one that never appears is not started, after the seconds given,
// and stderr names it.
TEST(Parallel, WaitStartsEachDeviceWhenItAppears) {
    Bench bench;
    ASSERT_TRUE(bench.Start({{}, {}}));
    const std::string late = bench.dir.File("ttyLate");
    const std::string pty = bench.ports[1];
    bench.ports = {bench.ports[0], late, bench.dir.File("ttyNever")};
    bool plugged = false;
    const ProgramRun run =
        RunProgram(bench.Args({"--json", "--wait=5"}), Quiet(), kRunMs,
                   [&](ChildProcess &, const std::string &output) {
                       // The first device has finished before the second is there.
                       if (!plugged && !OutcomeRecord(output, bench.ports[0]).empty()) {
                           plugged = true;
                           ASSERT_EQ(symlink(pty.c_str(), late.c_str()), 0);
                       }
                   });
    ASSERT_TRUE(plugged) << run.output;
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_TRUE(Holds(OutcomeRecord(run.output, late), "\"outcome\":\"complete\"")) << run.output;
    const std::string never = OutcomeRecord(run.output, bench.ports[2]);
    EXPECT_TRUE(Holds(never, "\"status\":2,\"started\":false")) << run.output;
    EXPECT_TRUE(Holds(never, "\"reason\":\"did not appear within 5 s\"")) << run.output;
    // Its time is the wait's, not the clock's since the machine started.
    const size_t at = never.find("\"elapsed_ms\":");
    ASSERT_NE(at, std::string::npos) << never;
    const long elapsed = atol(never.c_str() + at + 13);
    EXPECT_GE(elapsed, 5000) << never;
    EXPECT_LT(elapsed, kRunMs) << never;
    EXPECT_TRUE(Holds(run.output, "\"failed\":0,\"not_started\":1,\"status\":2}")) << run.output;
    EXPECT_TRUE(Holds(run.output, "kyvaprog: " + bench.ports[2] + ": did not appear within 5 s\n"))
        << run.output;
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);
}

// --retries: a device whose refusals pass is started again and completes;
// the others are not touched.
TEST(Parallel, RetriesADeviceWhoseFaultPasses) {
    Bench bench;
    ASSERT_TRUE(bench.Start({{}, {"--refuse", "2:3", "--faulty-sessions", "1"}}));
    const ProgramRun run = RunProgram(bench.Args({"--json", "--retries", "1"}), Quiet(), kRunMs);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(Holds(run.output, "{\"type\":\"retry\",\"interface\":\"" + bench.ports[1] + "\","))
        << run.output;
    EXPECT_TRUE(Holds(run.output, ",\"attempt\":2}")) << run.output;
    // The whole name, closing quote and all: /dev/pts/1 begins /dev/pts/17 too.
    EXPECT_FALSE(Holds(run.output, "{\"type\":\"retry\",\"interface\":\"" + bench.ports[0] + "\","))
        << run.output;
    EXPECT_TRUE(Holds(run.output, "\"complete\":2,")) << run.output;
    EXPECT_TRUE(ReadFile(bench.Received(1)) == bench.image);
}

TEST(Parallel, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--parallel", "COM1"}, "--parallel needs two or more interfaces"},
        {{"-P", "COM1", "COM1"}, "COM1 is named twice"},
        {{"--all-or-nothing", "COM1"}, "--all-or-nothing goes with --parallel"},
        {{"-P", "HID:", "COM1"}, "'HID:' names no cable (HID:NODE or HID=SERIAL)"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {KYVAPROG_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(args, Quiet(), kRunMs);
        EXPECT_EQ(run.exitStatus, 64) << run.output;
        EXPECT_TRUE(Holds(run.output, "kyvaprog: " + c.message + "\n")) << run.output;
    }
}
