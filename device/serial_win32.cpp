// Serial open on Windows: the COM port for this process alone, overlapped,
// 8N1 without flow control, with time-outs that make an idle line show up
// as reads completing empty.
#include "device/serial_win32.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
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
    if (!SetCommState(handle, &dcb))
        return fail(trace, "serial port set state failed!\n", DEV_OPEN_SET_STATE);
    // Advisory: some drivers keep their own sizes and refuse, which is fine.
    if (!SetupComm(handle, IN_QUEUE_BYTES, OUT_QUEUE_BYTES))
        dev_trace_last_error("SetupComm: ", trace);
    // Bytes that came before this run (the tail of an earlier one) are not
    // answers to anything we will send.
    if (!PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR))
        dev_trace_last_error("PurgeComm: ", trace);
    return DEV_OPEN_OK;
}

} // namespace

const char *dev_serial_device_path(const char *name, char *buf, size_t size) {
    if (_strnicmp(name, "COM", 3) != 0 || !isdigit(static_cast<unsigned char>(name[3])))
        return name;
    char *end = nullptr;
    const long n = strtol(name + 3, &end, 10);
    if (*end != '\0' || n < 1 || n > 256)
        return name;
    snprintf(buf, size, "\\\\.\\COM%ld", n);
    return buf;
}

void dev_serial_set_line(DCB *dcb, int32_t baud, uint32_t rts) {
    dcb->BaudRate = static_cast<DWORD>(baud);
    dcb->ByteSize = 8;
    dcb->Parity = NOPARITY;
    dcb->StopBits = ONESTOPBIT;
    dcb->fOutxCtsFlow = FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fOutX = FALSE;
    dcb->fInX = FALSE;
    dcb->fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

COMMTIMEOUTS dev_serial_timeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 1;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = 1;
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
        return DEV_OPEN_FAILED;
    }
    const int result = configure(handle, trace, baud, rts);
    if (result != DEV_OPEN_OK) {
        CloseHandle(handle);
        port->ReadHandle = DEV_NO_HANDLE;
        // A device without line state is no serial port.
        port->OpenError = result == DEV_OPEN_GET_STATE ? ENOTTY : EIO;
        return result;
    }
    dev_port_adopt_serial(port, trace, device, dev_from_win_handle(handle));
    return DEV_OPEN_OK;
}
