// Timed reads and writes, the same on every platform: passes of one
// operation each until the buffer is done, a pass does not complete or
// the device stops taking bytes. Each pass gets the caller's time-out as its
// deadline; the platform's pass (io_pass.h) never waits beyond it.
#include "device/io_args.h"
#include "device/io_pass.h"

namespace {

// A write pass that the device accepts with zero bytes is started again at
// most this often before the write is reported as failed.
constexpr int WRITE_STALL_LIMIT = 8;

// What a pass gives the caller. A write that completed is 1 (0 when the
// system reported it failed); a read that completed is 1 with bytes, else 0.
// A failed or woken wait is -3 for a write, 0 for a read.
int pass_result(const dev_pass &p, bool write) {
    switch (p.end) {
    case DEV_PASS_DONE:
        return write || p.bytes > 0 ? 1 : 0;
    case DEV_PASS_COMPLETED_FAILED:
        return !write && p.bytes > 0 ? 1 : 0;
    case DEV_PASS_TIMED_OUT:
        return -1;
    case DEV_PASS_START_FAILED:
        return -2;
    case DEV_PASS_ABANDONED:
        // The run cannot go on on this handle: a failure that ends it.
        return write ? -3 : -2;
    default:
        return write ? -3 : 0;
    }
}

void trace_pass(FILE *trace, const char *what, const dev_pass &p, uint32_t total, uint32_t length,
                int result) {
    if (trace)
        fprintf(trace, "%s pass: %u bytes, total %u of %u, result %d, error %u\n", what,
                static_cast<unsigned>(p.bytes), static_cast<unsigned>(total),
                static_cast<unsigned>(length), result, static_cast<unsigned>(p.error));
}

} // namespace

int dev_port_write(dev_port *port, FILE *trace, const uint8_t *data, uint32_t length,
                   int32_t timeout_ms) {
    if (!dev_write_may_start(port, trace, data))
        return 0;
    const bool report = port->InterfaceType == DEV_IF_HID;
    uint32_t total = 0;
    int stalls = 0;
    int result;
    do {
        const dev_pass p =
            dev_io_write_pass(port, data + total, length - total, dev_deadline_in_ms(timeout_ms));
        total += p.bytes;
        result = pass_result(p, true);
        port->IoSystemError = p.error ? int32_t(p.error) : port->IoSystemError;
        if (p.end == DEV_PASS_DONE && p.bytes == 0 && ++stalls >= WRITE_STALL_LIMIT)
            result = 0;
        // One write is one whole report.
        if (report && p.bytes > 0)
            total = length;
        trace_pass(trace, "write", p, total, length, result);
    } while (result > 0 && total < length);
    return result;
}

namespace {

// Serial: the line time of count bytes at 10 bits each; none when the rate
// is not known.
std::chrono::nanoseconds line_time(const dev_port *port, int32_t count) {
    if (port->Baud <= 0 || count <= 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(int64_t(count) * 10 * 1000000000 / port->Baud);
}

// The loop of every read. idle_ms: how long a serial read waits for its
// first byte before it completes empty. After a byte, a silence of 1 ms
// completes it (with what came), as a driver's interval time-out does. `missing` (optional) is
// asked after every pass that brought bytes: 0 ends the read, the answer being whole.
int read_passes(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length, int32_t *total,
                int until_full, int32_t timeout_ms, int64_t idle_ms, dev_answer_probe missing,
                void *data) {
    if (!dev_read_may_start(port, buffer, length, total, timeout_ms))
        return 0;
    const bool report = port->InterfaceType == DEV_IF_HID;
    dev_read_times times;
    times.quiet = dev_deadline_in_ms(idle_ms);
    times.settle = dev_deadline_in_ms(0);
    uint32_t sum = 0;
    int result;
    do {
        times.until = dev_deadline_in_ms(timeout_ms);
        const dev_pass p = dev_io_read_pass(port, buffer + sum, length - sum, times);
        sum += p.bytes;
        result = pass_result(p, false);
        port->IoSystemError = p.error ? int32_t(p.error) : port->IoSystemError;
        trace_pass(trace, "read", p, sum, length, result);
        // A HID report is whole in one pass.
        if (report || p.bytes == 0 || result <= 0)
            break;
        const int32_t still = missing ? missing(data, buffer, sum) : 1;
        if (still <= 0)
            break;
        // The rest cannot be there before its line time: sleep through it.
        times.settle = dev_deadline_in(line_time(port, still));
        times.quiet.at = times.settle.at + std::chrono::milliseconds(1);
    } while (sum < length && until_full);
    if (total)
        *total = static_cast<int32_t>(sum);
    return result;
}

} // namespace

int dev_port_read(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length, int32_t *total,
                  int until_full, int32_t timeout_ms) {
    // An idle line completes a read of n bytes empty after n + 1 ms.
    return read_passes(port, trace, buffer, length, total, until_full, timeout_ms,
                       int64_t(length) + 1, nullptr, nullptr);
}

int dev_port_read_answer(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length,
                         int32_t *total, int32_t timeout_ms, dev_answer_probe missing, void *data) {
    return read_passes(port, trace, buffer, length, total, 1, timeout_ms, timeout_ms, missing,
                       data);
}
