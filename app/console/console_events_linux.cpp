#include "app/console/console_events.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// The handler can reach nothing but a global; it only counts the signal on
// an eventfd, which is async-signal-safe. A handler (rather than a blocked
// mask and signalfd) works whichever thread the kernel picks, including
// threads that libraries started before the terminal front end was chosen.
std::atomic<int> g_signalFd{-1};
std::atomic<int> g_resizeFd{-1};

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = (signal == SIGWINCH ? g_resizeFd : g_signalFd).load();
    if (fd >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = write(fd, &one, sizeof one);
        (void)ignored;
    }
    errno = saved;
}

// A closed terminal (SIGHUP) aborts the run like Ctrl-C.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
const int kSignalCount = sizeof kSignals / sizeof kSignals[0];

} // namespace

struct ConsoleEvents::Impl {
    int wakeFd = -1;
    int signalFd = -1;
    int resizeFd = -1;
    struct sigaction oldActions[kSignalCount];
    struct sigaction oldPipeAction;
    bool actionsSaved = false;
    bool keys = false; // the standard input is read for Enter and Space
    bool termiosSaved = false;
    struct termios oldTermios;
};

ConsoleEvents::ConsoleEvents() : impl_(new Impl) {}

ConsoleEvents::~ConsoleEvents() {
    if (impl_->termiosSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &impl_->oldTermios);
    if (impl_->actionsSaved) {
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &impl_->oldActions[i], nullptr);
        sigaction(SIGPIPE, &impl_->oldPipeAction, nullptr);
    }
    g_signalFd.store(-1);
    g_resizeFd.store(-1);
    if (impl_->resizeFd >= 0)
        close(impl_->resizeFd);
    if (impl_->signalFd >= 0)
        close(impl_->signalFd);
    if (impl_->wakeFd >= 0)
        close(impl_->wakeFd);
}

bool ConsoleEvents::Open() {
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->signalFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->resizeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0 || impl_->signalFd < 0 || impl_->resizeFd < 0)
        return false;
    g_signalFd.store(impl_->signalFd);
    g_resizeFd.store(impl_->resizeFd);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &impl_->oldActions[i]) != 0)
            return false;
    }
    // Output that nobody reads any more (`kyvaprog ... | head`) must not end
    // an update half-way: the write fails with EPIPE and the text is lost,
    // while the run goes on to its end and the exit status tells how it went.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, &impl_->oldPipeAction) != 0)
        return false;
    impl_->actionsSaved = true;
    return true;
}

void ConsoleEvents::WatchKeys() {
    impl_->keys = true;
    struct termios raw;
    if (tcgetattr(STDIN_FILENO, &impl_->oldTermios) != 0)
        return; // not a terminal: read as it comes
    raw = impl_->oldTermios;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    impl_->termiosSaved = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void ConsoleEvents::Wake() {
    const uint64_t one = 1;
    // A full counter still wakes the loop; nothing to do on failure.
    ssize_t ignored = write(impl_->wakeFd, &one, sizeof one);
    (void)ignored;
}

int ConsoleEvents::Wait(int timeout_ms) {
    pollfd fds[4] = {{impl_->wakeFd, POLLIN, 0},
                     {impl_->signalFd, POLLIN, 0},
                     {impl_->resizeFd, POLLIN, 0},
                     {impl_->keys ? STDIN_FILENO : -1, POLLIN, 0}};
    // A signal's handler has written its eventfd before poll fails with
    // EINTR, so polling again returns at once.
    while (poll(fds, 4, timeout_ms) < 0) {
        if (errno != EINTR)
            return 0;
    }
    int events = 0;
    uint64_t count;
    if ((fds[0].revents & POLLIN) && read(impl_->wakeFd, &count, sizeof count) == sizeof count)
        events |= WOKEN;
    if ((fds[1].revents & POLLIN) && read(impl_->signalFd, &count, sizeof count) == sizeof count)
        events |= INTERRUPTED;
    if ((fds[2].revents & POLLIN) && read(impl_->resizeFd, &count, sizeof count) == sizeof count)
        events |= RESIZED;
    if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
        char bytes[64];
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN)))
            impl_->keys = false; // its end: nothing more to read
        for (ssize_t i = 0; i < got; i++) {
            if (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == ' ')
                events |= KEY;
        }
    }
    return events;
}
