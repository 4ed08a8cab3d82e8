// Answers that arrive while the frame in flight still has bytes the device
// has not been sent: the device cannot have read that request, so an
// acknowledgement is an unexpected answer and nothing of the frame is
// skipped; a refusal sends the whole frame again. Over HID a long frame
// goes out one report per step; on a serial line a frame longer than the
// report buffer goes out in two writes.
#include <gtest/gtest.h>

#include <memory>

#include "tests/transport/wire_linux.h"

namespace {

// The piece is the frame's start: not empty (an empty piece would begin
// any frame) and no longer than the frame.
::testing::AssertionResult IsStartOf(const Bytes &piece, const Bytes &frame) {
    if (piece.empty())
        return ::testing::AssertionFailure() << "nothing was sent";
    if (piece.size() > frame.size() || !std::equal(piece.begin(), piece.end(), frame.begin()))
        return ::testing::AssertionFailure() << "the piece is not the frame's start";
    return ::testing::AssertionSuccess();
}

// Answers to the long request (answer type given; 0xFF: a good brace message).
Bytes answer_to(const link_slot *slot, uint8_t type) {
    if (type == 0xFF) {
        return SimBraceMessage(true);
    }
    return answer_frame(static_cast<uint8_t>(link_slot_seq(slot)), type, 0);
}

TEST(TransportMidFrame, AnswerBeforeTheFrameIsOut) {
    const uint8_t ack = 1;
    const uint8_t good_brace = 0xFF;
    const uint8_t refusal = 2;
    struct Case {
        const char *name;
        bool second_in_flight; // the long frame follows a short one that was answered
        uint8_t answer;
        int result;
    };
    const Case cases[] = {
        {"acknowledgement", false, ack, DEV_POLL_UNEXPECTED},
        {"good brace message", false, good_brace, DEV_POLL_UNEXPECTED},
        {"acknowledgement while the other slot is mid-frame", true, ack, DEV_POLL_UNEXPECTED},
        {"good brace while the other slot is mid-frame", true, good_brace, DEV_POLL_UNEXPECTED},
        {"refusal", false, refusal, DEV_POLL_GOING},
        {"refusal while the other slot is mid-frame", true, refusal, DEV_POLL_GOING},
    };
    for (bool hid : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(hid ? "HID: " : "serial: ") + c.name);
            std::unique_ptr<Wire> wire = make_wire(hid);
            ASSERT_TRUE(wire);
            HostLink host;
            link_slot *first = nullptr;
            link_slot *long_slot = nullptr;
            const Bytes chunk = wire->LongChunk();
            if (c.second_in_flight) {
                first = host.Lock(1);
                long_slot = host.Data(uint32_t(chunk.size()), uint32_t(chunk.size()), 1, chunk);
            } else {
                long_slot = host.Data(uint32_t(chunk.size()), uint32_t(chunk.size()), 1, chunk);
                host.Lock(0);
            }
            const Bytes frame = ring_bytes(long_slot->ring);

            ASSERT_EQ(host.Poll(wire->Port()), DEV_POLL_STARTED);
            if (c.second_in_flight) {
                ASSERT_EQ(wire->Take(), ring_bytes(first->ring));
                wire->Answer(answer_to(first, 1));
                ASSERT_EQ(host.Poll(wire->Port()), DEV_POLL_GOING);
                ASSERT_EQ(host.answered, first);
            }
            const Bytes first_piece = wire->Take();
            ASSERT_TRUE(IsStartOf(first_piece, frame));
            ASSERT_LT(first_piece.size(), frame.size()) << "the frame needs more than one write";

            wire->Answer(answer_to(long_slot, c.answer));
            EXPECT_EQ(host.Poll(wire->Port()), c.result);
            EXPECT_EQ(long_slot->busy, 1) << "the slot is not released";
            EXPECT_EQ(host.answered, nullptr);
            if (c.result == DEV_POLL_UNEXPECTED) {
                EXPECT_EQ(host.rx_state, DEV_POLL_UNEXPECTED);
            } else {
                EXPECT_EQ(long_slot->resends, 1);
                EXPECT_TRUE(IsStartOf(wire->Take(), frame)) << "the frame again from its start";
            }
        }
    }
}

} // namespace
