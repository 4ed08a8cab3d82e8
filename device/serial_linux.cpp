// Serial open on Linux with termios: exclusive, raw 8N1, no flow control.
#include "device/serial_linux.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/device.h"
#include "device/port_handles.h"

namespace {

struct baud_entry {
    int32_t baud;
    speed_t speed;
};

const baud_entry baud_table[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Opens the device for this process alone.
// O_RDWR: the one descriptor serves reads and writes.
// O_NOCTTY: a tty must never become this process's controlling terminal.
// O_NONBLOCK: the open must not wait for carrier detect, and no read or
//   write may block the worker; every wait is a poll() with a deadline.
// O_CLOEXEC: a program we start must not inherit the port and keep it open.
// flock: other processes that honour advisory locks (and a second open in
//   this process, which gets its own open file) see the port as busy.
// TIOCEXCL: the kernel refuses further opens by unprivileged processes.
int open_exclusive(const char *path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        // A lock held elsewhere means another program has the port.
        const int saved = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// RTS follows the flag; a port without modem lines (a pseudo-terminal)
// answers ENOTTY or EINVAL, which is fine.
bool set_rts(int fd, uint32_t rts, FILE *trace) {
    const int bits = TIOCM_RTS;
    errno = 0;
    if (ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return true;
    dev_trace_last_error("ioctl(RTS): ", trace);
    return errno == ENOTTY || errno == EINVAL;
}

// Raw 8N1 without flow control; everything else as the driver had it. VMIN 1
// and VTIME 0 make an empty non-blocking read say EAGAIN, so that a read of
// 0 bytes means the line hung up.
bool set_line(int fd, termios *tio, speed_t speed, uint32_t rts, FILE *trace) {
    cfmakeraw(tio);
    tio->c_cflag &= ~(CSTOPB | CRTSCTS);
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_iflag &= ~(IXON | IXOFF | IXANY);
    tio->c_cc[VMIN] = 1;
    tio->c_cc[VTIME] = 0;
    if (cfsetispeed(tio, speed) != 0 || cfsetospeed(tio, speed) != 0)
        return false;
    if (tcsetattr(fd, TCSANOW, tio) != 0)
        return false;
    // tcsetattr succeeds when any change took; read back what the driver kept.
    termios back{};
    if (tcgetattr(fd, &back) != 0 || cfgetospeed(&back) != speed ||
        (back.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) != CS8)
        return false;
    return set_rts(fd, rts, trace);
}

} // namespace

const char *dev_serial_device_path(const char *name, char *buf, size_t size) {
    const int32_t n = dev_serial_com_number(name);
    if (n == 0)
        return name;
    snprintf(buf, size, "/dev/ttyS%d", static_cast<int>(n - 1));
    return buf;
}

speed_t dev_serial_speed(int32_t baud) {
    for (const baud_entry &entry : baud_table)
        if (entry.baud == baud)
            return entry.speed;
    return B0;
}

int dev_serial_request_low_latency(int fd, FILE *trace) {
    serial_struct serial{};
    errno = 0;
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd, TIOCSSERIAL, &serial) == 0)
            return 1;
    }
    dev_trace_last_error("ioctl(TIOCSSERIAL low latency): ", trace);
    return 0;
}

int dev_port_open_serial(dev_port *port, FILE *trace, const char *path, int32_t baud,
                         uint32_t rts) {
    if (port && port->InterfaceType != DEV_IF_CLOSED) {
        if (trace)
            fprintf(trace, "device already in use error!\n");
        return DEV_OPEN_IN_USE;
    }
    if (!port || !path || !*path) {
        if (trace)
            fprintf(trace, "serial port internal parameters error!\n");
        return DEV_OPEN_BAD_PARAMS;
    }
    char com_path[32];
    const char *device = dev_serial_device_path(path, com_path, sizeof com_path);
    // The device that refuses is named beside the reason; a successful open
    // overwrites both.
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", device);
    port->OpenError = 0;
    errno = 0;
    const int fd = open_exclusive(device);
    if (fd < 0) {
        port->OpenError = errno;
        if (trace)
            fprintf(trace, "serial port open failed, error code %d!\n", port->OpenError);
        port->ReadHandle = DEV_NO_HANDLE;
        return DEV_OPEN_FAILED;
    }

    // The time-out steps: reads and writes time out by poll() deadlines on a
    // non-blocking descriptor, so this makes sure the descriptor is one.
    // Their results and trace lines are the time-out steps' on every platform.
    int result = DEV_OPEN_OK;
    const char *failed = nullptr;
    termios tio{};
    int flags = 0;
    errno = 0;
    if (tcgetattr(fd, &tio) != 0) {
        result = DEV_OPEN_GET_STATE;
        failed = "get state";
    } else if ((flags = fcntl(fd, F_GETFL)) < 0) {
        result = DEV_OPEN_GET_TIMEOUTS;
        failed = "get timeouts";
    } else if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        result = DEV_OPEN_SET_TIMEOUTS;
        failed = "set timeouts";
    } else {
        const speed_t speed = dev_serial_speed(baud);
        if (speed == B0 || !set_line(fd, &tio, speed, rts, trace)) {
            result = DEV_OPEN_SET_STATE;
            failed = "set state";
        }
    }
    if (result != DEV_OPEN_OK) {
        // A speed the driver does not take leaves no system error.
        port->OpenError = errno ? errno : EINVAL;
        if (trace)
            fprintf(trace, "serial port %s failed!\n", failed);
        close(fd);
        port->ReadHandle = DEV_NO_HANDLE;
        return result;
    }

    dev_serial_request_low_latency(fd, trace);
    // Bytes that came before this run (the answer an earlier run left)
    // answer nothing we will send.
    if (tcflush(fd, TCIFLUSH) != 0)
        dev_trace_last_error("tcflush: ", trace);
    dev_port_adopt_serial(port, trace, device, fd, baud);
    return DEV_OPEN_OK;
}

int32_t dev_serial_com_limit(void) {
    return 99;
}
