/*
 * Forks an Xvfb child, reads the display number it reports through a pipe and publishes it in
 * DISPLAY; the destructor ends and reaps that child.
 */
#include "tests/gui/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool XvfbDisplay::Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_ = fork();
    if (pid_ == 0) {
        // -displayfd: Xvfb takes a free display number and writes it to the
        // pipe once it is ready for clients.
        dup2(fds[1], 3);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent gives up its own write end so that read returns end of file as soon as the child
    // exits without a number, instead of poll waiting out its ten seconds.
    close(fds[1]);
    std::string number;
    pollfd pfd = {fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&pfd, 1, 10000) == 1) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
        return false;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    return true;
}
