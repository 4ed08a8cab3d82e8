// The fault matrix: whole automatic runs of kyvaprog in the terminal against
// a simulator that misbehaves, a cable that goes away and a user who
// interrupts. Each row says what the user must see last, the exit status,
// and what the image that reached the device may be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_run.h"
#include "tests/faults/process_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Link { Serial, Hid };

enum class Action {
    None,
    Interrupt,     // Ctrl-C mid-transfer
    Terminate,     // SIGTERM mid-transfer
    UnplugDevice,  // the simulator goes away mid-transfer
    SecondProgram, // another kyvaprog on the same interface mid-transfer
};

enum class Image {
    Whole,  // byte-identical: no chunk lost or doubled
    Prefix, // a run that failed: what arrived is the image's start, intact
};

struct FaultCase {
    const char *name;
    Link link;
    std::vector<std::string> simArgs;
    Action action;
    // The three status lines shown last; a line may offer alternatives,
    // separated by '|'.
    std::vector<std::string> lastStatus;
    int exitStatus;
    Image image;
    int maxRunMs; // a generous bound on the whole run
};

void PrintTo(const FaultCase &c, std::ostream *out) {
    *out << c.name;
}

// Request indices of the simulator for the image below: 0 lock, 1 signature,
// 2..7 the six chunks, 8 the unlock.
constexpr int kImageSize = 1001;

const std::vector<std::string> kComplete = {"Application transfer complete!", "", ""};
const std::vector<std::string> kAborted = {"User aborted the communication!", "", ""};
// Each transfer failure's own text, then what the user can do about it.
const std::string kSilentHint =
    "Check the cable and the device's power, then try the update again.";
const std::vector<std::string> kRefusedThrice = {"Retransmission was aborted - error!", kSilentHint,
                                                 ""};
const std::vector<std::string> kUnexpected = {
    "Unexpected response from device was received - error!",
    "Check that the chosen interface leads to the device, then try again.", ""};
const std::vector<std::string> kWriteTimeout = {
    "Communication failed write timeout to host interface - error!", kSilentHint, ""};
const std::vector<std::string> kTimedOut = {"Communication had timeout - error!", kSilentHint, ""};
const std::vector<std::string> kGone = {
    "Couldn't read from interface - error!|Couldn't write to interface - error!",
    "Check that the cable is still plugged in, then try the update again.", ""};

std::vector<std::string> DeviceFailed(const std::string &code) {
    return {"Device can not perform requested function - error!",
            "Device returned functional error code: " + code,
            "Restart the device, then try the update again."};
}

// Answer delays (ms) that keep a run going long enough for an action to land
// mid-transfer; the second program needs a whole process start.
const std::string kSlow = "50";
const std::string kSlower = "200";
constexpr int kRunMs = 15000;
// A silent device ends the run after the idle limit of 3 s.
constexpr int kIdleBoundMs = 3000 + 5000;
// The program ends within a second of Ctrl-C or SIGTERM, whatever the
// device does; the bound is generous.
constexpr int kSignalBoundMs = 3000;
// Answers the first three requests (lock, signature, first chunk), then
// chatters: a dollar line every few milliseconds and no answer.
const std::vector<std::string> kChatterFrom3 = {"--silent-from", "3", "--chatter"};

// The device stops answering in these rows, so a second run cannot complete.
bool DeviceKeepsAnswering(const FaultCase &c) {
    for (const std::string &arg : c.simArgs) {
        if (arg == "--silent-from" || arg == "--chatter" || arg == "--echo-only")
            return false;
    }
    return true;
}

