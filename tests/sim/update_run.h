// Drives a whole update the way the worker and the dialog do: the lock and
// signature requests together, one further request per answer (the image in
// 200-byte chunks, then the unlock), one transport step after another with
// the real elapsed time.
#pragma once

#include <algorithm>
#include <chrono>

#include "tests/transport/host_link.h"

struct UpdateOutcome {
    int result = 1;                 // the step result that ended the run (1: it did not end)
    link_slot *in_flight = nullptr; // the request in flight when it ended
    int answers = 0;
};

inline Bytes test_image(size_t size) {
    Bytes image(size);
    uint32_t x = 12345;
    for (uint8_t &b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    image[0] = 0x9B; // escapes at a chunk's start and end
    image[199] = 0x9B;
    return image;
}

inline UpdateOutcome run_update(HostLink &host, dev_port *port, const Bytes &image,
                                int32_t idle_limit = 3000, int max_seconds = 20) {
    using Clock = std::chrono::steady_clock;
    dev_transport_begin_run(&host.transport);
    dev_transport_set_idle_limit(&host.transport, idle_limit);
    host.Lock(1);
    host.Sign();
    size_t sent = 0;
    bool unlock_queued = false;
    UpdateOutcome outcome;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(max_seconds);
    Clock::time_point last = Clock::now();
    while (Clock::now() < end) {
        const Clock::time_point now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
        last = now;
        outcome.in_flight = link_slot_in_flight(&host.channel);
        outcome.result = host.Poll(port, static_cast<int32_t>(elapsed.count()));
        if (host.answered) {
            outcome.answers++;
        }
        if (outcome.result < 0) {
            return outcome;
        }
        if (!host.answered) {
            continue;
        }
        if (sent < image.size()) {
            const size_t n = std::min<size_t>(200, image.size() - sent);
            const Bytes chunk(image.begin() + long(sent), image.begin() + long(sent + n));
            sent += n;
            host.Data(uint32_t(image.size()), uint32_t(sent), sent == image.size(), chunk);
        } else if (!unlock_queued) {
            dev_transport_set_idle_limit(&host.transport, 30000);
            host.Lock(0);
            unlock_queued = true;
        }
    }
    return outcome;
}
