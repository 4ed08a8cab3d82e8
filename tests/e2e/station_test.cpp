// Whole runs of kyvaprog --station against simulators that come and go:
// each device updated once, a port that stays armed again only by Enter,
// retries, a log that a SIGKILL leaves whole, and an image refused by its
// digest before anything is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/image/sha256.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRunMs = 30000;

bool Holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

int Count(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// A station under test: its JSON records read line by line as they come,
// so the test acts on what it has done (never on time).
struct Station {
    TempDir dir;
    std::string image;
    ChildProcess child;
    std::string output; // every record so far

    Station() {
        image = std::string(1001, '\x9b');
        for (size_t i = 0; i < image.size(); i += 7)
            image[i] = char(i);
        WriteFile(dir.File("image.bin"), image);
    }
    std::string Log() const { return dir.File("station.jsonl"); }
    bool Start(const std::vector<std::string> &words, const ChildOptions &options = Options(),
               const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {KYVAPROG_PATH,         "--station", "--json", "-i",
                                         dir.File("image.bin"), "--log",     Log()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), words.begin(), words.end());
        return child.Start(args, options);
    }
    static ChildOptions Options() {
        ChildOptions options;
        options.errors = ChildOptions::Merged;
        return options;
    }
    // Reads records until one holds every part; false at the end or after
    // the test's time.
    bool AwaitRecord(const std::vector<std::string> &parts) {
        std::string line;
        while (child.ReadLine(&line, kRunMs)) {
            output += line + "\n";
            bool all = true;
            for (const std::string &part : parts)
                all &= Holds(line, part);
            if (all)
                return true;
        }
        return false;
    }
    // Ctrl-C, the rest of the output, the exit status.
    int Stop() {
        child.Signal(SIGINT);
        child.ReadAll(&output, kRunMs);
        return child.WaitExit(kRunMs);
    }
};

// A simulator on its own pseudo-terminal, and the fixed path that leads to
// it while it runs, as a udev link does for a plugged-in adapter.
struct Plugged {
    SimulatorProcess sim;
    std::string link;
    bool Start(const std::string &path, const std::vector<std::string> &args) {
        if (!sim.Start(args))
            return false;
        link = path;
        unlink(path.c_str());
        return symlink(sim.Where().c_str(), path.c_str()) == 0;
    }
    void Pull() {
        sim.Stop();
        unlink(link.c_str());
    }
};

} // namespace

// Devices plugged into one slot one after another are updated once each;
// every update is in the log.
TEST(Station, EachDevicePluggedInIsUpdatedOnce) {
    Station station;
    const std::string slot = station.dir.File("ttySlot");
    ASSERT_TRUE(station.Start({slot}));
    for (int i = 0; i < 2; i++) {
        const std::string received = station.dir.File("received" + std::to_string(i));
        Plugged device;
        ASSERT_TRUE(device.Start(slot, {"--image-out", received}));
        ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\",\"slot\":1", "\"complete\""}))
            << station.output;
        device.Pull();
        ASSERT_TRUE(station.AwaitRecord({"\"type\":\"gone\",\"slot\":1"})) << station.output;
        EXPECT_TRUE(ReadFile(received) == station.image);
    }
    EXPECT_EQ(station.Stop(), 0) << station.output;
    EXPECT_EQ(Count(station.output, "\"type\":\"outcome\""), 2) << station.output;
    EXPECT_EQ(Count(station.output, "\"type\":\"device\""), 2) << station.output;
    EXPECT_TRUE(Holds(station.output, "\"type\":\"summary\",\"slot\":null,\"interface\":null"))
        << station.output;
    EXPECT_TRUE(Holds(station.output, "\"updated\":2,\"failed\":0,\"retried\":0,\"status\":0}"))
        << station.output;
    EXPECT_EQ(station.output.compare(0, 24, "{\"v\":1,\"type\":\"station\","), 0) << station.output;
    const std::string log = ReadFile(station.Log());
    EXPECT_EQ(Count(log, "\n"), 2) << log;
    EXPECT_EQ(Count(log, "{\"v\":1,\"type\":\"attempt\",\"slot\":1,\"interface\":\"" + slot + "\""),
              2)
        << log;
    EXPECT_EQ(Count(log, "\"attempt\":1,\"outcome\":\"complete\",\"status\":0"), 2) << log;
    EXPECT_TRUE(Holds(log, "\"signature\":\"4b59564153494d31\"")) << log;
}

