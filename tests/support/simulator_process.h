// The kyvasim program, run for a whole-program test: started with the
// test's faults, it says where it serves, and it is stopped (and what it
// received written out) with Stop or the object.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

class SimulatorProcess {
  public:
    SimulatorProcess() = default;
    ~SimulatorProcess(); // stops it
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Starts kyvasim with these arguments and waits for the line that says
    // where it serves ("serial PATH" or "hid DIR"). False when it did not
    // come up.
    bool Start(const std::vector<std::string> &args);
    // The PATH or DIR of that line.
    const std::string &Where() const { return where_; }
    // SIGTERM and wait; the exit status (or -1).
    int Stop();

  private:
    ChildProcess child_;
    std::thread drain_; // takes what it prints after the first line
    std::string where_;
    bool running_ = false;
};
