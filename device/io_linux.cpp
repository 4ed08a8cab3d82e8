// Timed reads and writes on Linux: non-blocking descriptors and ppoll() with
// deadlines. Nothing is left pending between calls, so "cancelling" an
// unfinished pass only means returning; the port is clean for the next call.
// Each direction's event (an eventfd) is watched beside the device, so that
// signalling it ends a wait early, as a failed wait.
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "device/deadline.h"
#include "device/device.h"
#include "device/io_args.h"

namespace {

// A write pass that the device accepts with zero bytes is started again at
// most this often before the write is reported as failed.
constexpr int WRITE_STALL_LIMIT = 8;

enum pass_end { PASS_DONE, PASS_TIMED_OUT, PASS_FAILED, PASS_CANCELLED };

struct pass {
    pass_end end;
    uint32_t bytes;
    bool quiet = false; // ended by 1 ms of silence after a byte
};

enum wait_result { WAIT_READY, WAIT_TIMED_OUT, WAIT_GONE, WAIT_CANCELLED };

void reset_event(dev_handle event) {
    eventfd_t drained;
    if (dev_handle_valid(event))
        (void)eventfd_read(static_cast<int>(event), &drained);
}

// Waits until fd is ready for `events`, the event is signalled, or the
// deadline passes. A failed device counts as gone; a hung-up one too unless
// it still has data to read.
wait_result wait_for(int fd, short events, dev_handle event, const dev_deadline &until) {
    pollfd fds[2] = {{fd, events, 0}, {static_cast<int>(event), POLLIN, 0}};
    const nfds_t count = dev_handle_valid(event) ? 2 : 1;
    for (;;) {
        const int64_t left = dev_deadline_left_ns(until);
        const timespec span = {static_cast<time_t>(left / 1000000000),
                               static_cast<long>(left % 1000000000)};
        const int ready = ppoll(fds, count, &span, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WAIT_GONE;
        if (count == 2 && fds[1].revents)
            return WAIT_CANCELLED;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return WAIT_GONE;
        if (fds[0].revents & events)
            return WAIT_READY;
        if (fds[0].revents & POLLHUP)
            return WAIT_GONE;
        if (ready == 0 && left == 0)
            return WAIT_TIMED_OUT;
    }
}

pass end_of_wait(wait_result wait, uint32_t bytes) {
    switch (wait) {
    case WAIT_TIMED_OUT:
        return {PASS_TIMED_OUT, bytes};
    case WAIT_CANCELLED:
        return {PASS_CANCELLED, bytes};
    default:
        return {PASS_FAILED, bytes};
    }
}

// One serial read as a serial driver completes it with a 1 ms interval and
// an n + 1 ms total time-out: when n bytes are in, when the line has been
// quiet for 1 ms after a byte, or n + 1 ms after the start, with what came.
// `until` bounds the wait as a whole.
pass serial_read_pass(int fd, dev_handle event, uint8_t *buf, uint32_t n,
                      const dev_deadline &until) {
    const dev_deadline total = dev_deadline_in_ms(int64_t(n) + 1);
    dev_deadline quiet = total;
    uint32_t got = 0;
    for (;;) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r > 0) {
            got += static_cast<uint32_t>(r);
            if (got == n)
                return {PASS_DONE, got};
            quiet = dev_deadline_first(total, dev_deadline_in(std::chrono::milliseconds(1)));
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // 0 bytes means the line hung up (VMIN 1); EIO a vanished device or
        // a closed pseudo-terminal peer.
        if (r == 0 || errno != EAGAIN)
            return {PASS_FAILED, got};
        const dev_deadline &pass_end = dev_deadline_first(quiet, until);
        const wait_result wait = wait_for(fd, POLLIN, event, pass_end);
        if (wait == WAIT_TIMED_OUT && &pass_end == &quiet)
            return {PASS_DONE, got, got > 0};
        if (wait != WAIT_READY)
            return end_of_wait(wait, got);
    }
}

// One HID read: one input report. Without numbered reports hidraw delivers
// the report alone, so it goes after a report ID byte of 0 that the caller's
// layout expects.
pass hid_read_pass(int fd, dev_handle event, uint8_t *buf, uint32_t n, bool numbered,
                   const dev_deadline &until) {
    const uint32_t skip = numbered ? 0 : 1;
    if (n <= skip)
        return {PASS_FAILED, 0};
    for (;;) {
        const ssize_t r = read(fd, buf + skip, n - skip);
        if (r > 0) {
            if (!numbered)
                buf[0] = 0;
            return {PASS_DONE, static_cast<uint32_t>(r) + skip};
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || errno != EAGAIN)
            return {PASS_FAILED, 0};
        const wait_result wait = wait_for(fd, POLLIN, event, until);
        if (wait != WAIT_READY)
            return end_of_wait(wait, 0);
    }
}

// One write pass: whatever the device takes at once, after waiting until it
// takes anything. On HID one write() is one whole output report.
pass write_pass(int fd, dev_handle event, const uint8_t *data, uint32_t n,
                const dev_deadline &until) {
    for (;;) {
        const ssize_t r = write(fd, data, n);
        if (r >= 0)
            return {PASS_DONE, static_cast<uint32_t>(r)};
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return {PASS_FAILED, 0};
        const wait_result wait = wait_for(fd, POLLOUT, event, until);
        if (wait != WAIT_READY)
            return end_of_wait(wait, 0);
    }
}

// The result of a pass that did not complete: a time-out or a failure
// reads the same for reads and writes; a cancelled wait differs.
int unfinished_result(pass_end end, int cancelled) {
    switch (end) {
    case PASS_TIMED_OUT:
        return -1;
    case PASS_FAILED:
        return -2;
    default:
        return cancelled;
    }
}

} // namespace

