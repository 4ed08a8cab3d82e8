// Fuzz target: the transport engine's poll step against a device that says
// anything, over a serial line or HID reports.
//
// The port is a socket pair standing in for the device node: a byte stream
// for the serial line, a packet socket for hidraw (one packet, one report).
// The channel holds the run's first two requests and, like the worker, gets
// a new image chunk for each answered one.
//
// Input: a head of three bytes, then one record per step after the first
// (the first step of a run only sends).
//   head[0]  bit 0: HID; bit 1: numbered HID reports (the report ID is read
//            from the device);
//   head[1], head[2]  input and output report lengths (see ReportLength).
// Serial step: elapsed-time byte, then the 16 bytes the read takes (the
//   read is full and ends without waiting for the line to go quiet).
// HID step: elapsed-time byte, flags, then
//   flags bit 0 clear: the echo byte (set: the device echoes the host's
//                      latest sequence byte);
//   flags bit 1 set:   the report ID (numbered reports only);
//   flags bit 2 set:   the report's length as the device sends it;
//   the payload length byte (any value), then as many payload bytes as it
//   and the report allow.
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include "device/device.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int32_t kIdleLimitMs = 3000; // the run's first lock request sets it
constexpr size_t kSerialRead = 16;
constexpr int kMsPerElapsedUnit = 16;
constexpr uint16_t kChunk = 200;
constexpr int16_t kRingHolds = LINK_RING_SIZE - 2;

uint32_t ReportLength(uint8_t code) {
    return code < 128 ? code : 128u + (code - 128u) * 4u; // up to 636
}

struct TransportRun {
    uint8_t buffers[3 * LINK_RING_SIZE] = {};
    link_channel channel = {};
    dev_transport transport = {};
    dev_port port;
    link_sign_data sign = {};
    uint8_t chunk[kChunk] = {};
    uint8_t seq = 0;
    uint32_t sent = 0;
    int peer = -1;
    bool hid = false;
    bool numbered = false;
    uint32_t in_length = 0;
    uint32_t out_length = 0;
    uint8_t host_seq = 0; // sequence byte of the host's latest report
};

