// Answers are matched to requests by their sequence byte, on a serial line
// and over HID: a late copy of an accepted answer is dropped; a refusal or
// failure for a request already taken as accepted, an answer for the
// request not yet sent and an answer naming no request end the run, once
// the run has had its first answer; before that such an answer was left by
// an earlier run and is dropped.
#include <gtest/gtest.h>

#include "tests/transport/wire_linux.h"

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Steps until an answer settles a request or the run ends.
int poll_until_answered(HostLink &host, Wire &wire, int max_steps = 5) {
    int result = DEV_POLL_STARTED;
    for (int i = 0; i < max_steps; i++) {
        result = host.Poll(wire.Port());
        if (host.answered || result < 0) {
            break;
        }
    }
    return result;
}

TEST(TransportSequence, AnswerCountsOnlyForTheRequestItNames) {
    // Lock is request 0, signature request 1, the chunk claimed after the
    // lock's answer request 2.
    const Bytes ack0 = answer_frame(0, 1, 0);
    const Bytes ack1 = answer_frame(1, 1, 0);
    const Bytes brace = SimBraceMessage(true);
    struct Case {
        const char *name;
        Bytes to_lock; // settles the lock
        Bytes to_sign; // while the signature request is in flight
        int rx_state;  // after to_sign; DEV_POLL_GOING: dropped, the run goes on
    };
    const Case cases[] = {
        // Before the run's first answer: left from an earlier run.
        {"answers naming other requests before the first",
         concat({answer_frame(0x57, 1, 0), answer_frame(0x40, 0, 0), ack0}),
         {},
         DEV_POLL_GOING},
        {"duplicate answer", concat({ack0, ack0}), {}, DEV_POLL_GOING},
        {"stale answer after the next request went out", ack0, ack0, DEV_POLL_GOING},
        {"binary answer after a brace acknowledgement", concat({brace, ack0}), {}, DEV_POLL_GOING},
        {"brace acknowledgement, then a refusal", brace, answer_frame(0, 0, 0),
         DEV_POLL_UNEXPECTED},
        {"brace acknowledgement, then a failure code", brace, answer_frame(0, 1, 5),
         DEV_POLL_UNEXPECTED},
        {"copy that now refuses", ack0, answer_frame(0, 2, 0), DEV_POLL_UNEXPECTED},
        {"unknown sequence", ack0, answer_frame(0x40, 1, 0), DEV_POLL_UNEXPECTED},
        {"answer for the other slot, not yet sent", ack0, answer_frame(2, 1, 0),
         DEV_POLL_UNEXPECTED},
    };
    for (bool hid : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(hid ? "HID: " : "serial: ") + c.name);
            std::unique_ptr<Wire> wire = make_wire(hid);
            ASSERT_TRUE(wire);
            HostLink host;
            link_slot *lock = host.Lock(1);
            link_slot *sign = host.Sign();
            ASSERT_EQ(host.Poll(wire->Port()), DEV_POLL_STARTED);
            ASSERT_EQ(wire->Take(), ring_bytes(lock->ring));

            wire->Answer(c.to_lock);
            ASSERT_EQ(poll_until_answered(host, *wire), DEV_POLL_GOING);
            ASSERT_EQ(host.answered, lock);
            link_slot *chunk = host.Data(200, 4, 0, Bytes(4, 0x9B));
            ASSERT_EQ(wire->Take(), ring_bytes(sign->ring));

            if (!c.to_sign.empty()) {
                wire->Answer(c.to_sign);
            }
            poll_until_answered(host, *wire, 3);
            EXPECT_EQ(host.rx_state, c.rx_state);
            EXPECT_EQ(sign->busy, 1) << "nothing but its own answer settles the signature";
            EXPECT_EQ(chunk->busy, 1);
            if (c.rx_state != DEV_POLL_GOING) {
                continue;
            }
            // Its own answer still settles it, and the chunk goes out next.
            wire->Take(); // over HID the host re-opened the exchange
            wire->Answer(ack1);
            EXPECT_EQ(poll_until_answered(host, *wire), DEV_POLL_GOING);
            EXPECT_EQ(host.answered, sign);
            EXPECT_EQ(wire->Take(), ring_bytes(chunk->ring));
        }
    }
}

} // namespace