// clang-format off
const FaultCase kCases[] = {
    // name                   link          simulator                      action                 last status          exit image          bound
    {"SerialRefusedOnce",     Link::Serial, {"--refuse", "3:1"},           Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"HidRefusedOnce",        Link::Hid,    {"--refuse", "4:1:2"},         Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"SerialRefusedTwice",    Link::Serial, {"--refuse", "5:2:2"},         Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"HidRefusedTwice",       Link::Hid,    {"--refuse", "2:2"},           Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"SerialRefusedThrice",   Link::Serial, {"--refuse", "4:3"},           Action::None,          kRefusedThrice,      3, Image::Prefix, kRunMs},
    {"HidRefusedThrice",      Link::Hid,    {"--refuse", "0:3:2"},         Action::None,          kRefusedThrice,      3, Image::Prefix, kRunMs},

    {"SerialFailsLock",       Link::Serial, {"--fail", "0:5"},             Action::None,          DeviceFailed("5"),    3, Image::Prefix, kRunMs},
    {"HidFailsLock",          Link::Hid,    {"--fail", "0:-123"},          Action::None,          DeviceFailed("-123"), 3, Image::Prefix, kRunMs},
    {"SerialFailsSignature",  Link::Serial, {"--fail", "1:-1"},            Action::None,          DeviceFailed("-1"),   3, Image::Prefix, kRunMs},
    {"HidFailsSignature",     Link::Hid,    {"--fail", "1:7"},             Action::None,          DeviceFailed("7"),    3, Image::Prefix, kRunMs},
    {"SerialFailsChunk",      Link::Serial, {"--fail", "5:127"},           Action::None,          DeviceFailed("127"),  3, Image::Prefix, kRunMs},
    {"HidFailsChunk",         Link::Hid,    {"--fail", "3:-128"},          Action::None,          DeviceFailed("-128"), 3, Image::Prefix, kRunMs},
    {"SerialFailsUnlock",     Link::Serial, {"--fail", "8:2"},             Action::None,          DeviceFailed("2"),    3, Image::Prefix, kRunMs},
    {"HidFailsUnlock",        Link::Hid,    {"--fail", "8:-2"},            Action::None,          DeviceFailed("-2"),   3, Image::Prefix, kRunMs},

    {"SerialBadCheck",        Link::Serial, {"--bad-check", "3"},          Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"HidBadCheck",           Link::Hid,    {"--bad-check", "0"},          Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"SerialAnswerType3",     Link::Serial, {"--bad-type", "1"},           Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"HidAnswerType3",        Link::Hid,    {"--bad-type", "6"},           Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"SerialBadBrace",        Link::Serial, {"--bad-brace", "7"},          Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"HidBadBrace",           Link::Hid,    {"--bad-brace", "2"},          Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    // Garbage, dollar lines and broken frames before every answer, and a
    // brace acknowledgement in place of one answer.
    {"SerialNoise",           Link::Serial, {"--noise", "--brace-ack", "4"}, Action::None,        kComplete,           0, Image::Whole,  kRunMs},
    {"HidNoise",              Link::Hid,    {"--noise", "--brace-ack", "3"}, Action::None,        kComplete,           0, Image::Whole,  kRunMs},

    {"SerialSilent",          Link::Serial, {"--silent-from", "4"},        Action::None,          kWriteTimeout,       3, Image::Prefix, kIdleBoundMs},
    {"HidSilent",             Link::Hid,    {"--silent-from", "2"},        Action::None,          kWriteTimeout,       3, Image::Prefix, kIdleBoundMs},
    {"HidEchoOnly",           Link::Hid,    {"--echo-only"},               Action::None,          kTimedOut,           3, Image::Prefix, kIdleBoundMs},
    // A dollar line without end and never an answer.
    {"SerialChatter",         Link::Serial, {"--chatter"},                 Action::None,          kWriteTimeout,       3, Image::Prefix, kIdleBoundMs},
    {"HidChatter",            Link::Hid,    {"--chatter"},                 Action::None,          kTimedOut,           3, Image::Prefix, kIdleBoundMs},

    // Acknowledgements for a request the device cannot have read: over HID a
    // long request goes out in several reports, and an acknowledgement
    // before its last one must fail the run rather than skip the rest.
    {"SerialBraceFirst",      Link::Serial, {"--brace-first"},             Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"HidBraceFirst",         Link::Hid,    {"--brace-first"},             Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    {"HidEarlyAck",           Link::Hid,    {"--early-ack"},               Action::None,          kUnexpected,         3, Image::Prefix, kRunMs},
    // Noise with an invalid escape, the answer's start marker cut after its 9B.
    {"SerialSplitNoise",      Link::Serial, {"--split-noise"},             Action::None,          kComplete,           0, Image::Whole,  kRunMs},
    {"HidSplitNoise",         Link::Hid,    {"--split-noise"},             Action::None,          kComplete,           0, Image::Whole,  kRunMs},

    {"SerialUnplugged",       Link::Serial, {"--delay", kSlow},            Action::UnplugDevice,  kGone,               3, Image::Prefix, kRunMs},
    {"HidUnplugged",          Link::Hid,    {"--delay", kSlow},            Action::UnplugDevice,  kGone,               3, Image::Prefix, kRunMs},
    // The second program must come and go while the first still runs.
    {"SerialSecondProgram",   Link::Serial, {"--delay", kSlower},          Action::SecondProgram, kComplete,           0, Image::Whole,  kRunMs},
    {"HidSecondProgram",      Link::Hid,    {"--delay", kSlower},          Action::SecondProgram, kComplete,           0, Image::Whole,  kRunMs},
    {"SerialCtrlC",           Link::Serial, {"--delay", kSlow},            Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"HidCtrlC",              Link::Hid,    {"--delay", kSlow},            Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"SerialSigterm",         Link::Serial, {"--delay", kSlow},            Action::Terminate,     kAborted,            1, Image::Prefix, kRunMs},
    {"HidSigterm",            Link::Hid,    {"--delay", kSlow},            Action::Terminate,     kAborted,            1, Image::Prefix, kRunMs},
    // The user gives up on a device that stopped answering, silent or chattering.
    {"SerialCtrlCSilent",     Link::Serial, {"--silent-from", "3"},        Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"HidCtrlCSilent",        Link::Hid,    {"--silent-from", "3"},        Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"SerialCtrlCChatter",    Link::Serial, kChatterFrom3,                 Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"HidCtrlCChatter",       Link::Hid,    kChatterFrom3,                 Action::Interrupt,     kAborted,            1, Image::Prefix, kRunMs},
    {"SerialSigtermSilent",   Link::Serial, {"--silent-from", "3"},        Action::Terminate,     kAborted,            1, Image::Prefix, kRunMs},
    {"HidSigtermChatter",     Link::Hid,    kChatterFrom3,                 Action::Terminate,     kAborted,            1, Image::Prefix, kRunMs},
};
// clang-format on

// An image that crosses chunk boundaries and holds the escape byte 0x9B.
std::string TestImage() {
    std::string image(kImageSize, '\0');
    for (size_t i = 0; i < image.size(); i++)
        image[i] = char(0x9B ^ (i * 7));
    return image;
}

// The last status the terminal front end showed, as its JSON line.
std::string LastStatus(const std::string &output) {
    const std::string head = "{\"type\":\"status\",";
    const size_t at = output.rfind(head);
    if (at == std::string::npos)
        return "";
    return output.substr(at, output.find('\n', at) - at);
}

// The three lines of a status JSON line (their texts hold no quotes).
std::vector<std::string> StatusLines(const std::string &json) {
    const std::string head = "\"lines\":[\"";
    const size_t from = json.find(head);
    const size_t to = json.rfind("\"]}");
    if (from == std::string::npos || to == std::string::npos || to < from + head.size())
        return {};
    std::vector<std::string> lines;
    const std::string all = json.substr(from + head.size(), to - from - head.size());
    for (size_t at = 0;;) {
        const size_t next = all.find("\",\"", at);
        lines.push_back(all.substr(at, next - at));
        if (next == std::string::npos)
            return lines;
        at = next + 3;
    }
}

// Each expected line may offer alternatives, separated by '|'.
bool ShowedLast(const std::string &output, const std::vector<std::string> &expected) {
    const std::vector<std::string> shown = StatusLines(LastStatus(output));
    if (shown.size() != expected.size())
        return false;
    for (size_t i = 0; i < shown.size(); i++) {
        const std::string options = "|" + expected[i] + "|";
        if (options.find("|" + shown[i] + "|") == std::string::npos)
            return false;
    }
    return true;
}

std::string Tail(const std::string &output) {
    return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

// Where the simulator serves, and how kyvaprog is pointed at it.
struct Target {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        WriteFile(dir_.File("image.bin"), image_);
    }

    // Starts the simulator with the row's faults; false when this machine
    // cannot serve the row's interface.
    bool StartSimulator(const FaultCase &c) {
        std::vector<std::string> args = {"--image-out", dir_.File("received.bin")};
        if (c.link == Link::Hid) {
            mkdir(dir_.File("hid").c_str(), 0700);
            args.insert(args.end(), {"--hid", "--hid-dir", dir_.File("hid")});
        }
        args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
        if (!sim_.Start(args))
            return false;
        if (c.link == Link::Hid) {
            target_.env["KYVA_HID_DIR"] = sim_.Where();
            target_.args = {"HID"};
        } else {
            target_.args = {sim_.Where()};
        }
        return true;
    }

    // Hits the running program; the second program's run, if it is one.
    ProgramRun Act(Action action) {
        ProgramRun second;
        const pid_t program = ChildRunning(KYVAPROG_PATH);
        switch (action) {
        case Action::Interrupt:
        case Action::Terminate:
            EXPECT_GT(program, 0);
            if (program > 0) {
                EXPECT_EQ(kill(program, action == Action::Interrupt ? SIGINT : SIGTERM), 0);
            }
            break;
        case Action::UnplugDevice:
            sim_.Stop();
            break;
        case Action::SecondProgram:
            second = Run("second-trace.txt", kRunMs);
            break;
        case Action::None:
            break;
        }
        return second;
    }

    // An automatic run in the terminal with JSON lines and a trace file.
    ProgramRun Run(const std::string &trace, int timeout_ms) {
        std::vector<std::string> args = {"--console",      "--json",  "--trace",
                                         dir_.File(trace), "--image", dir_.File("image.bin")};
        args.insert(args.end(), target_.args.begin(), target_.args.end());
        return RunKyvaprog(args, target_.env, "", timeout_ms);
    }

    TempDir dir_;
    const std::string image_ = TestImage();
    SimulatorProcess sim_;
    Target target_;
};

TEST_P(FaultMatrixTest, ShowsTheFaultAndKeepsItsPromises) {
    const FaultCase &c = GetParam();
    if (!StartSimulator(c)) {
        if (c.link == Link::Hid)
            GTEST_SKIP() << "no virtual HID device here (FUSE)";
        FAIL() << "the simulator did not start";
    }

    // The run goes on in the background while the action hits it mid-way:
    // once the third chunk has been handed to the worker.
    ProgramRun run;
    Clock::time_point started = Clock::now();
    Clock::time_point ended;
    std::thread program([&] {
        run = Run("trace.txt", c.maxRunMs);
        ended = Clock::now();
    });
    Clock::time_point actedAt;
    ProgramRun second;
    if (c.action != Action::None) {
        const bool midway = WaitForFileText(dir_.File("trace.txt"), "chunk at 400,", kRunMs);
        EXPECT_TRUE(midway) << "the run never reached its third chunk";
        actedAt = Clock::now();
        if (midway)
            second = Act(c.action);
    }
    program.join();
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // The figures of the row, for the record.
    printf("[ figures  ] %s: exit %d, %lld ms to the end", c.name, run.exitStatus,
           ms(ended - started));
    if (c.action != Action::None)
        printf(" (%lld ms after the action)", ms(ended - actedAt));
    printf(", last status %s\n", LastStatus(run.output).c_str());

    EXPECT_EQ(run.exitStatus, c.exitStatus) << Tail(run.output);
    EXPECT_TRUE(ShowedLast(run.output, c.lastStatus))
        << "last status shown: " << LastStatus(run.output);
    EXPECT_LT(ended - started, std::chrono::milliseconds(c.maxRunMs));

    switch (c.action) {
    case Action::UnplugDevice:
        EXPECT_LT(ended - actedAt, std::chrono::seconds(5)) << "no prompt end after the unplug";
        break;
    case Action::SecondProgram: {
        // The second program says which device is in use.
        const std::string device =
            c.link == Link::Hid ? "USB cable " + sim_.Where() + "/hidraw0" : sim_.Where();
        EXPECT_EQ(second.exitStatus, 2) << Tail(second.output);
        EXPECT_TRUE(ShowedLast(second.output, {"Could not open device interface - error!",
                                               device + ": in use by another program", ""}))
            << "second program showed last: " << LastStatus(second.output);
        break;
    }
    case Action::Interrupt:
    case Action::Terminate: {
        EXPECT_LT(ended - actedAt, std::chrono::milliseconds(kSignalBoundMs))
            << "no prompt end after the signal";
        if (!DeviceKeepsAnswering(c))
            break;
        // The port was released: the next run opens it and completes.
        const ProgramRun next = Run("next-trace.txt", kRunMs);
        EXPECT_EQ(next.exitStatus, 0) << Tail(next.output);
        break;
    }
    case Action::None:
        break;
    }

    sim_.Stop(); // the simulator writes what it received as it ends
    const std::string received = ReadFile(dir_.File("received.bin"));
    if (c.image == Image::Whole) {
        EXPECT_EQ(received.size(), image_.size());
        EXPECT_TRUE(received == image_) << "the device received other bytes";
    } else if (c.action != Action::Interrupt && c.action != Action::Terminate) {
        // (After an abort the next run sent the image again.)
        EXPECT_LE(received.size(), image_.size());
        EXPECT_TRUE(image_.compare(0, received.size(), received) == 0)
            << "the device received bytes that are not the image's start";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
