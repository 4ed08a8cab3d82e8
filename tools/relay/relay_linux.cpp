// kyvarelay: joins two pseudo-terminals as the two ends of a serial line at
// a given baud rate, so that two programs talk as over a real cable. Prints
// the host end's path and then the device end's path, one line each; on exit
// prints one JSON line with the bytes carried each way and the turnarounds.
//
// SIGTERM or SIGINT end it; SIGUSR1 marks the start of a run, from which the
// time of the first host byte is counted. With --exit-when-closed it also ends
// once both ends have been closed and the wires are empty.
#include "tools/relay/wire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How often an end that its program has closed is probed for a reopen: a
// closed pty master reports POLLHUP at once, so it cannot stay in the poll set.
constexpr int64_t HUP_PROBE_NS = 20000000;

struct relay_end {
    int master;
    char path[128];
    bool closed; // the program on this end has closed it (POLLHUP)
};

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A pty pair in raw mode, so that bytes pass unchanged even before the
// program on the far end has set its own line settings. Settings made through
// the master apply to the slave. Result 1, or 0 with errno set.
int open_end(relay_end *end) {
    end->closed = false;
    end->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end->master < 0)
        return 0;
    termios tio;
    if (grantpt(end->master) != 0 || unlockpt(end->master) != 0 ||
        ptsname_r(end->master, end->path, sizeof end->path) != 0 ||
        tcgetattr(end->master, &tio) != 0)
        return 0;
    cfmakeraw(&tio);
    return tcsetattr(end->master, TCSANOW, &tio) == 0;
}

bool still_closed(const relay_end *end) {
    pollfd p{end->master, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Takes what the program on `from` has written onto the wire of direction dir.
void take_in(relay_line *line, int dir, relay_end *from, int64_t now) {
    uint8_t buf[4096];
    uint32_t room = relay_wire_room(&line->wire[dir]);
    size_t want = room < sizeof buf ? room : sizeof buf;
    if (want == 0)
        return;
    ssize_t n = read(from->master, buf, want);
    if (n > 0)
        relay_line_accept(line, dir, buf, static_cast<size_t>(n), now);
    else if (n < 0 && errno == EIO)
        from->closed = true;
}

// Hands the bytes that have crossed the wire of direction dir to the program
// on `to`. Result: true when bytes are due that `to` cannot take yet.
bool deliver(relay_line *line, int dir, const relay_end *to, int64_t now) {
    const uint8_t *data;
    size_t n;
    while ((n = relay_wire_due(&line->wire[dir], now, &data)) > 0) {
        ssize_t done = write(to->master, data, n);
        if (done < 0 && errno == EAGAIN)
            return true;
        // With no one on the far end the bytes are lost, as on a real line.
        relay_line_release(line, dir, done > 0 ? static_cast<size_t>(done) : n);
    }
    return false;
}

void print_counts(const relay_line *line, int64_t start) {
    std::printf(
        "{\"baud\":%u,\"host_to_device\":%llu,\"device_to_host\":%llu,\"turnarounds\":%llu,",
        line->wire[0].baud, static_cast<unsigned long long>(line->wire[0].carried),
        static_cast<unsigned long long>(line->wire[1].carried),
        static_cast<unsigned long long>(line->turnarounds));
    if (line->first_ns[0] >= 0)
        std::printf("\"first_host_byte_ms\":%.3f}\n", (line->first_ns[0] - start) / 1e6);
    else
        std::printf("\"first_host_byte_ms\":null}\n");
    std::fflush(stdout);
}

int usage(FILE *to, int code) {
    std::fprintf(to, "usage: kyvarelay [--baud RATE] [--exit-when-closed]\n"
                     "Joins two new pseudo-terminals as a serial line at RATE baud (default\n"
                     "115200, 10 bits per byte each way). Prints the host end's path, then the\n"
                     "device end's path. SIGUSR1 marks the start of a run; on SIGTERM or SIGINT\n"
                     "(or, with --exit-when-closed, once both ends are closed) prints the bytes\n"
                     "carried as one JSON line.\n");
    return code;
}

} // namespace

int main(int argc, char **argv) {
    unsigned long baud = 115200;
    bool exit_when_closed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            char *end;
            baud = std::strtoul(argv[++i], &end, 10);
            if (*end || baud == 0 || baud > 100000000)
                return usage(stderr, 2);
        } else if (std::strcmp(argv[i], "--exit-when-closed") == 0) {
            exit_when_closed = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            return usage(stdout, 0);
        } else {
            return usage(stderr, 2);
        }
    }

    // Wake-ups must land close to each byte's deadline, even at 921600 baud.
    prctl(PR_SET_TIMERSLACK, 1000UL);

    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGUSR1);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    int sigfd = signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

    auto line = std::make_unique<relay_line>();
    relay_line_init(line.get(), static_cast<uint32_t>(baud));
    relay_end ends[2]; // 0: host end, 1: device end; direction d runs from ends[d]
    for (relay_end &end : ends) {
        if (sigfd < 0 || !open_end(&end)) {
            std::fprintf(stderr, "kyvarelay: cannot create a pseudo-terminal: %s\n",
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n%s\n", ends[0].path, ends[1].path);
    std::fflush(stdout);

    int64_t start = now_ns();
    bool blocked[2] = {false, false}; // due bytes wait for the receiver to read
    for (;;) {
        int64_t now = now_ns();
        for (int dir = 0; dir < 2; ++dir)
            blocked[dir] = deliver(line.get(), dir, &ends[1 - dir], now);
        if (exit_when_closed && ends[0].closed && ends[1].closed &&
            relay_wire_next_due(&line->wire[0]) < 0 && relay_wire_next_due(&line->wire[1]) < 0)
            break;

        pollfd pfd[3];
        int64_t wait_ns = -1; // none: wait for bytes or a signal
        auto wait_at_most = [&wait_ns](int64_t ns) {
            if (wait_ns < 0 || ns < wait_ns)
                wait_ns = ns > 0 ? ns : 0;
        };
        for (int i = 0; i < 2; ++i) {
            short events = 0;
            if (!ends[i].closed && relay_wire_room(&line->wire[i]) > 0)
                events |= POLLIN;
            if (blocked[1 - i])
                events |= POLLOUT;
            pfd[i] = {ends[i].closed && !blocked[1 - i] ? -1 : ends[i].master, events, 0};
            if (ends[i].closed)
                wait_at_most(HUP_PROBE_NS);
            int64_t due = relay_wire_next_due(&line->wire[i]);
            if (due >= 0 && !blocked[i])
                wait_at_most(due - now);
        }
        pfd[2] = {sigfd, POLLIN, 0};
        timespec ts{static_cast<time_t>(wait_ns / 1000000000),
                    static_cast<long>(wait_ns % 1000000000)};
        if (ppoll(pfd, 3, wait_ns < 0 ? nullptr : &ts, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "kyvarelay: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        now = now_ns();

        signalfd_siginfo si;
        bool stop = false;
        while (read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            if (si.ssi_signo == SIGUSR1)
                start = now;
            else
                stop = true;
        }
        if (stop)
            break;

        for (int i = 0; i < 2; ++i) {
            if (ends[i].closed) {
                ends[i].closed = still_closed(&ends[i]);
                continue;
            }
            if (pfd[i].revents & POLLIN)
                take_in(line.get(), i, &ends[i], now);
            else if (pfd[i].revents & POLLHUP)
                ends[i].closed = true;
        }
    }
    print_counts(line.get(), start);
    return 0;
}
