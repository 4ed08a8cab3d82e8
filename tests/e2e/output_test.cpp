// Where kyvaprog's output goes and what it costs the update: a failure
// reaches stderr in every mode (once on a terminal that is both streams),
// a reader that stops reading holds no transfer up (nor a station's slot),
// and output that cannot be written at all lets the update end and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"

extern char **environ;

namespace {

constexpr int kRunMs = 30000;

size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

std::string Image(size_t size) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; i++)
        image[i] = char(i * 13 + 5);
    return image;
}

// kyvaprog through bash, which sends its streams where `redirect` says.
ProgramRun RunRedirected(const std::string &redirect, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"/bin/bash", "-c", "exec \"$0\" \"$@\" " + redirect,
                                     KYVAPROG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.errors = ChildOptions::Merged;
    return RunProgram(argv, options, kRunMs);
}

// A run of kyvaprog whose stdout is a small pipe that the test reads only
// when it chooses, against a simulator that writes out what it received
// (in a watched directory) once the device confirms the unlock.
struct PausedReader {
    TempDir dir;
    std::string image;
    int watch = -1;
    int pipeFds[2] = {-1, -1};
    SimulatorProcess sim;
    pid_t pid = -1;

    ~PausedReader() {
        for (int fd : {watch, pipeFds[0], pipeFds[1]}) {
            if (fd >= 0)
                close(fd);
        }
        sim.Stop();
    }
    void SetUp(size_t imageSize) {
        ASSERT_FALSE(dir.Path().empty());
        image = Image(imageSize);
        WriteFile(dir.File("image.bin"), image);
        watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.Path().c_str(), IN_CLOSE_WRITE), 0);
        ASSERT_TRUE(sim.Start({"--image-out", dir.File("received.bin")}));
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        ASSERT_GT(fcntl(pipeFds[1], F_SETPIPE_SZ, 4096), 0);
    }
    // kyvaprog with these options, the image and the simulator.
    void Spawn(const std::vector<std::string> &options) {
        std::vector<std::string> args = {KYVAPROG_PATH};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-i", dir.File("image.bin"), sim.Where()});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, KYVAPROG_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        pipeFds[1] = -1;
    }
    // Whether the device has received the whole image; false after the
    // test's time.
    bool AwaitReceived() {
        pollfd event = {watch, POLLIN, 0};
        while (poll(&event, 1, kRunMs) == 1) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto *change = reinterpret_cast<const inotify_event *>(buffer + at);
                if (change->len > 0 && std::string(change->name) == "received.bin")
                    return true;
                at += ssize_t(sizeof(inotify_event) + change->len);
            }
        }
        return false;
    }
    // All that is left to read, to the end.
    std::string ReadToEnd() {
        std::string output;
        char bytes[65536];
        for (ssize_t got; (got = read(pipeFds[0], bytes, sizeof bytes)) > 0;)
            output.append(bytes, size_t(got));
        return output;
    }
};

// The failure's own text and its hint on stderr, named by the interface,
// whatever stdout gets: a log, every change, the outcome alone, JSON,
// a whole bench.
TEST(Output, AFailureReachesStderrInEveryMode) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--refuse", "1:3"}));
    WriteFile(dir.File("image.bin"), Image(1001));
    const std::string missing = dir.File("ttyUSB97");
    const std::string refusing = sim.Where();
    const std::vector<std::string> openFailure = {
        "kyvaprog: " + missing + ": Could not open device interface - error!\n",
        "kyvaprog: " + missing + ": no such device\n"};
    const std::vector<std::string> transferFailure = {
        "kyvaprog: " + refusing + ": Retransmission was aborted - error!\n",
        "kyvaprog: " + refusing + ": Check the cable and the device's power"};
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::vector<std::string> stderrLines;
    } cases[] = {
        {{missing}, 2, openFailure},
        {{"--verbose", missing}, 2, openFailure},
        {{"--quiet", missing}, 2, openFailure},
        {{"--json", missing}, 2, openFailure},
        {{"--json", "-i", dir.File("image.bin"), refusing}, 3, transferFailure},
        {{"--parallel", "-i", dir.File("image.bin"), refusing, missing},
         2,
         {transferFailure[0], transferFailure[1], openFailure[0], openFailure[1]}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunRedirected("2>" + dir.File("stderr") + " >/dev/null", args);
        const std::string errors = ReadFile(dir.File("stderr"));
        EXPECT_EQ(run.exitStatus, c.exitStatus) << errors;
        for (const std::string &line : c.stderrLines)
            EXPECT_EQ(Count(errors, line), 1u) << line << "\nin:\n" << errors;
        EXPECT_EQ(Count(errors, missing + ": " + missing), 0u) << errors;
    }
    sim.Stop();
}

