/*
 * Polls a file until a text turns up in it, and finds a child process by scanning /proc for an
 * entry whose parent is this process and whose executable link matches.
 */
#include "tests/faults/process_watch.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/e2e_run.h"

bool WaitForFileText(const std::string &path, const std::string &text, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Written line by line by a program with no other signal to offer: look
    // again every few milliseconds.
    while (ReadFile(path).find(text) == std::string::npos) {
        // Tested only after a failed look, so even a timeout of 0 reads the file once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t ChildRunning(const std::string &program) {
    // The exe link holds a resolved absolute path, so a relative or symlinked name must be
    // resolved before comparing.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(program);
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold spaces.
        const std::string stat = ReadFile(entry.path() / "stat");
        // The last parenthesis, since comm may contain one itself: "12 (a) b) S 7" leaves " S 7".
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = -1;
        rest >> state >> parent;
        if (parent != getpid())
            continue;
        std::error_code linkError;
        // An exited, unreaped child has no readable link and is passed over without an exception.
        if (std::filesystem::read_symlink(entry.path() / "exe", linkError) == wanted)
            return pid_t(std::stol(name));
    }
    return -1;
}
