/*
 * Forks and executes a program with its standard output on a pipe, and reads that pipe against a
 * deadline. Start sets the process id, the pidfd and the pipe end that the later calls use.
 * ReadLine and ReadAll share pending_, so a test can take a few lines first and then the rest
 * whole. WaitExit reaps the program and clears pid_, after which Signal and the destructor send
 * nothing. RunProgram chains these steps under one time limit.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative timeout as no limit at all.
    return left.count() > 0 ? int(left.count()) : 0;
}

// This process's environment with the options' changes, made before the
// fork: setenv allocates, and an allocator lock that another thread held
// at the fork would never be let go in the child.
std::vector<std::string> ChildEnvironment(const ChildOptions &options) {
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // A name that options.env sets is dropped here too, so the entry appended below is its
        // only one: with A=1 inherited and A=2 in env, just A=2 is passed on.
        if (std::find(options.unset.begin(), options.unset.end(), name) == options.unset.end() &&
            options.env.find(name) == options.env.end())
            env.push_back(text);
    }
    for (const auto &entry : options.env)
        env.push_back(entry.first + "=" + entry.second);
    return env;
}

// In the child, between fork and exec: only async-signal-safe calls.
void BecomeProgram(const std::vector<char *> &args, const std::vector<char *> &envp,
                   const ChildOptions &options, int out) {
    if (!options.input.empty()) {
        const int in = open(options.input.c_str(), O_RDONLY);
        if (in < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
    }
    // The copy made by dup2 stays open across the exec, while the pipe's own descriptors are
    // close-on-exec.
    dup2(out, STDOUT_FILENO);
    if (options.errors == ChildOptions::Merged)
        dup2(out, STDERR_FILENO);
    if (options.errors == ChildOptions::Quiet) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
    }
    // The test runner may block signals; the programs expect defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int uid = options.uid;
    // Groups first, user last: once the user id is given up, the process may no longer be allowed
    // to change its groups.
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                     setresuid(uid, uid, uid) != 0))
        _exit(126);
    // Returns only on failure. Start has already reported success by then, so a program that
    // cannot be executed shows up as exit status 127 from WaitExit.
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

} // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0)
        close(pidfd_);
    if (output_ >= 0)
        close(output_);
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const ChildOptions &options) {
    int fds[2];
    // A second start is refused until WaitExit has reaped the first program.
    if (argv.empty() || pid_ > 0 || pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> args;
    // These pointers lead into argv, and those in envp into env, so both must stay unchanged until
    // the fork.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0)
        BecomeProgram(args, envp, options, fds[1]);
    // While this process held a write end, reading would never reach the end of the output.
    close(fds[1]);
    output_ = fds[0];
    if (pid_ < 0)
        return false;
    // A pidfd becomes readable when the process ends, which lets WaitExit wait with a timeout.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return true;
}

bool ChildProcess::ReadLine(std::string *line, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t end;
    // One read may bring part of a line or several. After "a\nbc" the call returns "a" and leaves
    // "bc" in pending_ for the next call.
    while ((end = pending_.find('\n')) == std::string::npos) {
        pollfd pfd = {output_, POLLIN, 0};
        char buffer[256];
        ssize_t n;
        if (poll(&pfd, 1, MsLeft(deadline)) != 1 || (n = read(output_, buffer, sizeof buffer)) <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
    *line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
}

bool ChildProcess::ReadAll(std::string *output, int timeout_ms,
                           const std::function<void(const std::string &)> &seen) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    output->append(pending_);
    pending_.clear();
    for (;;) {
        pollfd pfd = {output_, POLLIN, 0};
        const int ready = poll(&pfd, 1, MsLeft(deadline));
        if (ready == 0)
            return false;
        // An interrupted poll is repeated; the time left is worked out anew, so the deadline stays
        // put.
        if (ready < 0)
            continue;
        char buffer[65536];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return true; // it closed its output
        output->append(buffer, size_t(got));
        if (seen)
            seen(*output);
    }
}

int ChildProcess::WaitExit(int timeout_ms) {
    if (pid_ <= 0)
        return -1;
    pollfd pfd = {pidfd_, POLLIN, 0};
    if (pidfd_ >= 0 && poll(&pfd, 1, timeout_ms) != 1)
        return -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_)
        return -1;
    // Once reaped, the id may be given to another process, so it must not be signalled again.
    // After a timeout above, pid_ stays set and the wait can be repeated.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

ProgramRun RunProgram(const std::vector<std::string> &argv, const ChildOptions &options,
                      int timeout_ms,
                      const std::function<void(ChildProcess &, const std::string &)> &seen) {
    ProgramRun run;
    ChildProcess program;
    if (!program.Start(argv, options))
        return run;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto tell = [&](const std::string &output) {
        if (seen)
            seen(program, output);
    };
    // On a timeout the output read so far is kept and exitStatus stays -1.
    if (!program.ReadAll(&run.output, timeout_ms, tell)) {
        program.Signal(SIGKILL);
        program.WaitExit(-1);
        return run;
    }
    // Reading and waiting share one limit: of 1000 ms, output that closes after 700 leaves 300 for
    // the exit.
    run.exitStatus = program.WaitExit(MsLeft(deadline));
    if (std::find(argv.begin(), argv.end(), "--json") != argv.end())
        ExpectValidRecords(run.output);
    return run;
}

void ExpectValidRecords(const std::string &output) {
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty()) << "no directory for the records";
    const std::string file = dir.File("records");
    WriteFile(file, output);
    ChildOptions options;
    options.errors = ChildOptions::Merged;
    // This command line has no --json, so the nested RunProgram does not check records again.
    const ProgramRun check =
        RunProgram({"python3", KYVA_RECORDS_CHECK, KYVA_RECORDS_SCHEMA, file}, options, 60000);
    EXPECT_EQ(check.exitStatus, 0) << "records that do not match " << KYVA_RECORDS_SCHEMA << ":\n"
                                   << check.output;
}

bool StartXvfb(ChildProcess *xvfb) {
    std::string number;
    ChildOptions quiet;
    quiet.errors = ChildOptions::Quiet;
    // -displayfd 1: Xvfb writes the display number it took once it is
    // ready for clients.
    if (!xvfb->Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                     quiet) ||
        !xvfb->ReadLine(&number, 10000) || number.empty())
        return false;
    // Changes this process's own environment, which programs started later inherit; a reported "7"
    // becomes ":7".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