// The virtual cable appearing and vanishing under HID: each one updated once.
TEST(Station, EachCablePluggedInIsUpdatedOnce) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    Station station;
    const std::string hid = station.dir.File("hid");
    ASSERT_EQ(mkdir(hid.c_str(), 0755), 0);
    ChildOptions options = Station::Options();
    options.env["KYVA_HID_DIR"] = hid;
    ASSERT_TRUE(station.Start({"HID"}, options));
    for (int i = 0; i < 2; i++) {
        const std::string received = station.dir.File("received" + std::to_string(i));
        SimulatorProcess cable;
        ASSERT_TRUE(cable.Start({"--hid", "--hid-dir", hid, "--serial", "A10K" + std::to_string(i),
                                 "--image-out", received}));
        ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\"", "\"complete\""}))
            << station.output;
        cable.Stop();
        ASSERT_TRUE(station.AwaitRecord({"\"type\":\"gone\""})) << station.output;
        EXPECT_TRUE(ReadFile(received) == station.image);
    }
    EXPECT_EQ(station.Stop(), 0) << station.output;
    EXPECT_EQ(Count(station.output, "\"type\":\"outcome\""), 2) << station.output;
    const std::string log = ReadFile(station.Log());
    EXPECT_TRUE(
        Holds(log, "\"usb\":{\"vendor\":\"1209\",\"product\":\"0003\",\"serial\":\"A10K0\"}"))
        << log;
    EXPECT_TRUE(Holds(log, "\"serial\":\"A10K1\"")) << log;
}

// A port that stays (a fixed RS-232 port) is not updated again by itself:
// another slot's device is served meanwhile, and only Enter arms it again.
TEST(Station, APortThatStaysWaitsForEnter) {
    Station station;
    const std::string keys = station.dir.File("keys");
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
    // Held open for writing, so that the station's read end never ends.
    const int keyboard = open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keyboard, 0);
    SimulatorProcess fixed;
    ASSERT_TRUE(fixed.Start({}));
    const std::string other = station.dir.File("ttyOther");
    ChildOptions options = Station::Options();
    options.input = keys;
    ASSERT_TRUE(station.Start({fixed.Where(), other}, options));
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\",\"slot\":1", "\"complete\""}))
        << station.output;
    Plugged device;
    ASSERT_TRUE(device.Start(other, {}));
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\",\"slot\":2", "\"complete\""}))
        << station.output;
    EXPECT_EQ(Count(station.output, "\"slot\":1,"), 2) << station.output; // device, outcome
    // Enter arms every slot whose device is still there: that one goes first.
    device.Pull();
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"gone\",\"slot\":2"})) << station.output;
    ASSERT_EQ(write(keyboard, "\n", 1), 1);
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\",\"slot\":1", "\"complete\""}))
        << station.output;
    EXPECT_EQ(station.Stop(), 0) << station.output;
    EXPECT_EQ(Count(station.output, "\"type\":\"outcome\",\"slot\":1"), 2) << station.output;
    EXPECT_EQ(Count(station.output, "\"type\":\"outcome\",\"slot\":2"), 1) << station.output;
    close(keyboard);
}