bool OpenPort(TransportRun *run) {
    int fds[2];
    if (socketpair(AF_UNIX, (run->hid ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_NONBLOCK, 0, fds) !=
        0) {
        return false;
    }
    run->peer = fds[1];
    dev_port_reset(&run->port);
    run->port.InterfaceType = run->hid ? DEV_IF_HID : DEV_IF_SERIAL;
    run->port.ReadHandle = run->port.WriteHandle = fds[0];
    run->port.Caps.InputReportByteLength = static_cast<uint16_t>(run->in_length);
    run->port.Caps.OutputReportByteLength = static_cast<uint16_t>(run->out_length);
    run->port.HidNumberedReports = run->numbered;
    dev_port_create_events(&run->port, nullptr);
    return true;
}

void ClosePort(TransportRun *run) {
    dev_port_close(&run->port);
    dev_port_release_events(&run->port);
    close(run->peer);
}

// The worker's side: the lock and signature requests fill both slots.
void LoadFirstRequests(TransportRun *run) {
    link_channel_init(&run->channel, nullptr, nullptr, run->buffers, run->buffers + LINK_RING_SIZE,
                      run->buffers + 2 * LINK_RING_SIZE, LINK_RING_SIZE);
    dev_transport_init(&run->transport, &run->channel);
    dev_transport_begin_run(&run->transport);
    dev_transport_set_idle_limit(&run->transport, kIdleLimitMs);
    link_slot *a = link_claim_slot(&run->channel, 1);
    link_req_lock(&a->ring, &a->handler, &a->status, run->seq++, 1);
    link_slot *b = link_claim_slot(&run->channel, 1);
    link_req_sign(&b->ring, &b->handler, &b->handler_data, &run->sign, &b->status, run->seq++);
}

void LoadNextChunk(TransportRun *run) {
    link_slot *slot = link_claim_slot(&run->channel, 1);
    FUZZ_CHECK(slot != nullptr);
    for (uint16_t i = 0; i < kChunk; i++) {
        run->chunk[i] = static_cast<uint8_t>(run->sent + i); // 0x9B bytes included
    }
    run->sent += kChunk;
    link_req_data(&slot->ring, &slot->handler, &slot->status, 1000000, run->sent, run->seq++, 0,
                  run->chunk, kChunk);
}

// What the device sends before a step. False when the input has run out.
bool DeviceSends(TransportRun *run, FuzzInput *in) {
    uint8_t report[DEV_REPORT_BUF + 128] = {}; // report ID first
    const uint8_t *packet = report;
    size_t length = 0;
    if (!run->hid) {
        if (in->Left() < kSerialRead) {
            return false;
        }
        length = in->Take(report, kSerialRead);
    } else {
        if (in->Empty()) {
            return false;
        }
        const uint8_t flags = in->Byte();
        report[1] = (flags & 1) ? run->host_seq : in->Byte();
        report[0] = (flags & 2) ? in->Byte() : 0;
        length = (flags & 4) ? ReportLength(in->Byte()) : run->in_length;
        length = length < sizeof report ? length : sizeof report;
        const size_t head = 4;
        const size_t room = length > head ? length - head : 0;
        report[3] = in->Byte();
        in->Take(report + head, (report[3] & 63u) < room ? (report[3] & 63u) : room);
        if (!run->numbered) {
            // hidraw leaves the report ID of unnumbered reports out
            packet = report + 1;
            length = length > 1 ? length - 1 : 0;
        }
        if (length == 0) {
            length = 1; // a read never completes with no bytes on hidraw
        }
    }
    FUZZ_CHECK(send(run->peer, packet, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length));
    return true;
}

// Takes what the host wrote; a HID report is always one whole output report
// whose payload fits it.
void DrainHost(TransportRun *run) {
    uint8_t packet[DEV_REPORT_BUF + 128];
    for (;;) {
        const ssize_t n = recv(run->peer, packet, sizeof packet, MSG_DONTWAIT);
        if (n <= 0) {
            return;
        }
        if (run->hid) {
            const uint32_t expected = std::min<uint32_t>(run->out_length, DEV_REPORT_BUF);
            FUZZ_CHECK(static_cast<uint32_t>(n) == expected);
            FUZZ_CHECK(packet[0] == 0);
            if (expected >= 2) {
                FUZZ_CHECK(packet[1] & 1);
                run->host_seq = packet[1];
            }
            if (expected >= 4) { // a shorter report has no payload length byte
                FUZZ_CHECK(packet[3] <= 63 && packet[3] + 4u <= expected);
            }
        }
    }
}

void CheckStep(TransportRun *run, int result, int32_t state_before, link_slot *answered) {
    FUZZ_CHECK(result >= DEV_POLL_BAD_PARAMS && result <= DEV_POLL_GOING);
    FUZZ_CHECK(run->channel.in_flight == 0 || run->channel.in_flight == 1);
    FUZZ_CHECK(answered == nullptr || answered == &run->channel.slots[0] ||
               answered == &run->channel.slots[1]);
    FUZZ_CHECK(run->transport.tx_seq >= 0 && run->transport.tx_seq <= 63);
    FUZZ_CHECK(run->sign.length <= LINK_SIGN_MAX);
    if (state_before >= 0) {
        FUZZ_CHECK(link_ring_used(&run->channel.rx) <= kRingHolds);
    }
    FuzzCheckStatus(&run->channel.slots[0].status);
    FuzzCheckStatus(&run->channel.slots[1].status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    TransportRun run;
    run.hid = mode & 1;
    run.numbered = mode & 2;
    run.in_length = ReportLength(in.Byte());
    run.out_length = ReportLength(in.Byte());
    if (!OpenPort(&run)) {
        return 0;
    }
    LoadFirstRequests(&run);

    int32_t write_dt = 0;
    int32_t rx_state = 0;
    for (int step = 0;; step++) {
        int32_t elapsed = 0;
        if (step > 0) {
            elapsed = in.Byte() * kMsPerElapsedUnit;
            if (!DeviceSends(&run, &in)) {
                break;
            }
        }
        link_slot *answered = nullptr;
        const int32_t state_before = rx_state;
        const int result = dev_transport_poll(&run.transport, &run.port, nullptr, &write_dt,
                                              &rx_state, &answered, elapsed);
        CheckStep(&run, result, state_before, answered);
        DrainHost(&run);
        if (result < DEV_POLL_STARTED) {
            break; // every negative result ends the run
        }
        if (answered) {
            LoadNextChunk(&run);
        }
    }
    ClosePort(&run);
    return 0;
}
