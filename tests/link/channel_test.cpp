/*
 * Checks how a link_channel hands out its two request slots and tracks which one is on the wire. A
 * slot is claimed, filled by a link_req_ encoder, found again through in_flight and released by
 * clearing busy. The tests play the transport's part themselves: they set in_flight, clear busy
 * and flip in_flight between 0 and 1. Failed setup and reset are covered too, including what must
 * survive them.
 */
#include "link/link.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One buffer split into three equal parts: ring of slot A, ring of slot B, receive ring. The rings
// point into this object, so it must not be copied.
struct Channel {
    uint8_t buffer[3 * LINK_RING_SIZE] = {};
    link_channel channel;

    Channel() {
        // Garbage first, so that the zeros and nulls found after init must have been written by
        // it.
        std::memset(&channel, 0xA5, sizeof channel);
        link_channel_init(&channel, nullptr, nullptr, buffer, buffer + LINK_RING_SIZE,
                          buffer + 2 * LINK_RING_SIZE, LINK_RING_SIZE);
    }
    link_slot *a() { return &channel.slots[0]; }
    link_slot *b() { return &channel.slots[1]; }
};

int answer_one(const link_msg *, void *, link_status *) {
    return 0;
}

} // namespace

TEST(LinkChannel, InitLeavesEverythingFree) {
    Channel c;
    EXPECT_EQ(c.channel.in_flight, -1);
    for (link_slot *slot : {c.a(), c.b()}) {
        EXPECT_EQ(slot->busy, 0);
        EXPECT_EQ(slot->resends, 0);
        EXPECT_EQ(slot->handler, nullptr);
        EXPECT_EQ(slot->handler_data, nullptr);
        EXPECT_STREQ(slot->status.text, "");
        EXPECT_EQ(slot->ring.mask, LINK_RING_SIZE - 1u);
    }
    EXPECT_EQ(c.a()->ring.data, c.buffer);
    EXPECT_EQ(c.b()->ring.data, c.buffer + LINK_RING_SIZE);
    EXPECT_EQ(c.channel.rx.data, c.buffer + 2 * LINK_RING_SIZE);
    EXPECT_EQ(c.channel.parser.scan_count, 0);
    EXPECT_EQ(c.channel.parser.leave_hook, nullptr);
    EXPECT_FALSE(link_channel_init(nullptr, nullptr, nullptr, c.buffer, c.buffer, c.buffer, 16));
}

