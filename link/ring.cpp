// Byte ring over caller-given storage. Free-running 16-bit counters and a
// power-of-two mask: the used count is a plain 16-bit difference, and the
// ring stops two bytes short of its size so that a full ring stays apart
// from an empty one with room to spare (the detector relies on the bound).
#include "link/link.h"

bool link_ring_init(link_ring *ring, uint8_t *storage, uint16_t size) {
    if (!ring || !storage) {
        return false;
    }
    const bool usable = size > 2 && (size & (size - 1)) == 0;
    // Masking a counter indexes only a power-of-two storage correctly, and a
    // size of 0 would let every index through: such a ring gets no storage.
    ring->data = usable ? storage : nullptr;
    ring->mask = usable ? static_cast<uint32_t>(size) - 1u : 0u;
    ring->read_count = 0;
    ring->write_count = 0;
    return usable;
}

uint16_t link_ring_used(const link_ring *ring) {
    if (!ring) {
        return 0;
    }
    return static_cast<uint16_t>(ring->write_count - ring->read_count);
}

bool link_ring_is_full(const link_ring *ring) {
    if (!ring || !ring->data) {
        return true;
    }
    return link_ring_used(ring) >= ring->mask - 1u;
}

int link_ring_put(link_ring *ring, uint8_t byte) {
    if (link_ring_is_full(ring)) {
        return -1;
    }
    ring->data[ring->write_count & ring->mask] = byte;
    ring->write_count++;
    return byte;
}

uint16_t link_ring_put_block(link_ring *ring, const uint8_t *bytes, uint16_t count) {
    if (!ring || !ring->data || !bytes || count == 0) {
        return 0;
    }
    if (static_cast<uint32_t>(link_ring_used(ring)) + count >= ring->mask - 1u) {
        return 0;
    }
    for (uint16_t i = 0; i < count; i++) {
        ring->data[ring->write_count & ring->mask] = bytes[i];
        ring->write_count++;
    }
    return count;
}

int link_ring_get(link_ring *ring) {
    if (!ring || !ring->data || ring->write_count == ring->read_count) {
        return -1;
    }
    uint8_t byte = ring->data[ring->read_count & ring->mask];
    ring->read_count++;
    return byte;
}

void link_ring_clear(link_ring *ring) {
    if (!ring) {
        return;
    }
    ring->write_count = 0;
    ring->read_count = 0;
}

void link_ring_rewind(link_ring *ring) {
    if (!ring) {
        return;
    }
    ring->read_count = 0;
}
