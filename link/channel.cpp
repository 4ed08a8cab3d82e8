// Link channel: two transmit slots and the receive side of one device
// connection. Claims prefer slot A and in_flight alternates after every
// accepted answer, so requests go out in the order they were claimed.
#include "link/link.h"

namespace {

void free_slot(link_slot *slot) {
    slot->busy = 0;
    slot->resends = 0;
    slot->handler = nullptr;
    slot->handler_data = nullptr;
}

} // namespace

bool link_channel_init(link_channel *channel, link_brace_handler brace_handler,
                       void *brace_handler_data, uint8_t *buffer_a, uint8_t *buffer_b,
                       uint8_t *buffer_rx, uint16_t size) {
    if (!channel) {
        return false;
    }
    link_status_reset(&channel->slots[0].status);
    link_status_reset(&channel->slots[1].status);
    // A missing buffer leaves its ring without storage, refusing every byte.
    channel->slots[0].ring = link_ring{};
    channel->slots[1].ring = link_ring{};
    channel->rx = link_ring{};
    bool usable = link_ring_init(&channel->slots[0].ring, buffer_a, size);
    usable = link_ring_init(&channel->slots[1].ring, buffer_b, size) && usable;
    usable = link_ring_init(&channel->rx, buffer_rx, size) && usable;
    link_parser_init(&channel->parser, nullptr, nullptr, brace_handler, brace_handler_data);
    return link_channel_reset(channel) && usable;
}

bool link_channel_reset(link_channel *channel) {
    if (!channel) {
        return false;
    }
    free_slot(&channel->slots[0]);
    free_slot(&channel->slots[1]);
    channel->in_flight = -1;
    return true;
}

link_slot *link_claim_slot(link_channel *channel, int claim) {
    if (!channel) {
        return nullptr;
    }
    for (link_slot &slot : channel->slots) {
        if (slot.busy) {
            continue;
        }
        if (claim) {
            // The status record stays: the encoder resets it, and the last
            // request's line is still being reported until then.
            link_ring_clear(&slot.ring);
            free_slot(&slot);
            slot.busy = 1;
        }
        return &slot;
    }
    return nullptr;
}

link_slot *link_slot_in_flight(link_channel *channel) {
    if (!channel) {
        return nullptr;
    }
    link_slot *slot = &channel->slots[channel->in_flight > 0 ? 1 : 0];
    return slot->busy ? slot : nullptr;
}

int link_slot_seq(const link_slot *slot) {
    // A claim clears the ring, so the frame starts at its first byte.
    if (!slot || !slot->ring.data || slot->ring.write_count < 3) {
        return -1;
    }
    return slot->ring.data[2 & slot->ring.mask];
}
