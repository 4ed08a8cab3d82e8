/*
 * Runs the simulator and the program under test as child processes and collects what they print
 * through pipes. Spawn starts both kinds of child. SimulatorProcess reads the first line to learn
 * where the simulator serves, then leaves a thread emptying the pipe until Stop. The RunKyvaprog
 * functions all go through RunActing and differ in the program, the user and what is done when a
 * given text appears.
 */
#include "tests/e2e/e2e_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// fork + exec with stdout (and stderr when `both`) into a new pipe.
// `uid`: the user (and group) the child runs as; -1 this process's.
pid_t Spawn(const std::string &program, const std::vector<std::string> &args,
            const std::map<std::string, std::string> &env, bool both, int *readFd, int uid = -1) {
    int fds[2];
    // Close-on-exec keeps the pipe out of other children: one that inherited the write end would
    // hold off the end of file the readers wait for. The dup2 copies in the child do not carry the
    // flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The strings are complete before pointers to them are taken, since a growing vector would
    // move them.
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argvText)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (both)
            dup2(fds[1], STDERR_FILENO);
        for (const auto &entry : env)
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        // The test runner may block signals; the programs expect defaults.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Groups go first and the user last, because a process that has given up root may no
        // longer change its groups. On failure the child exits with 126 and does not run the
        // program as the wrong user.
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                         setresuid(uid, uid, uid) != 0))
            _exit(126);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test runner.
        _exit(127);
    }
    // While the parent held its own write end, its reads would never see the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *readFd = fds[0];
    return pid;
}

// A child ended by a signal has no exit status and counts as -1.
int ExitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

SimulatorProcess::~SimulatorProcess() {
    Stop();
}

bool SimulatorProcess::Start(const std::vector<std::string> &args) {
    pid_ = Spawn(KYVASIM_PATH, args, {}, false, &outFd_);
    if (pid_ < 0)
        return false;
    // The first line: "serial PATH" or "hid DIR".
    std::string line;
    char c;
    // Single bytes are read so that nothing after the newline is taken. "serial /tmp/x" leaves
    // "/tmp/x" in where_. When the line has no space Start fails, but pid_ stays set, so Stop
    // still ends and reaps the child.
    while (read(outFd_, &c, 1) == 1 && c != '\n')
        line += c;
    const size_t space = line.find(' ');
    if (space == std::string::npos)
        return false;
    where_ = line.substr(space + 1);
    const int fd = outFd_;
    // Without a reader the pipe would fill up and block the simulator in a write. The thread has
    // its own copy of the descriptor number because Stop changes outFd_.
    drain_ = std::thread([fd] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    return true;
}

// The order matters: the simulator's end closes the pipe and so ends the drain thread, and the
// descriptor is closed only after the join, when nobody reads from it. A second call finds nothing
// to do and returns -1.
int SimulatorProcess::Stop() {
    int status = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int raw = 0;
        if (waitpid(pid_, &raw, 0) == pid_)
            status = ExitStatusOf(raw);
        pid_ = -1;
    }
    if (drain_.joinable())
        drain_.join();
    if (outFd_ >= 0)
        close(outFd_);
    outFd_ = -1;
    return status;
}

namespace {

// Runs the program; `onText(pid)` once as soon as its output holds `text`.
ProgramRun RunActing(const std::string &program, int uid, const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env, const std::string &text,
                     const std::function<void(pid_t)> &onText, int timeout_ms) {
    ProgramRun run;
    int fd = -1;
    const pid_t pid = Spawn(program, args, env, true, &fd, uid);
    if (pid < 0)
        return run;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool acted = false;
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, int(left.count())) < 0)
            continue;
        char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break; // the program closed its output: it has ended
        run.output.append(buffer, size_t(got));
        // The whole output is searched, not just the new piece, so a text split over two reads is
        // still found. An empty text would match at once and is ruled out first.
        if (!text.empty() && !acted && run.output.find(text) != std::string::npos) {
            onText(pid);
            acted = true;
        }
    }
    close(fd);
    int raw = 0;
    waitpid(pid, &raw, 0);
    // A child that exited just before the kill still has a status of its own, so the flag decides.
    run.exitStatus = timedOut ? -1 : ExitStatusOf(raw);
    return run;
}

} // namespace

ProgramRun RunKyvaprog(const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env,
                       const std::string &interruptOn, int timeout_ms) {
    return RunKyvaprogAs(KYVAPROG_PATH, -1, args, env, interruptOn, timeout_ms);
}

ProgramRun RunKyvaprogAs(const std::string &program, int uid, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &env,
                         const std::string &interruptOn, int timeout_ms) {
    // The signal goes to this one process, not to its group.
    return RunActing(
        program, uid, args, env, interruptOn, [](pid_t pid) { kill(pid, SIGINT); }, timeout_ms);
}

ProgramRun RunKyvaprogWhen(const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env, const std::string &text,
                           const std::function<void()> &action, int timeout_ms) {
    return RunActing(
        KYVAPROG_PATH, -1, args, env, text, [&action](pid_t) { action(); }, timeout_ms);
}

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kyva-e2e-XXXXXX";
    // mkdtemp replaces the X's in place. If it fails, path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(&pattern[0]))
        path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty())
        std::filesystem::remove_all(path_);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string FirstMissingInOrder(const std::string &output, const std::vector<std::string> &texts) {
    size_t from = 0;
    for (const std::string &text : texts) {
        const size_t at = output.find(text, from);
        if (at == std::string::npos)
            return text;
        // The search goes on behind the match, so matches cannot overlap: in "ab", the texts "b",
        // "a" give "a" as missing, and "b", "b" give the second "b".
        from = at + text.size();
    }
    return "";
}
