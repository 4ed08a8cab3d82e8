// Whole runs of the kyvaprog program against the device simulator: start
// kyvasim, learn where it serves, run kyvaprog with arguments and
// environment, collect its output and exit status. Meant for tables of
// runs; see e2e_test.cpp.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct ProgramRun {
    int exitStatus = -1; // -1: did not exit by itself in time (then killed)
    std::string output;  // stdout and stderr, interleaved
};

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
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::thread drain_; // takes what it prints after the first line
    std::string where_;
};

// Runs kyvaprog with args and extra environment, until it exits or
// timeout_ms has passed (then it is killed). When `interruptOn` is not
// empty, the program gets one SIGINT as soon as its output holds that text.
ProgramRun RunKyvaprog(const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env = {},
                       const std::string &interruptOn = "", int timeout_ms = 120000);

// The same for the program at `program` (kyvaprog under another name or
// folder), run as the user and group `uid` unless that is -1.
ProgramRun RunKyvaprogAs(const std::string &program, int uid, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &env = {},
                         const std::string &interruptOn = "", int timeout_ms = 120000);

// Runs kyvaprog and calls `action` (on this thread, once) as soon as its
// output holds `text`: a device that appears while the program waits.
ProgramRun RunKyvaprogWhen(const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env, const std::string &text,
                           const std::function<void()> &action, int timeout_ms = 120000);

// A fresh directory under TMPDIR (or /tmp), removed with what it holds by
// the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
// The first of texts that output does not hold after the ones before it;
// empty when it holds them all, in this order.
std::string FirstMissingInOrder(const std::string &output, const std::vector<std::string> &texts);
void WriteFile(const std::string &path, const std::string &bytes);