// Buffers of a size no ring can use: the channel is refused, and neither
// an encoder nor the detector touches the buffers.
TEST(LinkChannel, UnusableSizeIsRefused) {
    // A ring indexes with mask = size - 1, which needs a power of two; 1000 is none, and 2 is
    // refused as well. Although init returns false, it must leave the uninitialised channel
    // defined: a slot can still be claimed, the encoder returns 0 and the detector finds nothing.
    for (uint16_t size : {0, 2, 1000}) {
        SCOPED_TRACE(size);
        uint8_t buffer[3 * LINK_RING_SIZE];
        std::memset(buffer, 0xEE, sizeof buffer);
        link_channel channel;
        EXPECT_FALSE(link_channel_init(&channel, nullptr, nullptr, buffer, buffer + LINK_RING_SIZE,
                                       buffer + 2 * LINK_RING_SIZE, size));
        link_slot *slot = link_claim_slot(&channel, 1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(link_req_lock(&slot->ring, &slot->handler, &slot->status, 0, 1), 0);
        EXPECT_EQ(link_detect(&channel.parser, &channel.rx), LINK_DETECT_NONE);
        for (uint8_t byte : buffer) {
            ASSERT_EQ(byte, 0xEE);
        }
    }
    uint8_t buffer[3 * LINK_RING_SIZE];
    link_channel channel;
    EXPECT_FALSE(link_channel_init(&channel, nullptr, nullptr, buffer, nullptr,
                                   buffer + 2 * LINK_RING_SIZE, LINK_RING_SIZE));
    EXPECT_EQ(link_ring_put(&channel.slots[1].ring, 0x11), -1) << "a missing buffer";
}

TEST(LinkChannel, ClaimsPreferSlotA) {
    Channel c;
    // The second argument decides between asking (0) and taking (1); only taking sets busy.
    EXPECT_EQ(link_claim_slot(&c.channel, 0), c.a());
    EXPECT_EQ(c.a()->busy, 0); // only asked
    EXPECT_EQ(link_claim_slot(&c.channel, 1), c.a());
    EXPECT_EQ(link_claim_slot(&c.channel, 1), c.b());
    EXPECT_EQ(link_claim_slot(&c.channel, 1), nullptr);
    EXPECT_EQ(link_claim_slot(&c.channel, 0), nullptr);
    EXPECT_EQ(c.a()->busy, 1);
    EXPECT_EQ(c.b()->busy, 1);

    c.a()->busy = 0; // A answered, B still out
    EXPECT_EQ(link_claim_slot(&c.channel, 1), c.a());
    EXPECT_EQ(link_claim_slot(nullptr, 1), nullptr);
}

TEST(LinkChannel, ClaimClearsTheRingButKeepsTheLastStatus) {
    Channel c;
    link_slot *slot = link_claim_slot(&c.channel, 1);
    int data = 0;
    link_req_sign(&slot->ring, &slot->handler, &slot->handler_data, &data, &slot->status, 1);
    link_status_append(&slot->status, " - Success\r\n");
    // Leftovers of a finished request. The next claim must clear them so they cannot leak into the
    // new one, while the status text stays readable until another request is encoded.
    slot->resends = 2;
    slot->busy = 0; // answered and released

    ASSERT_EQ(link_claim_slot(&c.channel, 1), slot);
    EXPECT_EQ(link_ring_used(&slot->ring), 0);
    EXPECT_EQ(slot->resends, 0);
    EXPECT_EQ(slot->handler, nullptr);
    EXPECT_EQ(slot->handler_data, nullptr);
    EXPECT_STREQ(slot->status.text, "Application signature check - Success\r\n");
}

TEST(LinkChannel, SlotInFlight) {
    // With in_flight at -1 nothing was sent yet, and only slot A can be next because the first
    // claim gets it. From then on in_flight names the slot, and an idle one gives null even if the
    // other is busy.
    struct Case {
        int32_t in_flight;
        int busy_a;
        int busy_b;
        int expected; // slot index, -1 for none
    } cases[] = {
        {-1, 1, 0, 0}, {-1, 0, 1, -1}, {0, 1, 1, 0}, {0, 0, 1, -1},
        {1, 1, 1, 1},  {1, 1, 0, -1},  {1, 0, 1, 1},
    };
    for (const Case &k : cases) {
        Channel c;
        c.channel.in_flight = k.in_flight;
        c.a()->busy = k.busy_a;
        c.b()->busy = k.busy_b;
        link_slot *expected = k.expected < 0 ? nullptr : &c.channel.slots[k.expected];
        EXPECT_EQ(link_slot_in_flight(&c.channel), expected)
            << k.in_flight << " " << k.busy_a << k.busy_b;
    }
    EXPECT_EQ(link_slot_in_flight(nullptr), nullptr);
}

// Two outstanding requests, one more claimed per answer: they go out in
// the order they were claimed.
TEST(LinkChannel, RequestsLeaveInClaimOrder) {
    Channel c;
    link_slot *order[6];
    order[0] = link_claim_slot(&c.channel, 1);
    order[1] = link_claim_slot(&c.channel, 1);
    c.channel.in_flight = 0; // the transport's first step
    // With both slots busy, the one just released is the only one free, so the new claim gets it
    // while the flip points at the older request. Slots are claimed A, B, A, B, A, B; after four
    // answers in_flight is 0 again, which is A and order[4].
    for (int next = 2; next < 6; next++) {
        link_slot *sent = link_slot_in_flight(&c.channel);
        ASSERT_EQ(sent, order[next - 2]);
        sent->busy = 0; // answer accepted: release and flip
        c.channel.in_flight ^= 1;
        order[next] = link_claim_slot(&c.channel, 1);
        ASSERT_NE(order[next], nullptr);
    }
    EXPECT_EQ(link_slot_in_flight(&c.channel), order[4]);
}

TEST(LinkChannel, ResetFreesSlotsAndLeavesTheReceiveSide) {
    Channel c;
    link_slot *slot = link_claim_slot(&c.channel, 1);
    link_req_lock(&slot->ring, &slot->handler, &slot->status, 0, 1);
    slot->handler = answer_one;
    slot->resends = 1;
    link_ring_put(&c.channel.rx, 0x9B);
    link_ring_put(&c.channel.rx, 0xA8);
    link_detect(&c.channel.parser, &c.channel.rx);
    c.channel.in_flight = 1;

    EXPECT_TRUE(link_channel_reset(&c.channel));
    EXPECT_EQ(c.channel.in_flight, -1);
    EXPECT_EQ(slot->busy, 0);
    EXPECT_EQ(slot->resends, 0);
    EXPECT_EQ(slot->handler, nullptr);
    // Reset frees the slot but keeps its 8 encoded bytes and its status text. The receive ring and
    // parser keep their place too, so a frame that is half received can still be completed.
    EXPECT_EQ(link_ring_used(&slot->ring), 8);
    EXPECT_STREQ(slot->status.text, "Connection: Enabled!");
    EXPECT_EQ(link_ring_used(&c.channel.rx), 2);
    EXPECT_EQ(c.channel.parser.in_frame, 1);
    EXPECT_EQ(c.channel.parser.scan_count, 2);
    EXPECT_FALSE(link_channel_reset(nullptr));
}
