// Timed reads and writes on Windows: overlapped ReadFile and WriteFile, each
// direction with its own manual-reset event, every wait bounded by the
// caller's time-out. A pass that does not finish in time (or fails to start,
// or whose wait fails) is cancelled with CancelIo and then collected, so
// that when a call returns the system holds neither its buffer nor its
// OVERLAPPED and the next call starts clean.
#include "device/device.h"
#include "device/handle_win32.h"
#include "device/io_args.h"

namespace {

// A write pass that the device accepts with zero bytes is started again at
// most this often before the write is reported as failed.
constexpr int WRITE_STALL_LIMIT = 8;

enum pass_end {
    PASS_DONE,
    PASS_COMPLETED_FAILED,
    PASS_TIMED_OUT,
    PASS_START_FAILED,
    PASS_WAIT_FAILED,
    PASS_ABANDONED // the cancel never completed
};

struct pass {
    pass_end end;
    uint32_t bytes;
    uint32_t error; // the system's code when the pass did not end as done
};

// How long a cancelled operation may take to come back. Some virtual and
// Bluetooth COM drivers never complete a cancel; waiting on them for ever
// would hang the worker and everyone who waits for it.
constexpr DWORD CANCEL_WAIT_MS = 300;

// Ends an unfinished operation: cancel it, then wait for the system to
// give the OVERLAPPED back. Bytes that the device delivered before the
// cancel are counted: they are in the buffer. False when the driver did
// not give it back in time: the handle is then given up on.
bool cancel_and_collect(HANDLE handle, OVERLAPPED *overlapped, uint32_t *bytes) {
    CancelIo(handle);
    DWORD done = 0;
    *bytes = 0;
    if (WaitForSingleObject(overlapped->hEvent, CANCEL_WAIT_MS) != WAIT_OBJECT_0)
        return false;
    GetOverlappedResult(handle, overlapped, &done, FALSE);
    *bytes = done;
    return true;
}

// A line error (framing, overrun) is kept by the driver until it is read;
// some drivers fail every read until then.
void clear_line_errors(HANDLE handle) {
    DWORD errors = 0;
    ClearCommError(handle, &errors, nullptr);
}

// One ReadFile or WriteFile and its wait.
pass run_pass(HANDLE handle, dev_handle event, const dev_overlapped &block, bool write,
              uint8_t *buffer, uint32_t length, int32_t timeout_ms) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = dev_win_handle(event);
    overlapped.Offset = block.Offset;
    overlapped.OffsetHigh = block.OffsetHigh;
    if (overlapped.hEvent)
        ResetEvent(overlapped.hEvent);

    DWORD bytes = 0;
    SetLastError(0);
    const BOOL started = write ? WriteFile(handle, buffer, length, &bytes, &overlapped)
                               : ReadFile(handle, buffer, length, &bytes, &overlapped);
    const DWORD start_error = started ? 0 : GetLastError();
    if (start_error != 0 && start_error != ERROR_IO_PENDING) {
        CancelIo(handle);
        return {PASS_START_FAILED, 0, start_error};
    }

    pass result;
    const DWORD wait = WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeout_ms));
    if (wait == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, &overlapped, &bytes, FALSE)) {
            result = {PASS_DONE, bytes, 0};
        } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
            // Signalled, yet not finished: not our completion.
            result = {PASS_WAIT_FAILED, 0, ERROR_IO_INCOMPLETE};
            if (!cancel_and_collect(handle, &overlapped, &result.bytes))
                result.end = PASS_ABANDONED;
        } else {
            result = {PASS_COMPLETED_FAILED, bytes, GetLastError()};
        }
    } else {
        const DWORD error = wait == WAIT_TIMEOUT ? 0 : GetLastError();
        result = {wait == WAIT_TIMEOUT ? PASS_TIMED_OUT : PASS_WAIT_FAILED, 0, error};
        if (!cancel_and_collect(handle, &overlapped, &result.bytes))
            result.end = PASS_ABANDONED;
    }
    if (overlapped.hEvent)
        ResetEvent(overlapped.hEvent);
    return result;
}

// What a pass gives the caller. A write that completed is 1 (0 when the
// system reported it failed); a read that completed is 1 with bytes, else 0.
// A failed wait is -3 for a write, 0 for a read.
int pass_result(const pass &p, bool write) {
    switch (p.end) {
    case PASS_DONE:
        return write || p.bytes > 0 ? 1 : 0;
    case PASS_COMPLETED_FAILED:
        return !write && p.bytes > 0 ? 1 : 0;
    case PASS_TIMED_OUT:
        return -1;
    case PASS_START_FAILED:
        return -2;
    case PASS_ABANDONED:
        // The run cannot go on on this handle: a failure that ends it.
        return write ? -3 : -2;
    default:
        return write ? -3 : 0;
    }
}

// A pass that the system failed (not one that merely ran out of time).
bool line_failed(const pass &p) {
    return p.end == PASS_COMPLETED_FAILED || p.end == PASS_START_FAILED;
}

void trace_pass(FILE *trace, const char *what, const pass &p, uint32_t total, uint32_t length,
                int result) {
    if (trace)
        fprintf(trace, "%s pass: %u bytes, total %u of %u, result %d, GetLastError %u\n", what,
                static_cast<unsigned>(p.bytes), static_cast<unsigned>(total),
                static_cast<unsigned>(length), result, static_cast<unsigned>(p.error));
}

} // namespace

int dev_port_write(dev_port *port, FILE *trace, const uint8_t *data, uint32_t length,
                   int32_t timeout_ms) {
    if (!dev_write_may_start(port, trace, data))
        return 0;
    const HANDLE handle = dev_win_handle(port->WriteHandle);
    uint32_t total = 0;
    int stalls = 0;
    int result;
    do {
        // WriteFile does not write through its buffer pointer.
        uint8_t *from = const_cast<uint8_t *>(data) + total;
        const pass p = run_pass(handle, port->hWriteEventObject, port->WriteOverlapped, true, from,
                                length - total, timeout_ms);
        total += p.bytes;
        result = pass_result(p, true);
        if (port->InterfaceType == DEV_IF_SERIAL && line_failed(p))
            clear_line_errors(handle);
        if (p.end == PASS_DONE && p.bytes == 0 && ++stalls >= WRITE_STALL_LIMIT)
            result = 0;
        trace_pass(trace, "write", p, total, length, result);
    } while (result > 0 && total < length);
    return result;
}

int dev_port_read(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length, int32_t *total,
                  int until_full, int32_t timeout_ms) {
    if (!dev_read_may_start(port, buffer, length, total, timeout_ms))
        return 0;
    const HANDLE handle = dev_win_handle(port->ReadHandle);
    const bool serial = port->InterfaceType == DEV_IF_SERIAL;
    uint32_t sum = 0;
    int result;
    do {
        const uint32_t asked = length - sum;
        const pass p = run_pass(handle, port->hReadEventObject, port->ReadOverlapped, false,
                                buffer + sum, asked, timeout_ms);
        sum += p.bytes;
        result = pass_result(p, false);
        if (serial && line_failed(p))
            clear_line_errors(handle);
        // A serial pass that brought fewer bytes than asked was ended by the
        // line's time-outs: the line has gone quiet, and a next pass would
        // only complete empty n + 1 ms later. Report that pass's result at
        // once, so the answer is handled without the wait.
        if (result > 0 && serial && until_full && p.bytes < asked)
            result = 0;
        trace_pass(trace, "read", p, sum, length, result);
    } while (result > 0 && sum < length && until_full);
    if (total)
        *total = static_cast<int32_t>(sum);
    return result;
}
