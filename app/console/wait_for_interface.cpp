#include "app/console/wait_for_interface.h"

#include <chrono>
#include <thread>

#include "app/console/terminal.h"
#include "app/text/text_output.h"

namespace {

enum { POLL_MS = 200 };

std::string Countdown(const std::string &name, int seconds, int64_t elapsedMs) {
    if (seconds == 0)
        return "Waiting for " + name + " to appear (Ctrl-C to stop)...";
    // Rounded up, so 0 does not show while time remains: of 10 s, 200 ms in gives (10000 - 200 +
    // 999) / 1000 = 10, and 9800 ms in gives 1.
    const int64_t left = (int64_t(seconds) * 1000 - elapsedMs + 999) / 1000;
    return "Waiting for " + name + " to appear: " + std::to_string(left) + " s left...";
}

} // namespace

bool WaitForInterface(const std::string &name, int seconds, JsonRecords *json, FILE *out,
                      const std::function<bool()> &present) {
    if (present())
        return true;
    const bool redraw = !json && CanRedraw(fileno(out));
    const auto start = std::chrono::steady_clock::now();
    std::string shown;
    bool found = false;
    for (;;) {
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        if (seconds > 0 && elapsed >= int64_t(seconds) * 1000)
            break;
        const std::string line = Countdown(TerminalSafe(name), seconds, elapsed);
        if (line != shown && (redraw || shown.empty())) {
            if (json)
                fputs(json->Record("wait", name, JsonCount("seconds", seconds)).c_str(), out);
            else
                fprintf(out, redraw ? "\r%s\033[K" : "%s\n", line.c_str());
            fflush(out);
            shown = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        if (present()) {
            found = true;
            break;
        }
    }
    if (redraw) {
        fputs("\r\033[K", out);
        fflush(out);
    }
    return found;
}
