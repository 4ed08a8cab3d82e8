// kyvarelay: joins two pseudo-terminals as the two ends of a serial line at
// a given baud rate, so that two programs talk as over a real cable. Prints
// the host end's path and then the device end's path, one line each; on exit
// prints one JSON line with the bytes carried each way, the turnarounds, how
// long each end took on average to answer the other and how late the relay
// handed over the last byte of each burst.
//
// --fifo gathers bytes before handing them over, as a UART's receive FIFO
// does, so that at high rates neither the relay nor the programs wake for
// every byte; the last byte on the wire is still handed over on time.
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
        relay_line_release(line, dir, done > 0 ? static_cast<size_t>(done) : n, now);
    }
    return false;
}

// Mean of a total over a count, in milliseconds; -1 when nothing was counted.
double mean_ms(int64_t total_ns, uint64_t count) {
    return count ? static_cast<double>(total_ns) / static_cast<double>(count) / 1e6 : -1.0;
}

void print_counts(const relay_line *line, int64_t start) {
    std::printf(
        "{\"baud\":%u,\"host_to_device\":%llu,\"device_to_host\":%llu,\"turnarounds\":%llu,",
        line->wire[0].baud, static_cast<unsigned long long>(line->wire[0].carried),
        static_cast<unsigned long long>(line->wire[1].carried),
        static_cast<unsigned long long>(line->turnarounds));
    const relay_responses &host = line->responses[0];
    const relay_responses &device = line->responses[1];
    std::printf("\"host_responses\":%llu,\"host_response_ms\":%.4f,"
                "\"device_responses\":%llu,\"device_response_ms\":%.4f,\"late_ms\":%.4f,",
                static_cast<unsigned long long>(host.count), mean_ms(host.total_ns, host.count),
                static_cast<unsigned long long>(device.count),
                mean_ms(device.total_ns, device.count),
                mean_ms(line->lateness_total_ns, line->lateness_count));
    if (line->first_ns[0] >= 0)
        std::printf("\"first_host_byte_ms\":%.3f}\n", (line->first_ns[0] - start) / 1e6);
    else
        std::printf("\"first_host_byte_ms\":null}\n");
    std::fflush(stdout);
}

int usage(FILE *to, int code) {
    std::fprintf(to,
                 "usage: kyvarelay [--baud RATE] [--fifo BYTES] [--exit-when-closed]\n"
                 "Joins two new pseudo-terminals as a serial line at RATE baud (default\n"
                 "115200, 10 bits per byte each way). Bytes are handed over one by one, or\n"
                 "with --fifo as a UART's receive FIFO does: once BYTES have crossed, or at\n"
                 "once when the last byte on the wire has. Prints the host end's path, then the\n"
                 "device end's path. SIGUSR1 marks the start of a run; on SIGTERM or SIGINT\n"
                 "(or, with --exit-when-closed, once both ends are closed) prints the bytes\n"
                 "carried as one JSON line.\n");
    return code;
}

struct relay_options {
    unsigned long baud = 115200;
    bool exit_when_closed = false;
    unsigned long fifo = 1;
};

// -1 to go on, else the exit status.
int parse_options(int argc, char **argv, relay_options *options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            char *end;
            options->baud = std::strtoul(argv[++i], &end, 10);
            if (*end || options->baud == 0 || options->baud > 100000000)
                return usage(stderr, 2);
        } else if (std::strcmp(argv[i], "--fifo") == 0 && i + 1 < argc) {
            char *end;
            options->fifo = std::strtoul(argv[++i], &end, 10);
            if (*end || options->fifo == 0 || options->fifo > RELAY_WIRE_SIZE)
                return usage(stderr, 2);
        } else if (std::strcmp(argv[i], "--exit-when-closed") == 0) {
            options->exit_when_closed = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            return usage(stdout, 0);
        } else {
            return usage(stderr, 2);
        }
    }
    return -1;
}

// The signals that end the relay or mark a run, taken from a descriptor
// that the poll watches; -1 when it cannot be had.
int open_signals() {
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGUSR1);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    return signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);
}

// True when SIGTERM or SIGINT came; SIGUSR1 moves the run's start to now.
bool take_signals(int sigfd, int64_t now, int64_t *start) {
    signalfd_siginfo si;
    bool stop = false;
    while (read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGUSR1)
            *start = now;
        else
            stop = true;
    }
    return stop;
}