// --retries 2: a device that refuses until its fault passes ends complete;
// one whose fault stays fails after two retries; a failure code from the
// device is never retried. Each attempt is in the log.
TEST(Station, RetriesOnlyWhatMayPass) {
    const struct {
        std::vector<std::string> faults;
        std::vector<std::string> outcomes; // of each attempt, in order
        int status;
    } cases[] = {
        {{"--refuse", "2:3", "--faulty-sessions", "1"}, {"transfer_failed", "complete"}, 0},
        {{"--refuse", "2:3"}, {"transfer_failed", "transfer_failed", "transfer_failed"}, 3},
        {{"--fail", "3:5"}, {"transfer_failed"}, 3},
    };
    for (const auto &c : cases) {
        Station station;
        SimulatorProcess sim;
        ASSERT_TRUE(sim.Start(c.faults));
        ASSERT_TRUE(station.Start({sim.Where()}, Station::Options(), {"--retries", "2"}));
        const std::string last = "\"attempt\":" + std::to_string(c.outcomes.size()) +
                                 ",\"outcome\":\"" + c.outcomes.back() + "\"";
        ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\"", last})) << station.output;
        EXPECT_EQ(station.Stop(), c.status) << station.output;
        const std::string log = ReadFile(station.Log());
        EXPECT_EQ(Count(log, "\n"), int(c.outcomes.size())) << log;
        for (size_t i = 0; i < c.outcomes.size(); i++)
            EXPECT_TRUE(Holds(log, "\"attempt\":" + std::to_string(i + 1) + ",\"outcome\":\"" +
                                       c.outcomes[i] + "\""))
                << log;
        EXPECT_EQ(Count(station.output, "\"type\":\"outcome\""), int(c.outcomes.size()))
            << station.output;
        EXPECT_TRUE(Holds(station.output, "\"retried\":" + std::to_string(c.outcomes.size() - 1)))
            << station.output;
    }
    // A refusal names its advice apart from its text.
    Station station;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--refuse", "2:3"}));
    ASSERT_TRUE(station.Start({sim.Where()}));
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\""})) << station.output;
    EXPECT_TRUE(Holds(station.output, "\"reason\":\"Retransmission was aborted - error!"))
        << station.output;
    EXPECT_TRUE(Holds(station.output, "\",\"hint\":\"Check the cable and the device's power, "
                                      "then try the update again.\""))
        << station.output;
    EXPECT_EQ(station.Stop(), 3);
}

// A single run retries too, and says so.
TEST(Station, ASingleRunRetriesWhatMayPass) {
    Station station;
    SimulatorProcess sim;
    const std::string received = station.dir.File("received");
    ASSERT_TRUE(sim.Start({"--refuse", "2:3", "--faulty-sessions", "1", "--image-out", received}));
    const ProgramRun run = RunProgram({KYVAPROG_PATH, "--json", "--retries", "1", "-i",
                                       station.dir.File("image.bin"), sim.Where()},
                                      Station::Options(), kRunMs);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(Holds(run.output, "{\"type\":\"retry\",\"interface\":\"" + sim.Where() + "\","))
        << run.output;
    EXPECT_TRUE(Holds(run.output, ",\"attempt\":2}")) << run.output;
    EXPECT_TRUE(ReadFile(received) == station.image);
}

// SIGKILL in the middle of an update: every attempt that had ended is in
// the log, and the log holds whole lines only; the next station appends.
TEST(Station, TheLogSurvivesSigkill) {
    Station station;
    SimulatorProcess quick, stuck;
    ASSERT_TRUE(quick.Start({}));
    ASSERT_TRUE(stuck.Start({"--silent-from", "3"})); // it stops answering half-way
    ASSERT_TRUE(station.Start({quick.Where(), stuck.Where()}));
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"outcome\",\"slot\":1", "\"complete\""}))
        << station.output;
    station.child.Signal(SIGKILL);
    EXPECT_EQ(station.child.WaitExit(kRunMs), -1);
    const std::string log = ReadFile(station.Log());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n') << log;
    EXPECT_EQ(Count(log, "\n"), 1) << log;
    EXPECT_EQ(log.compare(0, 26, "{\"v\":1,\"type\":\"attempt\",\"s"), 0) << log;
    EXPECT_TRUE(Holds(log, "\"slot\":1,\"interface\":\"" + quick.Where() + "\"")) << log;

    Station next;
    ASSERT_TRUE(next.Start({quick.Where()}, Station::Options(), {"--log", station.Log()}));
    ASSERT_TRUE(next.AwaitRecord({"\"type\":\"outcome\""})) << next.output;
    EXPECT_EQ(next.Stop(), 0);
    const std::string grown = ReadFile(station.Log());
    EXPECT_EQ(grown.compare(0, log.size(), log), 0);
    EXPECT_EQ(Count(grown, "\n"), 2) << grown;
}

