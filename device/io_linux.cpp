// One pass of a timed read or write on Linux: non-blocking descriptors and
// ppoll() with a deadline. Nothing is left pending between calls, so
// "cancelling" an unfinished pass only means returning; the port is clean
// for the next call. Each direction's event (an eventfd) is watched beside
// the device, so that signalling it (dev_port_wake) ends a wait early.
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "device/io_pass.h"

namespace {

enum wait_result { WAIT_READY, WAIT_TIMED_OUT, WAIT_GONE, WAIT_WOKEN };

void reset_event(dev_handle event) {
    eventfd_t drained;
    if (dev_handle_valid(event))
        (void)eventfd_read(static_cast<int>(event), &drained);
}

// Waits until fd is ready for `events`, the event is signalled, or the
// deadline passes (fd -1: only the event or the deadline). A failed device
// counts as gone; a hung-up one too unless it still has data to read. A
// deadline already passed ends the wait before it starts: a device that
// keeps saying "ready" but refuses the operation must not keep a pass going.
wait_result wait_for(int fd, short events, dev_handle event, const dev_deadline &until) {
    pollfd fds[2] = {{fd, events, 0}, {static_cast<int>(event), POLLIN, 0}};
    const nfds_t count = dev_handle_valid(event) ? 2 : 1;
    for (;;) {
        const int64_t left = dev_deadline_left_ns(until);
        if (left == 0)
            return WAIT_TIMED_OUT;
        const timespec span = {static_cast<time_t>(left / 1000000000),
                               static_cast<long>(left % 1000000000)};
        const int ready = ppoll(fds, count, &span, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WAIT_GONE;
        if (count == 2 && fds[1].revents)
            return WAIT_WOKEN;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return WAIT_GONE;
        if (fds[0].revents & events)
            return WAIT_READY;
        if (fds[0].revents & POLLHUP)
            return WAIT_GONE;
    }
}

dev_pass end_of_wait(wait_result wait, uint32_t bytes) {
    switch (wait) {
    case WAIT_TIMED_OUT:
        return {DEV_PASS_TIMED_OUT, bytes, 0};
    case WAIT_WOKEN:
        return {DEV_PASS_WAIT_FAILED, bytes, 0};
    default:
        return {DEV_PASS_START_FAILED, bytes, static_cast<uint32_t>(errno)};
    }
}

dev_pass failed(uint32_t bytes) {
    return {DEV_PASS_START_FAILED, bytes, static_cast<uint32_t>(errno)};
}

// The MAXDWORD form of a Windows serial read: wait for the first byte,
// then take at once whatever is there. Before `settle` only a wake is
// listened for; the bytes pile up in the line discipline meanwhile.
dev_pass serial_read_pass(int fd, dev_handle event, uint8_t *buf, uint32_t n,
                          const dev_read_times &times) {
    const dev_deadline &rest = dev_deadline_first(times.settle, times.until);
    if (dev_deadline_left_ns(rest) > 0) {
        const wait_result wait = wait_for(-1, 0, event, rest);
        if (wait != WAIT_TIMED_OUT)
            return end_of_wait(wait, 0);
    }
    for (;;) {
        const ssize_t r = read(fd, buf, n);
        if (r > 0)
            return {DEV_PASS_DONE, static_cast<uint32_t>(r), 0};
        if (r < 0 && errno == EINTR)
            continue;
        // 0 bytes means the line hung up (VMIN 1); EIO a vanished device or
        // a closed pseudo-terminal peer.
        if (r == 0 || errno != EAGAIN)
            return failed(0);
        const dev_deadline &pass_end = dev_deadline_first(times.quiet, times.until);
        const wait_result wait = wait_for(fd, POLLIN, event, pass_end);
        if (wait == WAIT_TIMED_OUT && &pass_end == &times.quiet)
            return {DEV_PASS_DONE, 0, 0};
        if (wait != WAIT_READY)
            return end_of_wait(wait, 0);
    }
}

// Without numbered reports hidraw delivers the report alone, so it goes
// after a report ID byte of 0 that the caller's layout expects.
dev_pass hid_read_pass(int fd, dev_handle event, uint8_t *buf, uint32_t n, bool numbered,
                       const dev_deadline &until) {
    const uint32_t skip = numbered ? 0 : 1;
    if (n <= skip)
        return {DEV_PASS_START_FAILED, 0, 0};
    for (;;) {
        const ssize_t r = read(fd, buf + skip, n - skip);
        if (r > 0) {
            if (!numbered)
                buf[0] = 0;
            return {DEV_PASS_DONE, static_cast<uint32_t>(r) + skip, 0};
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || errno != EAGAIN)
            return failed(0);
        const wait_result wait = wait_for(fd, POLLIN, event, until);
        if (wait != WAIT_READY)
            return end_of_wait(wait, 0);
    }
}

} // namespace

dev_pass dev_io_read_pass(dev_port *port, uint8_t *buffer, uint32_t length,
                          const dev_read_times &times) {
    const int fd = static_cast<int>(port->ReadHandle);
    const dev_handle event = port->hReadEventObject;
    reset_event(event);
    const dev_pass p =
        port->InterfaceType == DEV_IF_HID
            ? hid_read_pass(fd, event, buffer, length, port->HidNumberedReports, times.until)
            : serial_read_pass(fd, event, buffer, length, times);
    reset_event(event);
    return p;
}

dev_pass dev_io_write_pass(dev_port *port, const uint8_t *data, uint32_t length,
                           const dev_deadline &until) {
    const int fd = static_cast<int>(port->WriteHandle);
    const dev_handle event = port->hWriteEventObject;
    reset_event(event);
    dev_pass p;
    for (;;) {
        const ssize_t r = write(fd, data, length);
        if (r >= 0) {
            p = {DEV_PASS_DONE, static_cast<uint32_t>(r), 0};
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            p = failed(0);
            break;
        }
        const wait_result wait = wait_for(fd, POLLOUT, event, until);
        if (wait != WAIT_READY) {
            p = end_of_wait(wait, 0);
            break;
        }
    }
    reset_event(event);
    return p;
}

void dev_port_wake(dev_port *port) {
    if (!port)
        return;
    const dev_handle events[] = {port->hReadEventObject, port->hWriteEventObject};
    for (dev_handle event : events) {
        if (dev_handle_valid(event))
            eventfd_write(static_cast<int>(event), 1);
    }
}
