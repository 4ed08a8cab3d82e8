// A program run by a test: started with its own arguments, environment and
// user, its standard output read line by line or whole, its end awaited
// without polling, and ended with the object.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ChildOptions {
    std::map<std::string, std::string> env; // set on top of this process's
    std::vector<std::string> unset;         // names taken out of it
    int uid = -1;                           // run as this user and group; -1: this process's
    enum Errors { Inherited, Merged, Quiet } errors = Inherited; // standard error
    // A file (a FIFO the test writes to) as its standard input; empty: this
    // process's.
    std::string input;
};

class ChildProcess {
  public:
    ChildProcess() = default;
    // Ends the program (SIGTERM) when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Runs argv[0] (searched on PATH). False when it could not be started.
    bool Start(const std::vector<std::string> &argv, const ChildOptions &options = {});
    // The next line of its output, without the line feed; false at the end
    // of the output or after timeout_ms.
    bool ReadLine(std::string *line, int timeout_ms);
    // Appends what it writes to *output until it closes its output or
    // timeout_ms has passed (false then). `seen` is called after each piece.
    bool ReadAll(std::string *output, int timeout_ms,
                 const std::function<void(const std::string &)> &seen = nullptr);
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

struct ProgramRun {
    int exitStatus = -1; // -1: did not exit by itself in time (then killed)
    std::string output;  // standard output and error, interleaved
};

// Runs a program to its end, or kills it after timeout_ms. `seen` is called
// with the program and all its output so far, each time more arrives.
ProgramRun
RunProgram(const std::vector<std::string> &argv, const ChildOptions &options, int timeout_ms,
           const std::function<void(ChildProcess &, const std::string &)> &seen = nullptr);

// Every JSON line of a run's output matches the records' schema (a test
// failure says which do not). RunProgram calls it for a run with --json.
void ExpectValidRecords(const std::string &output);

// A private X server: Xvfb on a display number it picks itself (so
// parallel test runs never collide). Sets DISPLAY; false when Xvfb did not
// come up.
bool StartXvfb(ChildProcess *xvfb);
