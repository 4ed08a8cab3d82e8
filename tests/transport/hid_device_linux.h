// A hidraw stand-in for the transport tests on Linux: a sequenced-packet
// socket pair, one packet one report.
#pragma once

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/transport/host_link.h"

inline bool wait_readable(int fd, int timeout_ms) {
    pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN);
}

// A hidraw stand-in: a sequenced-packet socket pair keeps report boundaries.
// The host's port reads and writes one end as dev_port_read/write use a
// hidraw node; the test plays the device on the other end, receiving output
// reports with their report ID byte and sending input reports without one.
struct HidDevice {
    enum { kReport = 65 };
    int fds[2] = {-1, -1};
    dev_port port;

    explicit HidDevice(bool numbered = false) {
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        port.InterfaceType = DEV_IF_HID;
        port.Caps.InputReportByteLength = kReport;
        port.Caps.OutputReportByteLength = kReport;
        port.ReadHandle = fds[0];
        port.WriteHandle = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
        port.HidNumberedReports = numbered;
        dev_port_create_events(&port, nullptr);
    }
    ~HidDevice() {
        dev_port_close(&port);
        dev_port_release_events(&port);
        close(fds[1]);
    }
    // Next output report the host wrote, or an empty one when none came.
    Bytes Receive(int timeout_ms = 200) const {
        if (!wait_readable(fds[1], timeout_ms)) {
            return {};
        }
        uint8_t buf[512];
        const ssize_t n = recv(fds[1], buf, sizeof buf, 0);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }
    bool Idle() const { return !wait_readable(fds[1], 0); }
    // An input report as hidraw delivers it: echo, spare byte, length, payload.
    void Send(uint8_t echo, const Bytes &payload, uint8_t length_byte = 0xFF) const {
        uint8_t report[kReport - 1] = {};
        report[0] = echo;
        report[2] = length_byte == 0xFF ? static_cast<uint8_t>(payload.size()) : length_byte;
        std::copy(payload.begin(), payload.end(), report + 3);
        send(fds[1], report, sizeof report, 0);
    }
    void SendRaw(const Bytes &report) const { send(fds[1], report.data(), report.size(), 0); }
};
