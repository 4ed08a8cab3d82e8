/*
 * Starts a helper by fork and exec, with its standard output on a pipe whose read end stays in the
 * object. ReadLine takes bytes from that pipe and keeps what follows a line feed for the next
 * call. WaitExit sleeps in poll on a pidfd until the program ends; reaping it then clears the pid,
 * so later calls and the destructor signal no process that has since been given the same number.
 */
#include "tests/gui/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

bool ChildProcess::Start(const std::vector<std::string> &argv, Errors errors) {
    int fds[2];
    // O_CLOEXEC closes both pipe ends at exec; the copies that dup2 puts on 1 and 2 lack the flag
    // and stay open.
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        if (errors == Errors::Discard)
            dup2(open("/dev/null", O_WRONLY), 2);
        else if (errors == Errors::WithOutput)
            dup2(fds[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent drops its write end, or read would never report the end of the output after the
    // child has gone.
    close(fds[1]);
    output_ = fds[0];
    if (pid_ < 0)
        return false;
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return true;
}

bool ChildProcess::ReadLine(std::string *line, int timeout_ms) {
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
        pollfd pfd = {output_, POLLIN, 0};
        char buffer[256];
        ssize_t n;
        if (poll(&pfd, 1, timeout_ms) != 1 || (n = read(output_, buffer, sizeof buffer)) <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
    *line = pending_.substr(0, end);
    // With "12\nab" pending, end is 2: the line is "12" and "ab" stays.
    pending_.erase(0, end + 1);
    return true;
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
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

bool StartXvfb(ChildProcess *xvfb) {
    std::string number;
    // -displayfd 1: Xvfb writes the display number it took once it is
    // ready for clients.
    if (!xvfb->Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                     ChildProcess::Errors::Discard) ||
        !xvfb->ReadLine(&number, 10000) || number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
