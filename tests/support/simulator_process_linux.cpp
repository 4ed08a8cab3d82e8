/*
 * Starts the simulator, reads from its first line where it serves, then leaves its output to a
 * thread until Stop.
 */
#include "tests/support/simulator_process.h"

#include <signal.h>

namespace {
// A start of the simulator takes milliseconds; this only bounds a hang.
constexpr int kStartMs = 10000;
} // namespace

SimulatorProcess::~SimulatorProcess() {
    Stop();
}

bool SimulatorProcess::Start(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {KYVASIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child_.Start(argv))
        return false;
    running_ = true;
    std::string line;
    const size_t space = child_.ReadLine(&line, kStartMs) ? line.find(' ') : std::string::npos;
    if (space == std::string::npos)
        return false;
    where_ = line.substr(space + 1);
    // Without a reader the pipe could fill up and block the simulator in a write.
    drain_ = std::thread([this] {
        std::string ignored;
        while (!child_.ReadAll(&ignored, 1000)) // until it closes its output
            ignored.clear();
    });
    return true;
}

int SimulatorProcess::Stop() {
    if (!running_)
        return -1;
    running_ = false;
    child_.Signal(SIGTERM);
    const int status = child_.WaitExit(-1);
    // Joined only after the simulator has ended: the thread leaves its loop when the output
    // closes.
    if (drain_.joinable())
        drain_.join();
    return status;
}
