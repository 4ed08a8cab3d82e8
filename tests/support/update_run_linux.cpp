/*
 * Runs one update of the program against the simulator and checks its exit status, its output and
 * what the device received. RunUpdateRow builds an UpdateRun, whose Run prepares the image and
 * command line, starts the simulator if the row has one, and gives RunProgram a callback that
 * performs the row's action midway. CheckAction comes while the simulator may still be serving,
 * because some actions are followed by another run on the same device. CheckReceived comes last,
 * since the simulator writes its file as it ends.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>

#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_row.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program ends within a second of Ctrl-C or SIGTERM, and within a few
// after the device went; the bounds are generous.
constexpr auto kSignalBound = std::chrono::milliseconds(3000);
constexpr auto kUnplugBound = std::chrono::milliseconds(5000);
// Where an action hits the run: the first chunk's answer shows as the third
// chunk is handed over, so two chunks are on their way.
const char kMidway[] = "Sending 200 of";

// An image that crosses chunk boundaries and holds the escape byte 0x9B.
std::string SmallImage() {
    // i * 7 takes every byte value once in 256 steps, so 0x9B itself comes at offsets 0, 256, 512
    // and 768. In chunks of 200 bytes, 1001 bytes make five full chunks and a sixth of one byte.
    std::string image(1001, '\0');
    for (size_t i = 0; i < image.size(); i++)
        image[i] = char(0x9B ^ (i * 7));
    return image;
}

// The last status the terminal front end showed, as its JSON line.
std::string LastStatus(const std::string &output) {
    // The search runs from the end, so earlier status lines are passed over. Output without a
    // status gives an empty string, and a last line still lacking its newline is taken up to the
    // end of the output.
    const std::string head = "{\"type\":\"status\",";
    const size_t at = output.rfind(head);
    if (at == std::string::npos)
        return "";
    return output.substr(at, output.find('\n', at) - at);
}

// The three lines of a status JSON line (their texts hold no quotes).
std::vector<std::string> StatusLines(const std::string &json) {
    // Cuts out what lies between the first line's opening quote and the last line's closing quote,
    // then splits it at each quote-comma-quote; the step of 3 skips that separator. Lines A, B and
    // C thus come back as three strings, and an empty line as an empty string. Text without this
    // frame gives an empty list.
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
    // With no status in the output the list is empty, so the count differs and the check fails.
    const std::vector<std::string> shown = StatusLines(LastStatus(output));
    if (shown.size() != expected.size())
        return false;
    for (size_t i = 0; i < shown.size(); i++) {
        bool matched = false;
        // For "Done|Fail*" the first pass compares the whole line with Done, and the second starts
        // at 5 and accepts any line that begins with Fail. The bound includes the size itself, so
        // that an empty expected text still gets one pass and matches an empty line.
        for (size_t at = 0; !matched && at <= expected[i].size();) {
            size_t end = expected[i].find('|', at);
            if (end == std::string::npos)
                end = expected[i].size();
            const std::string option = expected[i].substr(at, end - at);
            matched = !option.empty() && option.back() == '*'
                          ? shown[i].rfind(option.substr(0, option.size() - 1), 0) == 0
                          : shown[i] == option;
            at = end + 1;
        }
        if (!matched)
            return false;
    }
    return true;
}

// At most the last 3000 bytes, to keep a failure message short.
std::string Tail(const std::string &output) {
    return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

long long Ms(Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The device stops answering in these rows, so a second run cannot complete.
bool DeviceKeepsAnswering(const UpdateRow &row) {
    // Tells CheckAction whether a follow-up run after a signal can be expected to succeed. A new
    // simulator option that makes the device fall silent belongs in this list too.
    for (const std::string &arg : row.simArgs) {
        if (arg == "--silent-from" || arg == "--chatter" || arg == "--echo-only" ||
            arg == "--stall-writes")
            return false;
    }
    return true;
}

// Replaces the first mark and no later one; a text without it comes back unchanged. With dir
// /tmp/a, "{dir}/trace.txt" becomes "/tmp/a/trace.txt".
std::string Expand(std::string text, const std::string &dir) {
    const size_t mark = text.find("{dir}");
    if (mark != std::string::npos)
        text.replace(mark, 5, dir);
    return text;
}

// One row's run: its directory, simulator and command line.
class UpdateRun {
  public:
    // Both arguments are kept as references and must outlive this object.
    UpdateRun(const UpdateRow &row, const ProgramUnderTest &program)
        : row_(row), program_(program) {}

    void Run() {
        ASSERT_FALSE(dir_.Path().empty());
        // This copy is what CheckReceived compares with, so later changes to the file do not alter
        // what is expected. A FIFO row gets the small image here too, though nothing writes it to
        // the FIFO.
        image_ = row_.image == Image::BuiltIn ? ReadFile(program_.builtInImage) : SmallImage();
        ASSERT_FALSE(image_.empty());
        if (row_.image == Image::Fifo) {
            ASSERT_EQ(mkfifo(dir_.File("image.bin").c_str(), 0600), 0);
        }
        std::vector<std::string> args = {"--console"};
        if (!row_.lastStatus.empty())
            args.push_back("--json");
        if (row_.image != Image::BuiltIn) {
            // A FIFO must not be written here: opening it would block until a reader came.
            if (row_.image == Image::Small)
                WriteFile(dir_.File("image.bin"), image_);
            args.insert(args.end(), {"--image", program_.hostPath(dir_.File("image.bin"))});
        }
        for (const std::string &arg : row_.args)
            args.push_back(Expand(arg, program_.hostPath(dir_.Path())));
        env_ = program_.env;
        env_["KYVA_HID_DIR"] = dir_.Path(); // no cable but the simulator's
        if (row_.link != Link::None) {
            StartSimulator();
            // A failed ASSERT or a skip in StartSimulator returns from that function alone, so Run
            // has to look for it and stop as well.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
                return;
            args.push_back(interface_);
        }
        command_ = program_.command;
        command_.insert(command_.end(), args.begin(), args.end());
        // bash takes the first word after the script as $0, here the program, and the rest as $@.
        // PIPESTATUS[0] passes on the program's own exit status in place of that of head.
        if (row_.action == Action::CloseOutput)
            command_.insert(command_.begin(),
                            {"/bin/bash", "-c",
                             "\"$0\" \"$@\" | head -c 300 >/dev/null; exit ${PIPESTATUS[0]}"});

        const Clock::time_point started = Clock::now();
        run_ =
            RunProgram(command_, Options(), row_.maxRunMs,
                       [this](ChildProcess &program, const std::string &output) {
                           // acted_ limits the action to one time, however often the marker is
                           // found in the output.
                           if (ActsMidway() && !acted_ && output.find(kMidway) != std::string::npos)
                               Act(program);
                       });
        const Clock::time_point ended = Clock::now();
        printf("[ figures  ] %s: exit %d, %lld ms to the end", row_.name, run_.exitStatus,
               Ms(ended - started));
        if (acted_)
            printf(" (%lld ms after the action)", Ms(ended - actedAt_));
        printf("\n");

        EXPECT_EQ(run_.exitStatus, row_.exitStatus) << Tail(run_.output);
        EXPECT_EQ(FirstMissingInOrder(run_.output, row_.texts), "") << "missing, or out of order\n"
                                                                    << Tail(run_.output);
        if (!row_.lastStatus.empty()) {
            EXPECT_TRUE(ShowedLast(run_.output, row_.lastStatus))
                << "last status shown: " << LastStatus(run_.output);
        }
        // RunProgram got the same limit, so a run that used up its whole time fails here whatever
        // its exit status.
        EXPECT_LT(ended - started, std::chrono::milliseconds(row_.maxRunMs));
        CheckAction(ended);
        sim_.Stop(); // the simulator writes what it received as it ends
        CheckReceived();
    }

  private:
    bool ActsMidway() const {
        return row_.action != Action::None && row_.action != Action::CloseOutput;
    }

    ChildOptions Options() const {
        ChildOptions options;
        options.env = env_;
        options.errors = ChildOptions::Merged;
        return options;
    }

    void StartSimulator() {
        std::vector<std::string> args = {"--image-out", dir_.File("received.bin")};
        if (row_.link == Link::Hid) {
            SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
            ASSERT_EQ(mkdir(dir_.File("hid").c_str(), 0700), 0);
            args.insert(args.end(), {"--hid", "--hid-dir", dir_.File("hid")});
        }
        args.insert(args.end(), row_.simArgs.begin(), row_.simArgs.end());
        // This machine can run the simulator: its failure to start is a fault.
        ASSERT_TRUE(sim_.Start(args)) << "the simulator did not start";
        // For the cable, the simulator's directory replaces the one Run put in the environment.
        // device_ is the name that a refused second program is expected to print.
        if (row_.link == Link::Hid) {
            env_["KYVA_HID_DIR"] = sim_.Where();
            interface_ = "HID";
            device_ = "USB cable " + sim_.Where() + "/hidraw0";
        } else {
            interface_ = program_.serialPort(sim_.Where());
            // A word such as COM5 is itself the name shown; otherwise the program is expected to
            // show the pseudo-terminal's path.
            device_ = interface_.rfind("COM", 0) == 0 ? interface_ : sim_.Where();
        }
    }

    // Called from the reading of the program's output.
    void Act(ChildProcess &program) {
        // The time is taken before the action, so the bounds in CheckAction also cover what the
        // action itself takes, such as stopping the simulator.
        acted_ = true;
        actedAt_ = Clock::now();
        switch (row_.action) {
        case Action::Interrupt:
            program.Signal(SIGINT);
            break;
        case Action::Terminate:
            program.Signal(SIGTERM);
            break;
        case Action::HangUp:
            program.Signal(SIGHUP);
            break;
        case Action::UnplugDevice:
            // Run calls Stop again after its checks, so Stop has to bear a second call.
            sim_.Stop();
            break;
        case Action::SecondProgram:
            // Uses the same command line and environment, and therefore asks for the interface
            // that the first program is using. The result is kept for CheckAction.
            second_ = RunProgram(command_, Options(), kRunMs);
            break;
        case Action::RewriteImage:
            // The new bytes differ from image_, so a row that expects Whole passes only if the
            // program sent the bytes from before the change.
            RewriteInPlace(std::string(image_.size(), 'X'));
            break;
        case Action::TruncateImage:
            RewriteInPlace(image_.substr(0, 10));
            break;
        case Action::KillAndRerun:
            // Only the kill happens here; the second run starts in CheckAction, once the killed
            // program has ended.
            program.Signal(SIGKILL);
            break;
        case Action::CloseOutput:
        case Action::None:
            break;
        }
    }

    // The same file (as `cp` over it does), not a new one in its place.
    void RewriteInPlace(const std::string &bytes) {
        // Mode "r+b" opens the existing file without emptying it, so a program that has it open
        // sees the change; "wb" would cut it to nothing first. ftruncate then drops what lies
        // beyond the new bytes: ten bytes written over 1001 leave a file of ten.
        FILE *file = fopen(dir_.File("image.bin").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        EXPECT_EQ(ftruncate(fileno(file), off_t(bytes.size())), 0);
        fclose(file);
    }

    void CheckAction(Clock::time_point ended) {
        if (row_.action == Action::None)
            return;
        // This action works through the shell pipe and never sets acted_, so it must be dealt with
        // before the assertion below.
        if (row_.action == Action::CloseOutput) {
            // Nobody read the output to its end; the run itself did end.
            EXPECT_EQ(FirstMissingInOrder(ReadFile(dir_.File("trace.txt")), {"WndExit: ret=-1"}),
                      "")
                << "the run did not reach its end";
            return;
        }
        ASSERT_TRUE(acted_) << "the run never reached its third chunk";
        switch (row_.action) {
        case Action::UnplugDevice:
            EXPECT_LT(ended - actedAt_, kUnplugBound) << "no prompt end after the unplug";
            break;
        case Action::KillAndRerun: {
            // The answer the killed run left waits on the line, or comes
            // while the next run starts: that run must not take it.
            const Clock::time_point started = Clock::now();
            const ProgramRun next = RunProgram(command_, Options(), kRunMs);
            printf("[ figures  ] %s: the next run: exit %d, %lld ms to the end\n", row_.name,
                   next.exitStatus, Ms(Clock::now() - started));
            EXPECT_EQ(next.exitStatus, 0) << Tail(next.output);
            break;
        }
        case Action::RewriteImage:
        case Action::TruncateImage:
            break;
        case Action::SecondProgram:
            // The refusal needs all three: the exit status 2, the general error text and the line
            // that names the interface.
            EXPECT_EQ(second_.exitStatus, 2) << Tail(second_.output);
            EXPECT_NE(second_.output.find("Could not open device interface - error!"),
                      std::string::npos);
            EXPECT_NE(second_.output.find(device_ + ": in use by another program"),
                      std::string::npos)
                << Tail(second_.output);
            break;
        case Action::Interrupt:
        case Action::Terminate:
        case Action::HangUp:
            EXPECT_LT(ended - actedAt_, kSignalBound) << "no prompt end after the signal";
            // A FIFO row is left out as well, since the next run would open the same FIFO with
            // nobody writing to it.
            if (DeviceKeepsAnswering(row_) && row_.image == Image::Small) {
                // The port was released: the next run opens it and completes
                // (the built-in image would take minutes).
                const ProgramRun next = RunProgram(command_, Options(), kRunMs);
                EXPECT_EQ(next.exitStatus, 0) << Tail(next.output);
            }
            break;
        case Action::CloseOutput:
        case Action::None:
            break;
        }
    }

    void CheckReceived() {
        const std::string received = ReadFile(dir_.File("received.bin"));
        switch (row_.received) {
        case Received::Whole:
            EXPECT_EQ(received.size(), image_.size());
            // Compared as a plain truth value, so a failure prints the sentence and not two
            // strings of binary data; the sizes are reported by the check before it.
            EXPECT_TRUE(received == image_) << "the device received other bytes";
            break;
        case Received::Prefix:
            // (After an abort the next run sent the image again.)
            if (row_.action == Action::Interrupt || row_.action == Action::Terminate ||
                row_.action == Action::HangUp)
                break;
            // An empty file passes as a prefix of length zero. If 400 bytes arrived, they must
            // equal the first 400 of the image.
            EXPECT_LE(received.size(), image_.size());
            EXPECT_TRUE(image_.compare(0, received.size(), received) == 0)
                << "the device received bytes that are not the image's start";
            break;
        case Received::Nothing:
            // Also holds when there was no simulator, because ReadFile gives an empty string for a
            // file that does not exist.
            EXPECT_EQ(received, "");
            break;
        case Received::Any:
            break;
        }
    }

    const UpdateRow &row_;
    const ProgramUnderTest &program_;
    // Declared before sim_, so it is destroyed after it: the simulator is stopped before its
    // directory is removed.
    TempDir dir_;
    SimulatorProcess sim_;
    std::string image_;
    std::map<std::string, std::string> env_;
    std::string interface_;
    std::string device_; // how the program names the simulator's interface
    std::vector<std::string> command_;
    ProgramRun run_;
    ProgramRun second_;
    std::atomic<bool> acted_{false};
    // Has a meaning only once acted_ is true.
    Clock::time_point actedAt_;
};

} // namespace

ProgramUnderTest NativeProgram() {
    ProgramUnderTest program;
    program.command = {KYVAPROG_PATH};
    program.builtInImage = KYVA_EMBEDDED_IMAGE;
    // On the same machine both sides use the same paths, so these two functions return their
    // argument unchanged.
    program.serialPort = [](const std::string &pty) { return pty; };
    program.hostPath = [](const std::string &path) { return path; };
    return program;
}

void RunUpdateRow(const UpdateRow &row, const ProgramUnderTest &program) {
    // The temporary object ends with this statement, and with it the simulator and the directory,
    // also when an assertion has cut Run short.
    UpdateRun(row, program).Run();
}

std::string WithoutTime(const std::string &output) {
    // The pattern includes the comma before the key and needs a decimal point:
    // {"type":"x","t":1.25} becomes {"type":"x"}, while a whole number such as "t":3 would stay.
    static const std::regex kTime(",\"t\":[0-9]+\\.[0-9]+");
    return std::regex_replace(output, kTime, "");
}

std::string FirstMissingInOrder(const std::string &output, const std::vector<std::string> &texts) {
    // Each search starts behind the previous match, so a text listed twice must appear twice. In
    // "a b a" the list a, b, a is found in full, while b, a, b returns the second b.
    size_t from = 0;
    for (const std::string &text : texts) {
        const size_t at = output.find(text, from);
        if (at == std::string::npos)
            return text;
        from = at + text.size();
    }
    return "";
}
