// One pass of a timed read or write on Windows: overlapped ReadFile or
// WriteFile with the direction's own manual-reset event, the wait bounded
// by the pass's deadline. A pass that does not finish in time (or fails to
// start, or whose wait fails) is cancelled with CancelIo and then
// collected, so that when it returns the system holds neither its buffer
// nor its OVERLAPPED and the next pass starts clean.
#include "device/handle_win32.h"
#include "device/io_pass.h"

namespace {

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
void clear_line_errors(const dev_port *port, const dev_pass &p) {
    if (port->InterfaceType != DEV_IF_SERIAL ||
        (p.end != DEV_PASS_COMPLETED_FAILED && p.end != DEV_PASS_START_FAILED))
        return;
    DWORD errors = 0;
    ClearCommError(dev_win_handle(port->ReadHandle), &errors, nullptr);
}

// Milliseconds left until the deadline, rounded up: a wait never ends
// before it.
DWORD ms_left(const dev_deadline &until) {
    const int64_t ns = dev_deadline_left_ns(until);
    return static_cast<DWORD>((ns + 999999) / 1000000);
}

dev_pass run_pass(HANDLE handle, dev_handle event, const dev_overlapped &block, bool write,
                  uint8_t *buffer, uint32_t length, const dev_deadline &until) {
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
        return {DEV_PASS_START_FAILED, 0, start_error};
    }

    dev_pass result;
    const DWORD wait = WaitForSingleObject(overlapped.hEvent, ms_left(until));
    if (wait == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, &overlapped, &bytes, FALSE)) {
            result = {DEV_PASS_DONE, bytes, 0};
        } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
            // Signalled, yet not finished: not our completion.
            result = {DEV_PASS_WAIT_FAILED, 0, ERROR_IO_INCOMPLETE};
            if (!cancel_and_collect(handle, &overlapped, &result.bytes))
                result.end = DEV_PASS_ABANDONED;
        } else if (GetLastError() == ERROR_OPERATION_ABORTED) {
            // dev_port_wake cancelled it from another thread.
            result = {DEV_PASS_WAIT_FAILED, bytes, ERROR_OPERATION_ABORTED};
        } else {
            result = {DEV_PASS_COMPLETED_FAILED, bytes, GetLastError()};
        }
    } else {
        const DWORD error = wait == WAIT_TIMEOUT ? 0 : GetLastError();
        result = {wait == WAIT_TIMEOUT ? DEV_PASS_TIMED_OUT : DEV_PASS_WAIT_FAILED, 0, error};
        if (!cancel_and_collect(handle, &overlapped, &result.bytes))
            result.end = DEV_PASS_ABANDONED;
    }
    if (overlapped.hEvent)
        ResetEvent(overlapped.hEvent);
    return result;
}

// Waits until the driver holds a byte (WaitCommEvent on EV_RXCHAR, no
// clock involved), `end` passes (timed out) or dev_port_wake cancels it.
dev_pass_end wait_for_byte(HANDLE handle, dev_handle event, const dev_deadline &end) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = dev_win_handle(event);
    ResetEvent(overlapped.hEvent);
    DWORD mask = 0;
    if (WaitCommEvent(handle, &mask, &overlapped))
        return DEV_PASS_DONE;
    if (GetLastError() != ERROR_IO_PENDING)
        return DEV_PASS_START_FAILED;
    // A byte that came after the read and before this wait raises no
    // event: look once more.
    COMSTAT stat{};
    DWORD errors = 0;
    uint32_t unused = 0;
    if (ClearCommError(handle, &errors, &stat) && stat.cbInQue > 0)
        return cancel_and_collect(handle, &overlapped, &unused) ? DEV_PASS_DONE
                                                                : DEV_PASS_ABANDONED;
    dev_pass_end result;
    const DWORD wait = WaitForSingleObject(overlapped.hEvent, ms_left(end));
    if (wait == WAIT_OBJECT_0) {
        DWORD done = 0;
        result = GetOverlappedResult(handle, &overlapped, &done, FALSE) ? DEV_PASS_DONE
                                                                        : DEV_PASS_WAIT_FAILED;
    } else {
        result = wait == WAIT_TIMEOUT ? DEV_PASS_TIMED_OUT : DEV_PASS_WAIT_FAILED;
        if (!cancel_and_collect(handle, &overlapped, &unused))
            result = DEV_PASS_ABANDONED;
    }
    ResetEvent(overlapped.hEvent);
    return result;
}

// The port's read time-outs (MAXDWORD, 0, 0) make a read take at once what
// the driver holds; with nothing there it waits for a byte and reads again,
// so no time-out of the driver's, which a stock system runs off its 15.6 ms
// tick, ends a read. (Wine keeps such a read pending until a byte comes
// instead; the wait on the read covers that.) A pass cut short by the
// line's silence completes with what it has, as the driver's would.
dev_pass serial_read_pass(dev_port *port, uint8_t *buffer, uint32_t length,
                          const dev_read_times &times) {
    const HANDLE handle = dev_win_handle(port->ReadHandle);
    const dev_deadline &end = dev_deadline_first(times.quiet, times.until);
    const bool silence = &end == &times.quiet;
    for (;;) {
        dev_pass p = run_pass(handle, port->hReadEventObject, port->ReadOverlapped, false, buffer,
                              length, end);
        if (p.end == DEV_PASS_TIMED_OUT && (silence || p.bytes > 0))
            p.end = DEV_PASS_DONE;
        if (p.end != DEV_PASS_DONE || p.bytes > 0 || dev_deadline_left_ns(end) == 0)
            return p;
        const dev_pass_end wait = wait_for_byte(handle, port->hReadEventObject, end);
        if (wait == DEV_PASS_TIMED_OUT)
            return silence ? dev_pass{DEV_PASS_DONE, 0, 0} : dev_pass{wait, 0, 0};
        if (wait != DEV_PASS_DONE)
            return {wait, 0, GetLastError()};
    }
}

} // namespace

dev_pass dev_io_read_pass(dev_port *port, uint8_t *buffer, uint32_t length,
                          const dev_read_times &times) {
    dev_pass p = port->InterfaceType == DEV_IF_SERIAL
                     ? serial_read_pass(port, buffer, length, times)
                     : run_pass(dev_win_handle(port->ReadHandle), port->hReadEventObject,
                                port->ReadOverlapped, false, buffer, length, times.until);
    clear_line_errors(port, p);
    return p;
}

dev_pass dev_io_write_pass(dev_port *port, const uint8_t *data, uint32_t length,
                           const dev_deadline &until) {
    // WriteFile does not write through its buffer pointer.
    const dev_pass p =
        run_pass(dev_win_handle(port->WriteHandle), port->hWriteEventObject, port->WriteOverlapped,
                 true, const_cast<uint8_t *>(data), length, until);
    clear_line_errors(port, p);
    return p;
}

void dev_port_wake(dev_port *port) {
    if (!port)
        return;
    // Cancels what the worker has pending on the port, from this thread; a
    // serial port's one handle serves both directions.
    CancelIoEx(dev_win_handle(port->ReadHandle), nullptr);
    if (port->WriteHandle != port->ReadHandle)
        CancelIoEx(dev_win_handle(port->WriteHandle), nullptr);
}
