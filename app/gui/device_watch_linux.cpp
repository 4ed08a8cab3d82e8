/*
 * Wraps one inotify descriptor, which is the only state between calls and belongs to the caller.
 * DeviceWatchOpen makes it, DeviceWatchTakeEvents empties it when it turns readable, and
 * DeviceWatchClose ends it together with its watches. The answer says that some tty or hidraw
 * entry changed, not which.
 */
#include "app/gui/device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

int DeviceWatchOpen(const std::vector<std::string> &dirs) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    // Entries only: a port's reads, writes and changes of owner are no news.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    bool watching = false;
    // The call stands before the || so that later directories are still added once one has
    // succeeded.
    for (const std::string &dir : dirs)
        watching = inotify_add_watch(fd, dir.c_str(), mask) >= 0 || watching;
    if (!watching) {
        close(fd);
        return -1;
    }
    return fd;
}

bool DeviceWatchTakeEvents(int fd) {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    ssize_t got;
    // Reads on after a match until the non-blocking read finds the queue empty; events left behind
    // would keep the descriptor readable.
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            const char *name = event->len ? event->name : "";
            // Events lost to an overflow may have been any.
            if ((event->mask & IN_Q_OVERFLOW) || strncmp(name, "tty", 3) == 0 ||
                strncmp(name, "hidraw", 6) == 0)
                relevant = true;
            // len counts the name's padding too, so this lands on the next event.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return relevant;
}

void DeviceWatchClose(int fd) {
    if (fd >= 0)
        close(fd);
}
