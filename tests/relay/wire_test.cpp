// The line model: when each byte may reach the far end, and what the
// counters say about a conversation.
#include "tools/relay/wire.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int64_t S = 1000000000;

std::vector<uint8_t> take_due(relay_wire *wire, int64_t now) {
    std::vector<uint8_t> out;
    const uint8_t *data;
    size_t n;
    while ((n = relay_wire_due(wire, now, &data)) > 0) {
        out.insert(out.end(), data, data + n);
        relay_wire_release(wire, n);
    }
    return out;
}

struct WireTest : ::testing::Test {
    std::unique_ptr<relay_wire> wire = std::make_unique<relay_wire>();
};

TEST_F(WireTest, DeadlinesFollowTheRateWithoutDrift) {
    struct Case {
        uint32_t baud;
        size_t bytes;    // written at once at t = 5 s
        int64_t last_ns; // when the last one is due
    } cases[] = {
        {115200, 1, 5 * S + 86805},     // one byte: 10 bits, rounded down to the ns
        {115200, 11520, 6 * S},         // a second's worth lands on the second exactly
        {921600, 46080, 5 * S + S / 2}, // half a second at the highest rate
        {9600, 960, 6 * S},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(1, relay_wire_init(wire.get(), c.baud));
        std::vector<uint8_t> data(c.bytes, 0x9B);
        ASSERT_EQ(c.bytes, relay_wire_accept(wire.get(), data.data(), data.size(), 5 * S));
        EXPECT_EQ(c.bytes - 1, take_due(wire.get(), c.last_ns - 1).size());
        EXPECT_EQ(c.last_ns, relay_wire_next_due(wire.get()));
        EXPECT_EQ(1u, take_due(wire.get(), c.last_ns).size());
        EXPECT_EQ(-1, relay_wire_next_due(wire.get()));
        EXPECT_EQ(c.bytes, wire->carried);
    }
}

TEST_F(WireTest, BytesQueueBehindABusyWireAndAnIdleWireStartsAfresh) {
    relay_wire_init(wire.get(), 100000); // 100 us per byte
    const uint8_t a[] = {1, 2, 3};
    relay_wire_accept(wire.get(), a, 3, 0); // due at 100, 200, 300 us
    const uint8_t b[] = {4};
    relay_wire_accept(wire.get(), b, 1, 150000); // still busy: behind the 3rd
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), take_due(wire.get(), 250000));
    EXPECT_EQ((std::vector<uint8_t>{3}), take_due(wire.get(), 399999));
    EXPECT_EQ((std::vector<uint8_t>{4}), take_due(wire.get(), 400000));

    // Idle since 400 us: a byte written at 1 ms takes its own 100 us, not
    // the time the wire stood still.
    const uint8_t c[] = {5};
    relay_wire_accept(wire.get(), c, 1, 1000000);
    EXPECT_EQ(1100000, relay_wire_next_due(wire.get()));
}

TEST_F(WireTest, AFifoGathersBytesButNeverHoldsBackTheLastOne) {
    relay_wire_init(wire.get(), 100000); // 100 us per byte
    std::vector<uint8_t> data(20, 0x55);
    relay_wire_accept(wire.get(), data.data(), data.size(), 0); // due at 100 .. 2000 us
    struct Case {
        uint32_t fifo;
        int64_t due_ns; // the first hand-over
    } cases[] = {
        {1, 100000},   // byte by byte
        {16, 1600000}, // once sixteen have crossed
        {64, 2000000}, // fewer queued than the FIFO holds: the last one's deadline
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fifo);
        EXPECT_EQ(c.due_ns, relay_wire_handover_due(wire.get(), c.fifo));
    }
    EXPECT_EQ(16u, take_due(wire.get(), 1600000).size());
    EXPECT_EQ(2000000, relay_wire_handover_due(wire.get(), 16));
    take_due(wire.get(), 2000000);
    EXPECT_EQ(-1, relay_wire_handover_due(wire.get(), 16));
}

TEST_F(WireTest, ContentSurvivesTheRingWrapAndAFullWireRefusesMore) {
    relay_wire_init(wire.get(), 1000000);
    std::vector<uint8_t> sent;
    std::vector<uint8_t> got;
    int64_t now = 0;
    // Three rounds of most of the ring each cross the wrap twice.
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> data(RELAY_WIRE_SIZE - 7);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + round);
        ASSERT_EQ(data.size(), relay_wire_accept(wire.get(), data.data(), data.size(), now));
        sent.insert(sent.end(), data.begin(), data.end());
        now += 10 * S;
        std::vector<uint8_t> part = take_due(wire.get(), now);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sent, got);

    std::vector<uint8_t> more(RELAY_WIRE_SIZE + 10, 0);
    EXPECT_EQ(RELAY_WIRE_SIZE, relay_wire_accept(wire.get(), more.data(), more.size(), now));
    EXPECT_EQ(0u, relay_wire_accept(wire.get(), more.data(), 1, now));
}

TEST(RelayLineTest, CountsTurnaroundsAndTheFirstHostByte) {
    auto line = std::make_unique<relay_line>();
    ASSERT_EQ(1, relay_line_init(line.get(), 115200));
    EXPECT_EQ(0, relay_line_init(line.get(), 0));
    ASSERT_EQ(1, relay_line_init(line.get(), 115200));
    const uint8_t bytes[3] = {};
    relay_line_accept(line.get(), 0, bytes, 0, 1); // nothing written: no first byte yet
    EXPECT_EQ(-1, line->first_ns[0]);
    relay_line_accept(line.get(), 0, bytes, 1, 7);
    relay_line_accept(line.get(), 0, bytes, 2, 9);
    relay_line_accept(line.get(), 1, bytes, 2, 9);
    EXPECT_EQ(7, line->first_ns[0]);
    EXPECT_EQ(9, line->first_ns[1]);

    // Request, request, answer, request, answer: three changes of direction.
    const int dirs[] = {0, 0, 1, 0, 1};
    for (int dir : dirs)
        relay_line_release(line.get(), dir, 1, 2 * S);
    relay_line_release(line.get(), 0, 0, 2 * S); // an empty delivery is no turn
    EXPECT_EQ(3u, line->turnarounds);
}

TEST(RelayLineTest, TimesEachEndsAnswerFromTheOtherEndsLastByte) {
    auto line = std::make_unique<relay_line>();
    relay_line_init(line.get(), 100000); // 100 us per byte
    const uint8_t bytes[3] = {};
    relay_line_accept(line.get(), 0, bytes, 3, 0); // due at 100, 200, 300 us
    relay_line_release(line.get(), 0, 2, 200000);
    // The device talks before the request has crossed: that is no answer.
    relay_line_accept(line.get(), 1, bytes, 1, 250000); // due at 350 us
    relay_line_release(line.get(), 0, 1, 310000);       // 10 us late
    relay_line_release(line.get(), 1, 1, 350000);       // on time
    relay_line_accept(line.get(), 0, bytes, 3, 400000); // the host, 50 us after
    relay_line_release(line.get(), 0, 3, 700000);       // on time
    relay_line_accept(line.get(), 1, bytes, 2, 790000); // the device, 90 us after
    relay_line_release(line.get(), 1, 2, 995000);       // 5 us late
    EXPECT_EQ(1u, line->responses[0].count);
    EXPECT_EQ(50000, line->responses[0].total_ns);
    EXPECT_EQ(1u, line->responses[1].count);
    EXPECT_EQ(90000, line->responses[1].total_ns);
    EXPECT_EQ(4u, line->lateness_count);
    EXPECT_EQ(15000, line->lateness_total_ns);
}

} // namespace