// Ctrl-C once starts no further device, twice aborts the update under way.
TEST(Station, CtrlCOnceStopsStartingTwiceAborts) {
    Station station;
    SimulatorProcess slow;
    ASSERT_TRUE(slow.Start({"--delay", "1000"})); // seconds for the image
    const std::string other = station.dir.File("ttyOther");
    ASSERT_TRUE(station.Start({slow.Where(), other}));
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"device\",\"slot\":1"})) << station.output;
    station.child.Signal(SIGINT);
    ASSERT_TRUE(station.AwaitRecord({"\"type\":\"stopping\""})) << station.output;
    Plugged late;
    ASSERT_TRUE(late.Start(other, {}));
    station.child.Signal(SIGINT);
    station.child.ReadAll(&station.output, kRunMs);
    EXPECT_EQ(station.child.WaitExit(kRunMs), 1) << station.output;
    EXPECT_TRUE(Holds(station.output, "\"slot\":1,\"interface\":\"" + slow.Where()))
        << station.output;
    EXPECT_TRUE(Holds(station.output, "\"outcome\":\"aborted\",\"status\":1")) << station.output;
    EXPECT_FALSE(Holds(station.output, "\"type\":\"device\",\"slot\":2")) << station.output;
    EXPECT_EQ(Count(ReadFile(station.Log()), "\"outcome\":\"aborted\""), 1);
}

// A line that cannot be written (a full disk) stops the station at once,
// saying so; a line that an earlier crash cut short is closed first.
TEST(Station, ALogThatCannotBeWrittenStopsTheStation) {
    Station station;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({}));
    ASSERT_TRUE(station.Start({sim.Where()}, Station::Options(), {"--log", "/dev/full"}));
    station.child.ReadAll(&station.output, kRunMs);
    EXPECT_EQ(station.child.WaitExit(kRunMs), 74) << station.output;
    EXPECT_TRUE(Holds(station.output, "kyvaprog: /dev/full: cannot be written (No space left on "
                                      "device): the station stops\n"))
        << station.output;

    Station next;
    WriteFile(next.Log(), "{\"v\":1,\"type\":\"attem");
    ASSERT_TRUE(next.Start({sim.Where()}));
    ASSERT_TRUE(next.AwaitRecord({"\"type\":\"outcome\""})) << next.output;
    EXPECT_EQ(next.Stop(), 0) << next.output;
    const std::string log = ReadFile(next.Log());
    const std::string start = "{\"v\":1,\"type\":\"attem\n{\"v\":1,\"type\":\"attempt\",";
    EXPECT_EQ(log.compare(0, start.size(), start), 0) << log;
    EXPECT_EQ(Count(log, "\n"), 2) << log;
}

// An image that is not the one expected is refused before anything is
// opened: exit 65, both digests named, nothing sent.
TEST(Station, AnUnexpectedImageSendsNothing) {
    Station station;
    SimulatorProcess sim;
    const std::string received = station.dir.File("received");
    ASSERT_TRUE(sim.Start({"--image-out", received}));
    const std::string right =
        Sha256Hex(reinterpret_cast<const uint8_t *>(station.image.data()), station.image.size());
    const std::string wrong(64, 'a');
    for (bool asStation : {false, true}) {
        std::vector<std::string> args = {
            KYVAPROG_PATH, "--expect-sha256", wrong, "-i", station.dir.File("image.bin"),
            sim.Where()};
        if (asStation)
            args.insert(args.begin() + 1, "--station");
        const ProgramRun run = RunProgram(args, Station::Options(), kRunMs);
        EXPECT_EQ(run.exitStatus, 65) << run.output;
        EXPECT_TRUE(Holds(run.output, "kyvaprog: the image to be sent has SHA-256 " + right))
            << run.output;
        EXPECT_TRUE(Holds(run.output, ", not the " + wrong + " expected; nothing was sent"))
            << run.output;
        EXPECT_FALSE(Holds(run.output, "Connection")) << run.output;
    }
    EXPECT_FALSE(access(received.c_str(), F_OK) == 0);
    // The digest in capitals is the same one.
    std::string upper = right;
    for (char &c : upper)
        c = char(toupper((unsigned char)c));
    const ProgramRun run = RunProgram({KYVAPROG_PATH, "-q", "--expect-sha256", upper, "-i",
                                       station.dir.File("image.bin"), sim.Where()},
                                      Station::Options(), kRunMs);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(ReadFile(received) == station.image);
}
