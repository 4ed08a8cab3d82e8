/*
 * Checks the byte ring under the link code: which sizes it accepts, how much it holds, and how its
 * counters behave. The write and read counts run freely through 16 bits; their difference is the
 * fill level, and masking turns them into storage positions. Several tests set the counters
 * directly to reach states that would otherwise take many puts.
 */
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

// A size that is no power of two above 2 cannot be indexed by masking (0
// would let every index through): such a ring is refused and never writes
// to or reads from the storage.
TEST(LinkRing, InitTakesUsableSizesAndRefusesTheRest) {
    struct Case {
        uint16_t size;
        bool usable;
    } cases[] = {{1024, true}, {4, true}, {1000, false}, {2, false}, {1, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t storage[1024];
        memset(storage, 0xEE, sizeof storage);
        // Nonzero counts are planted so that the zeros checked below must come from init, for
        // refused sizes too.
        link_ring ring{nullptr, 7, 9, 0};
        EXPECT_EQ(link_ring_init(&ring, storage, c.size), c.usable);
        EXPECT_EQ(ring.write_count, 0);
        EXPECT_EQ(ring.read_count, 0);
        if (c.usable) {
            EXPECT_EQ(ring.data, storage);
            EXPECT_EQ(ring.mask, c.size - 1u);
            continue;
        }
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_TRUE(link_ring_is_full(&ring));
        EXPECT_EQ(link_ring_put(&ring, 0x11), -1);
        EXPECT_EQ(link_ring_put_block(&ring, bytes, 1), 0);
        EXPECT_EQ(link_ring_get(&ring), -1);
        // The ring pointer itself is valid, so the encoder returns 0 as for a full ring, not the
        // 132 it gives for a null ring.
        EXPECT_EQ(link_req_lock(&ring, nullptr, nullptr, 0, 1), 0);
        EXPECT_EQ(Bytes(storage, storage + sizeof storage), Bytes(sizeof storage, 0xEE));
    }
}

TEST(LinkRing, InitRefusesNullWithoutChange) {
    uint8_t storage[16];
    link_ring ring{nullptr, 7, 9, 3};
    // Unlike an unusable size, which zeroes the counts, null storage leaves the old fields as they
    // were.
    EXPECT_FALSE(link_ring_init(&ring, nullptr, 16));
    EXPECT_EQ(ring.write_count, 7);
    EXPECT_EQ(ring.mask, 3u);
    EXPECT_FALSE(link_ring_init(nullptr, storage, 16));
}

TEST(LinkRing, HoldsSizeMinusTwoBytes) {
    TestRing t;
    for (int i = 0; i < 1022; i++) {
        // A successful put returns the byte as 0 to 255, which keeps -1 free to mean full.
        ASSERT_EQ(link_ring_put(&t.ring, static_cast<uint8_t>(i)), i & 0xFF) << i;
    }
    EXPECT_TRUE(link_ring_is_full(&t.ring));
    EXPECT_EQ(link_ring_put(&t.ring, 1), -1);
    EXPECT_EQ(t.ring.write_count, 1022);
    EXPECT_EQ(link_ring_get(&t.ring), 0);
    EXPECT_EQ(link_ring_put(&t.ring, 0xFF), 0xFF); // a byte of 0xFF is not "full"
    EXPECT_EQ(link_ring_used(&t.ring), 1022);
}

TEST(LinkRing, BlockPutIsAllOrNothing) {
    Bytes block(1022, 0x5A);
    TestRing t;
    EXPECT_EQ(link_ring_put_block(&t.ring, block.data(), 1022), 0);
    EXPECT_EQ(t.ring.write_count, 0);
    EXPECT_EQ(link_ring_put_block(&t.ring, block.data(), 1021), 1021);
    // The block put stops one byte short of the single put: it refuses to reach 1022, a level that
    // link_ring_put can fill to.
    EXPECT_EQ(link_ring_put_block(&t.ring, block.data(), 1), 0); // would reach 1022
    EXPECT_EQ(link_ring_used(&t.ring), 1021);
    EXPECT_EQ(link_ring_put_block(&t.ring, nullptr, 1), 0);
    EXPECT_EQ(link_ring_put_block(&t.ring, block.data(), 0), 0);
}

TEST(LinkRing, CountersWrapAt16Bits) {
    TestRing t;
    t.ring.write_count = 5;
    t.ring.read_count = 65533;
    // 5 - 65533 modulo 65536 is 8; without the cut to 16 bits the difference would be negative.
    EXPECT_EQ(link_ring_used(&t.ring), 8);

    // Bytes put across the counter wrap come out in order.
    t.ring.write_count = t.ring.read_count = 65530;
    Bytes in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 65530 masked with 1023 is 1018, so six bytes fill positions 1018 to 1023 and six go to 0 to
    // 5. The count ends at 65542 - 65536 = 6.
    ASSERT_EQ(link_ring_put_block(&t.ring, in.data(), 12), 12);
    EXPECT_EQ(t.ring.write_count, 6);
    EXPECT_EQ(t.drain(), in);
    EXPECT_EQ(link_ring_get(&t.ring), -1);
}

TEST(LinkRing, RewindTakesTheFrameAgain) {
    TestRing t;
    Bytes frame = {0x9B, 0xA8, 0x00, 0x07, 0x01, 0x06, 0x9B, 0xB7};
    t.feed(frame);
    EXPECT_EQ(t.drain(), frame);
    // Works because taking bytes leaves them in storage, so they can be read again.
    link_ring_rewind(&t.ring);
    EXPECT_EQ(t.drain(), frame);
    link_ring_clear(&t.ring);
    EXPECT_EQ(link_ring_used(&t.ring), 0);
    EXPECT_EQ(link_ring_get(&t.ring), -1);
}
