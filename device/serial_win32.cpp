// Serial open on Windows: the COM port for this process alone, overlapped,
// 8N1 without flow control, with time-outs that leave every wait to the
// read and write passes.
#include "device/serial_win32.h"

#include <cstdio>
#include <cstring>

#include "device/device.h"
#include "device/handle_win32.h"
#include "device/port_handles.h"

namespace {

// Buffer sizes asked of the driver: a few frames each way.
constexpr DWORD IN_QUEUE_BYTES = 4096;
constexpr DWORD OUT_QUEUE_BYTES = 4096;

int fail(FILE *trace, const char *text, int result) {
    if (trace)
        fputs(text, trace);
    return result;
}

// The settings steps on an opened handle: 0 or the open result of the
// step that failed.
int configure(HANDLE handle, FILE *trace, int32_t baud, uint32_t rts) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return fail(trace, "serial port get state failed!\n", DEV_OPEN_GET_STATE);
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle, &timeouts))
        return fail(trace, "serial port get timeouts failed!\n", DEV_OPEN_GET_TIMEOUTS);
    timeouts = dev_serial_timeouts();
    if (!SetCommTimeouts(handle, &timeouts))
        return fail(trace, "serial port set timeouts failed!\n", DEV_OPEN_SET_TIMEOUTS);
    dev_serial_set_line(&dcb, baud, rts);
    if (!dev_serial_write_state(handle, &dcb))
        return fail(trace, "serial port set state failed!\n", DEV_OPEN_SET_STATE);
    // The read pass waits for a byte with WaitCommEvent.
    if (!SetCommMask(handle, EV_RXCHAR))
        dev_trace_last_error("SetCommMask: ", trace);
    // Advisory: some drivers keep their own sizes and refuse, which is fine.
    if (!SetupComm(handle, IN_QUEUE_BYTES, OUT_QUEUE_BYTES))
        dev_trace_last_error("SetupComm: ", trace);
    // Bytes that came before this run (the tail of an earlier one) are not
    // answers to anything we will send.
    if (!PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR))
        dev_trace_last_error("PurgeComm: ", trace);
    // A line error left over from the last program would fail our first
    // read on a driver that still aborts on errors.
    DWORD errors = 0;
    if (!ClearCommError(handle, &errors, nullptr))
        dev_trace_last_error("ClearCommError: ", trace);
    return DEV_OPEN_OK;
}

} // namespace

BOOL(WINAPI *dev_serial_write_state)(HANDLE, DCB *) = SetCommState;

const char *dev_serial_device_path(const char *name, char *buf, size_t size) {
    const int32_t n = dev_serial_com_number(name);
    if (n == 0)
        return name;
    snprintf(buf, size, "\\\\.\\COM%d", static_cast<int>(n));
    return buf;
}

void dev_serial_set_line(DCB *dcb, int32_t baud, uint32_t rts) {
    const DWORD dtr = dcb->fDtrControl;
    DCB line{};
    line.DCBlength = sizeof line;
    line.BaudRate = static_cast<DWORD>(baud);
    line.fBinary = TRUE;
    // A driver may keep what the last program set: fNull drops every 0x00
    // byte of an answer, fAbortOnError stops all reads after one framing
    // error until ClearCommError, fDsrSensitivity hears nothing on a
    // three-wire cable. Each is off here, as is all flow control.
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = dtr; // left as the driver had it
    line.fDsrSensitivity = FALSE;
    line.fTXContinueOnXoff = TRUE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    line.fAbortOnError = FALSE;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    // Unused with XON/XOFF off, yet valid values: some drivers refuse a
    // state whose XON and XOFF characters are equal.
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    line.XonLim = 2048;
    line.XoffLim = 512;
    *dcb = line;
}

COMMTIMEOUTS dev_serial_timeouts() {
    COMMTIMEOUTS timeouts{};
    // A read returns at once with what the driver holds; the read pass
    // waits for bytes itself (io_win32.cpp), on its own deadlines.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // No write time-out of the driver's: a slow consumer is waited for
    // until the write's own deadline. With n + 1 ms a write that a busy
    // line held up ended short, and its frame's rest was lost.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    return timeouts;
}

int dev_port_open_serial(dev_port *port, FILE *trace, const char *path, int32_t baud,
                         uint32_t rts) {
    if (port && port->InterfaceType != DEV_IF_CLOSED)
        return fail(trace, "device already in use error!\n", DEV_OPEN_IN_USE);
    if (!port || !path || !*path)
        return fail(trace, "serial port internal parameters error!\n", DEV_OPEN_BAD_PARAMS);
    char com_path[32];
    const char *device = dev_serial_device_path(path, com_path, sizeof com_path);
    port->OpenError = 0;
    port->OpenSystemError = 0;
    // A refusal names the port as the user named it.
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", path);

    // No sharing: the port is ours alone while the run lasts.
    SetLastError(0);
    const HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD error = GetLastError();
    if (!dev_handle_valid(dev_from_win_handle(handle)) || error != 0) {
        if (trace)
            fprintf(trace, "serial port open failed, error code %d!\n", static_cast<int>(error));
        if (dev_handle_valid(dev_from_win_handle(handle)))
            CloseHandle(handle);
        port->ReadHandle = DEV_NO_HANDLE;
        port->OpenError = dev_open_error_from_win(error);
        port->OpenSystemError = static_cast<int32_t>(error);
        return DEV_OPEN_FAILED;
    }
    const int result = configure(handle, trace, baud, rts);
    if (result != DEV_OPEN_OK) {
        port->OpenSystemError = static_cast<int32_t>(GetLastError());
        CloseHandle(handle);
        port->ReadHandle = DEV_NO_HANDLE;
        // A device without line state is no serial port.
        port->OpenError = result == DEV_OPEN_GET_STATE ? ENOTTY : EIO;
        return result;
    }
    dev_port_adopt_serial(port, trace, device, dev_from_win_handle(handle), baud);
    return DEV_OPEN_OK;
}

int32_t dev_serial_com_limit(void) {
    return DEV_SERIAL_LAST_COM;
}