int dev_port_write(dev_port *port, FILE *trace, const uint8_t *data, uint32_t length,
                   int32_t timeout_ms) {
    if (!dev_write_may_start(port, trace, data))
        return 0;
    const int fd = static_cast<int>(port->WriteHandle);
    const dev_handle event = port->hWriteEventObject;
    const bool report = port->InterfaceType == DEV_IF_HID;
    uint32_t total = 0;
    int stalls = 0;
    int result;
    do {
        reset_event(event);
        const pass p =
            write_pass(fd, event, data + total, length - total, dev_deadline_in_ms(timeout_ms));
        total += p.bytes;
        if (p.end == PASS_DONE) {
            result = p.bytes == 0 && ++stalls >= WRITE_STALL_LIMIT ? 0 : 1;
            if (report && p.bytes > 0)
                total = length;
        } else {
            result = unfinished_result(p.end, -3);
        }
        if (trace)
            fprintf(trace, "write pass: %u bytes, total %u of %u, result %d\n", p.bytes, total,
                    length, result);
        reset_event(event);
    } while (result > 0 && total < length);
    return result;
}

int dev_port_read(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length, int32_t *total,
                  int until_full, int32_t timeout_ms) {
    if (!dev_read_may_start(port, buffer, length, total, timeout_ms))
        return 0;
    const int fd = static_cast<int>(port->ReadHandle);
    const dev_handle event = port->hReadEventObject;
    const bool report = port->InterfaceType == DEV_IF_HID;
    uint32_t sum = 0;
    int result;
    do {
        reset_event(event);
        const dev_deadline until = dev_deadline_in_ms(timeout_ms);
        const pass p =
            report ? hid_read_pass(fd, event, buffer, length, port->HidNumberedReports, until)
                   : serial_read_pass(fd, event, buffer + sum, length - sum, until);
        sum += p.bytes;
        result = p.end == PASS_DONE ? (p.bytes > 0 ? 1 : 0) : unfinished_result(p.end, 0);
        // A line that has fallen silent after its bytes would only give a
        // next pass that completes empty, n + 1 ms later: report that pass's
        // result at once, so the answer is handled without the wait.
        if (result > 0 && p.quiet && until_full && sum < length)
            result = 0;
        if (trace)
            fprintf(trace, "read pass: %u bytes, total %u of %u, result %d\n", p.bytes, sum, length,
                    result);
        reset_event(event);
        // A HID report is whole in one pass.
    } while (result > 0 && sum < length && until_full && !report);
    if (total)
        *total = static_cast<int32_t>(sum);
    return result;
}
