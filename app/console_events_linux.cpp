/*
 * Lets one thread sleep in a single poll() until another thread wakes it or SIGINT or SIGTERM
 * arrives. Open() sets up an eventfd for wake-ups and a signalfd for the signals; Wake() writes to
 * the first, and Wait() blocks on both and returns what happened as bits. Open() must have
 * succeeded before the other two are used.
 */
#include "app/console_events.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

struct ConsoleEvents::Impl {
    int wakeFd = -1;
    int signalFd = -1;
    sigset_t oldMask;
    bool maskSaved = false;
};

ConsoleEvents::ConsoleEvents() : impl_(new Impl) {}

ConsoleEvents::~ConsoleEvents() {
    if (impl_->signalFd >= 0)
        close(impl_->signalFd);
    if (impl_->wakeFd >= 0)
        close(impl_->wakeFd);
    // The mask belongs to the calling thread, so destruction has to happen on the thread that
    // called Open().
    if (impl_->maskSaved)
        pthread_sigmask(SIG_SETMASK, &impl_->oldMask, nullptr);
}

bool ConsoleEvents::Open() {
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0)
        return false;
    // Blocked signals stay pending for the signalfd; threads started later
    // inherit the mask, so none of them takes the signal instead.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, &impl_->oldMask) != 0)
        return false;
    impl_->maskSaved = true;
    impl_->signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    return impl_->signalFd >= 0;
}

void ConsoleEvents::Wake() {
    const uint64_t one = 1;
    // A full counter still wakes the loop; nothing to do on failure.
    ssize_t ignored = write(impl_->wakeFd, &one, sizeof one);
    (void)ignored;
}

int ConsoleEvents::Wait() {
    pollfd fds[2] = {{impl_->wakeFd, POLLIN, 0}, {impl_->signalFd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            return 0;
    }
    int events = 0;
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        // One read takes the whole counter and resets it, so several Wake() calls before a Wait()
        // merge into one WOKEN.
        if (read(impl_->wakeFd, &count, sizeof count) == sizeof count)
            events |= WOKEN;
    }
    if (fds[1].revents & POLLIN) {
        signalfd_siginfo info;
        // Reads until the non-blocking descriptor is empty; SIGINT and SIGTERM pending together
        // still give one INTERRUPTED.
        while (read(impl_->signalFd, &info, sizeof info) == sizeof info)
            events |= INTERRUPTED;
    }
    return events;
}
