// A helper program run by a test: its standard output is read line by line,
// its end is awaited without polling, and it is ended with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
  public:
    ChildProcess() = default;
    // Ends the program (SIGTERM) when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Where the program's standard error goes.
    enum class Errors { Inherit, Discard, WithOutput };
    // Runs argv[0] (searched on PATH). False when it could not be started.
    bool Start(const std::vector<std::string> &argv, Errors errors = Errors::Inherit);
    // The next line of its output, without the line feed; false at the end
    // of the output or after timeout_ms.
    bool ReadLine(std::string *line, int timeout_ms);
    // Waits up to timeout_ms for the program to end; its exit status, or -1
    // when it did not end (or ended by a signal).
    int WaitExit(int timeout_ms);
    // Sends it a signal while it runs.
    void Signal(int signal);

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int output_ = -1;
    std::string pending_;
};

// A private X server: Xvfb on a display number it picks itself (so
// parallel test runs never collide). Sets DISPLAY; false when Xvfb is
// missing or did not come up.
bool StartXvfb(ChildProcess *xvfb);
