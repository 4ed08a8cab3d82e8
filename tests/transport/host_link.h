// Test helpers around the transport engine: the host's link (channel,
// transport record and the caller's variables, loaded with requests the way
// the worker loads them) and the device's end of a serial line
// (serial_device.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/device.h"
#include "link/link.h"
#include "tests/transport/serial_device.h"
#include "tools/kyvasim/sim_answers.h"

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
