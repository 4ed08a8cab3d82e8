// Test helpers around the transport engine: the host's link (channel,
// transport record and the caller's variables, loaded with requests the way
// the worker loads them) and the device's end of a pseudo-terminal or of a
// report socket that stands in for a hidraw node.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "device/device.h"
#include "link/link.h"
#include "tools/kyvasim/sim_answers.h"

using Bytes = std::vector<uint8_t>;

struct HostLink {
    uint8_t buffers[3 * LINK_RING_SIZE] = {};
    link_channel channel;
    dev_transport transport;
    int32_t write_dt = 0;
    int32_t rx_state = 0;
    link_slot *answered = nullptr;
    uint8_t seq = 0;
    link_sign_data sign = {};
    link_read_data read = {};

    HostLink() {
        link_channel_init(&channel, nullptr, nullptr, buffers, buffers + LINK_RING_SIZE,
                          buffers + 2 * LINK_RING_SIZE, LINK_RING_SIZE);
        dev_transport_init(&transport, &channel);
    }

    link_slot *Claim() { return link_claim_slot(&channel, 1); }

    link_slot *Lock(uint8_t lock) {
        link_slot *s = Claim();
        link_req_lock(&s->ring, &s->handler, &s->status, seq++, lock);
        return s;
    }
    link_slot *Sign() {
        link_slot *s = Claim();
        link_req_sign(&s->ring, &s->handler, &s->handler_data, &sign, &s->status, seq++);
        return s;
    }
    link_slot *Read() {
        link_slot *s = Claim();
        link_req_read(&s->ring, &s->handler, &s->handler_data, &read, &s->status, seq++);
        return s;
    }
    link_slot *Data(uint32_t total, uint32_t end, uint8_t last, const Bytes &data) {
        link_slot *s = Claim();
        link_req_data(&s->ring, &s->handler, &s->status, total, end, seq++, last, data.data(),
                      static_cast<uint16_t>(data.size()));
        return s;
    }

    int Poll(dev_port *port, int32_t elapsed_ms = 1) {
        answered = nullptr;
        return dev_transport_poll(&transport, port, nullptr, &write_dt, &rx_state, &answered,
                                  elapsed_ms);
    }
};

// The bytes a request encoder writes, for comparing with what went out.
inline Bytes ring_bytes(const link_ring &ring) {
    Bytes out;
    for (uint16_t c = 0; c != ring.write_count; c++) {
        out.push_back(ring.data[c & ring.mask]);
    }
    return out;
}

inline Bytes answer_frame(uint8_t seq, uint8_t type, uint8_t code, const Bytes &payload = {}) {
    return SimAnswerFrame(seq, type, code, payload, false);
}

inline bool wait_readable(int fd, int timeout_ms) {
    pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN);
}

// The device's end of a pseudo-terminal whose slave the host has opened
// with dev_port_open_serial.
struct SerialDevice {
    int master = -1;
    std::string path;

    SerialDevice() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
            ptsname_r(master, name, sizeof name) == 0) {
            path = name;
        }
    }
    ~SerialDevice() { Close(); }
    void Close() {
        if (master >= 0) {
            close(master);
        }
        master = -1;
    }
    void Write(const Bytes &bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += size_t(n);
        }
    }
    // What the host has written, waiting up to timeout_ms for the first byte
    // and taking what follows until the line is quiet.
    Bytes Read(int timeout_ms = 500) const {
        Bytes out;
        int wait = timeout_ms;
        uint8_t buf[1024];
        while (wait_readable(master, wait)) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            out.insert(out.end(), buf, buf + n);
            wait = 20;
        }
        return out;
    }
};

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