// The relay between its two ends: 0 the host end, 1 the device end;
// direction d runs from ends[d].
struct relay {
    std::unique_ptr<relay_line> line = std::make_unique<relay_line>();
    relay_end ends[2];
    bool blocked[2] = {false, false}; // due bytes wait for the receiver to read
    uint32_t fifo = 1;                // bytes gathered before a hand-over
};

bool both_closed_and_drained(const relay &r) {
    return r.ends[0].closed && r.ends[1].closed && relay_wire_next_due(&r.line->wire[0]) < 0 &&
           relay_wire_next_due(&r.line->wire[1]) < 0;
}

// What to wait for on each end (pfd[0] and pfd[1]) and how long: until the
// next byte is due, or a closed end is probed again. -1: no limit.
int64_t plan_wait(const relay &r, int64_t now, pollfd pfd[2]) {
    int64_t wait_ns = -1;
    auto wait_at_most = [&wait_ns](int64_t ns) {
        if (wait_ns < 0 || ns < wait_ns)
            wait_ns = ns > 0 ? ns : 0;
    };
    for (int i = 0; i < 2; ++i) {
        const relay_end &end = r.ends[i];
        short events = 0;
        if (!end.closed && relay_wire_room(&r.line->wire[i]) > 0)
            events |= POLLIN;
        if (r.blocked[1 - i])
            events |= POLLOUT;
        pfd[i] = {end.closed && !r.blocked[1 - i] ? -1 : end.master, events, 0};
        if (end.closed)
            wait_at_most(HUP_PROBE_NS);
        const int64_t due = relay_wire_handover_due(&r.line->wire[i], r.fifo);
        if (due >= 0 && !r.blocked[i])
            wait_at_most(due - now);
    }
    return wait_ns;
}

// Takes in what each end wrote, and notes ends closed or reopened.
void serve_ends(relay *r, const pollfd pfd[2], int64_t now) {
    for (int i = 0; i < 2; ++i) {
        relay_end &end = r->ends[i];
        if (end.closed)
            end.closed = still_closed(&end);
        else if (pfd[i].revents & POLLIN)
            take_in(r->line.get(), i, &end, now);
        else if (pfd[i].revents & POLLHUP)
            end.closed = true;
    }
}

// Carries bytes until a signal ends it (or both ends have gone); 0, or 1
// when the poll fails.
int run(relay *r, int sigfd, bool exit_when_closed) {
    int64_t start = now_ns();
    for (;;) {
        int64_t now = now_ns();
        for (int dir = 0; dir < 2; ++dir)
            r->blocked[dir] = deliver(r->line.get(), dir, &r->ends[1 - dir], now);
        if (exit_when_closed && both_closed_and_drained(*r))
            break;
        pollfd pfd[3];
        const int64_t wait_ns = plan_wait(*r, now, pfd);
        pfd[2] = {sigfd, POLLIN, 0};
        timespec ts{static_cast<time_t>(wait_ns / 1000000000),
                    static_cast<long>(wait_ns % 1000000000)};
        if (ppoll(pfd, 3, wait_ns < 0 ? nullptr : &ts, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "kyvarelay: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        now = now_ns();
        if (take_signals(sigfd, now, &start))
            break;
        serve_ends(r, pfd, now);
    }
    print_counts(r->line.get(), start);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    relay_options options;
    const int status = parse_options(argc, argv, &options);
    if (status >= 0)
        return status;

    // Wake-ups must land close to each byte's deadline, even at 921600 baud.
    prctl(PR_SET_TIMERSLACK, 1000UL);

    const int sigfd = open_signals();
    relay r;
    r.fifo = static_cast<uint32_t>(options.fifo);
    relay_line_init(r.line.get(), static_cast<uint32_t>(options.baud));
    for (relay_end &end : r.ends) {
        if (sigfd < 0 || !open_end(&end)) {
            std::fprintf(stderr, "kyvarelay: cannot create a pseudo-terminal: %s\n",
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n%s\n", r.ends[0].path, r.ends[1].path);
    std::fflush(stdout);
    return run(&r, sigfd, options.exit_when_closed);
}
