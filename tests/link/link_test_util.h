// Small helpers shared by the link tests: byte vectors and a ring that
// owns its storage.
#pragma once

#include "link/link.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TestRing {
    uint8_t storage[LINK_RING_SIZE] = {};
    link_ring ring{};

    explicit TestRing(uint16_t size = LINK_RING_SIZE) { link_ring_init(&ring, storage, size); }

    // Every byte the ring holds, taken out in order.
    Bytes drain() {
        Bytes out;
        for (int b = link_ring_get(&ring); b >= 0; b = link_ring_get(&ring)) {
            out.push_back(static_cast<uint8_t>(b));
        }
        return out;
    }

    bool feed(const Bytes &bytes) {
        for (uint8_t b : bytes) {
            if (link_ring_put(&ring, b) < 0) {
                return false;
            }
        }
        return true;
    }
};

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}