// Stdout and stderr one terminal: the failure shows once, in the block.
TEST(Output, OneTerminalShowsTheFailureOnce) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string missing = dir.File("ttyUSB97");
    std::vector<std::string> argv = {
        "/bin/bash",   "-c",        "exec \"$0\" \"$@\" >" + terminal + " 2>&1",
        KYVAPROG_PATH, "--console", missing};
    ChildOptions options;
    options.env["TERM"] = "xterm";
    ChildProcess program;
    ASSERT_TRUE(program.Start(argv, options));
    // Read the terminal until the program has gone and the terminal holds
    // nothing more.
    std::string screen;
    int exitStatus = -1;
    for (;;) {
        pollfd in = {master, POLLIN, 0};
        if (poll(&in, 1, exitStatus < 0 ? 100 : 0) > 0 && (in.revents & POLLIN)) {
            char bytes[4096];
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got > 0) {
                screen.append(bytes, size_t(got));
                continue;
            }
        }
        if (exitStatus >= 0)
            break;
        exitStatus = program.WaitExit(0);
    }
    close(master);
    EXPECT_EQ(exitStatus, 2) << screen;
    // The block shows the failure (redrawn in place); no stderr line repeats it.
    EXPECT_GE(Count(screen, missing + ": no such device"), 1u) << screen;
    EXPECT_EQ(Count(screen, "kyvaprog: "), 0u) << screen;
    EXPECT_EQ(Count(screen, "Update failed: the interface could not be opened."), 1u) << screen;
}

// A JSON reader that stops reading: the update goes on to its end (the
// device confirms the unlock, and so writes out what it received) while
// nothing is read, and the reader then gets every record that matters.
TEST(Output, AReaderThatStopsHoldsNoTransferUp) {
    PausedReader paused;
    ASSERT_NO_FATAL_FAILURE(paused.SetUp(40000)); // 200 chunks: far more JSON than the pipe holds
    ASSERT_NO_FATAL_FAILURE(paused.Spawn({"--json"}));

    // The device has the whole image while the reader still reads nothing.
    EXPECT_TRUE(paused.AwaitReceived())
        << "the update did not reach its end while the reader paused";
    int status = 0;
    // The records not yet read keep it from ending.
    EXPECT_EQ(waitpid(paused.pid, &status, WNOHANG), 0) << "the output never filled the pipe";

    const std::string output = paused.ReadToEnd();
    ASSERT_EQ(waitpid(paused.pid, &status, 0), paused.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.substr(0, 2000);
    EXPECT_EQ(ReadFile(paused.dir.File("received.bin")), paused.image);
    // Status records are never dropped: one per chunk. Progress records
    // may be merged.
    EXPECT_EQ(Count(output, "\"lines\":[\"Status: Sending "), 200u);
    EXPECT_EQ(Count(output, "\"outcome\":\"complete\""), 1u);
    EXPECT_GE(Count(output, "\"type\":\"progress\""), 1u);
    ExpectValidRecords(output);
}

// A station whose reader has stopped before its first record, the pipe
// already full: the device that appears is updated all the same, and once
// read again the output holds its outcome and the station's end.
TEST(Output, AStationsReaderThatStopsHoldsNoSlotUp) {
    PausedReader paused;
    ASSERT_NO_FATAL_FAILURE(paused.SetUp(4001));
    // Filled to the brim: the station's first write would wait.
    const int writeEnd = paused.pipeFds[1];
    const int flags = fcntl(writeEnd, F_GETFL);
    ASSERT_EQ(fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK), 0);
    const std::string filler(4096, '\n');
    size_t filled = 0;
    for (ssize_t put; (put = write(writeEnd, filler.data(), filler.size())) > 0;)
        filled += size_t(put);
    ASSERT_EQ(fcntl(writeEnd, F_SETFL, flags), 0);
    ASSERT_GT(filled, 0u);
    ASSERT_NO_FATAL_FAILURE(paused.Spawn({"--station", "--json"}));

    EXPECT_TRUE(paused.AwaitReceived())
        << "the slot's update did not reach its end while the reader paused";
    kill(paused.pid, SIGINT);
    const std::string output = paused.ReadToEnd();
    int status = 0;
    ASSERT_EQ(waitpid(paused.pid, &status, 0), paused.pid);
    ASSERT_GE(output.size(), filled);
    const std::string records = output.substr(filled);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << records;
    EXPECT_EQ(ReadFile(paused.dir.File("received.bin")), paused.image);
    EXPECT_EQ(Count(records, "\"outcome\":\"complete\""), 1u) << records;
    EXPECT_EQ(Count(records, "\"type\":\"summary\""), 1u) << records;
}

// Output that can no longer be written: the update still runs to its end,
// and one line on stderr says the output was lost.
TEST(Output, LostOutputLetsTheUpdateEnd) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string image = Image(4001);
    WriteFile(dir.File("image.bin"), image);
    const struct {
        const char *redirect;
        std::vector<std::string> options;
        const char *line;
    } cases[] = {
        {">/dev/full", {}, "kyvaprog: output was lost: No space left on device\n"},
        {">/dev/full", {"--json"}, "kyvaprog: output was lost: No space left on device\n"},
        {">&-", {"--json"}, "kyvaprog: output was lost: standard output is closed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.redirect) + (c.options.empty() ? "" : " --json"));
        SimulatorProcess sim;
        ASSERT_TRUE(sim.Start({"--image-out", dir.File("received.bin")}));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--console", "-i", dir.File("image.bin"), sim.Where()});
        const ProgramRun run = RunRedirected(c.redirect, args);
        sim.Stop();
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(run.output, c.line);
        EXPECT_EQ(ReadFile(dir.File("received.bin")), image);
    }
}

} // namespace
