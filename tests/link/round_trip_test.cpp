// Frames written by the encoders and the answer writer, with junk, brace
// messages and dollar lines between them, are fed to the detector in pieces
// of every size; whatever the cut, the same messages come back out.
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

enum Kind { ANSWER, REQUEST, BRACE, LINE };
using Item = std::pair<Kind, Bytes>; // kind, unescaped body without check (or raw bytes)

struct Stream {
    Bytes bytes;
    std::vector<Item> items;
    size_t junk = 0; // bytes reported as junk or as a broken message

    void add_junk(const Bytes &b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        junk += b.size();
    }
    void add_raw(Kind kind, const Bytes &b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        items.emplace_back(kind, b);
    }
};

// Captures what an encoder wrote into a scratch ring and appends it.
template <typename Write> void append_frame(Stream &s, Kind kind, const Bytes &body, Write write) {
    TestRing scratch;
    ASSERT_EQ(write(&scratch.ring), 1);
    Bytes frame = scratch.drain();
    s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
    s.items.emplace_back(kind, body);
}

link_msg answer(uint8_t seq, uint8_t type, uint8_t code, const Bytes &payload) {
    link_msg msg{};
    msg.seq = seq;
    msg.type = type;
    msg.code = code;
    msg.payload_length = static_cast<uint16_t>(payload.size());
    std::copy(payload.begin(), payload.end(), msg.payload);
    return msg;
}

Bytes answer_body(const link_msg &m) {
    Bytes head = {m.seq, m.type, m.code, static_cast<uint8_t>(m.payload_length >> 8),
                  static_cast<uint8_t>(m.payload_length)};
    return concat({head, Bytes(m.payload, m.payload + m.payload_length)});
}

Stream build_stream() {
    Stream s;
    Bytes chunk(200);
    for (size_t i = 0; i < chunk.size(); i++) {
        chunk[i] = static_cast<uint8_t>(i * 7);
    }
    chunk.front() = chunk.back() = 0x9B;
    Bytes sign_payload(20);
    for (size_t i = 0; i < sign_payload.size(); i++) {
        sign_payload[i] = static_cast<uint8_t>(0x90 + i);
    }
    const link_msg answers[] = {
        answer(0x00, 1, 0, {}),
        answer(0x85, 1, 0x85, Bytes(LINK_PAYLOAD_MAX, 0x9B)),
        answer(0x9B, 0, 0, {0x9B}),
        answer(0x42, 2, 0, sign_payload),
    };
    auto add_answer = [&s](const link_msg &m) {
        append_frame(s, ANSWER, answer_body(m),
                     [&m](link_ring *r) { return link_put_answer(r, &m); });
    };

    s.add_junk({0x78, 0x79});
    add_answer(answers[0]);
    // Line noise with an invalid escape right before a frame: some cuts
    // leave the noise and the marker's 9B in one piece and A8 in the next.
    s.add_junk({0x9B, 0x41});
    add_answer(answers[0]);
    // Noise that ends in a lone 0x9B, or a run of them, right before a
    // frame: outside a frame a 0x9B is no escape, so 9B A8 still opens it.
    s.add_junk({0x41, 0x9B});
    add_answer(answers[0]);
    s.add_junk({0x9B, 0x9B, 0x9B});
    add_answer(answers[0]);
    // Runs of '{' and '$': each opener but the last is a broken message.
    s.add_junk({0x7B, 0x7B});
    s.add_raw(BRACE, {0x7B, 0x41, 0x42, 0x03, 0x7D});
    s.add_junk({0x24, 0x24});
    s.add_raw(LINE, {0x24, 0x0A});
    append_frame(s, REQUEST, concat({{0x9B, LINK_CMD_DATA, 0x00, 0x00, 0xC8}, chunk}),
                 [&chunk](link_ring *r) {
                     return link_req_data(r, nullptr, nullptr, 1000, 200, 0x9B, 0, chunk.data(),
                                          200);
                 });
    s.add_raw(BRACE, {0x7B, 0x41, 0x42, 0x03, 0x7D});
    add_answer(answers[1]);
    s.add_raw(LINE, {0x24, 0x68, 0x69, 0x0A});
    add_answer(answers[2]);
    append_frame(s, REQUEST, {0x9D, LINK_CMD_LOCK, 0x01},
                 [](link_ring *r) { return link_req_lock(r, nullptr, nullptr, 0x9D, 1); });
    append_frame(s, REQUEST, {0x01, LINK_CMD_SIGN}, [](link_ring *r) {
        return link_req_sign(r, nullptr, nullptr, nullptr, nullptr, 0x01);
    });
    add_answer(answers[3]);
    s.add_junk({0x7A});
    return s;
}

struct Receiver {
    TestRing rx;
    link_parser parser{};
    std::vector<Item> items;
    size_t junk = 0;
    bool failed = false;

    explicit Receiver(uint16_t start) {
        link_parser_init(&parser, nullptr, nullptr, nullptr, nullptr);
        rx.ring.write_count = rx.ring.read_count = parser.scan_count = start;
    }

    Bytes take_raw() {
        Bytes out;
        while (link_pending(&parser) > 0) {
            out.push_back(static_cast<uint8_t>(link_take(&parser, &rx.ring)));
        }
        return out;
    }

    void read_frame() {
        link_take(&parser, &rx.ring);
        link_take(&parser, &rx.ring);
        link_msg msg{};
        if (!link_take_escaped(&parser, &rx.ring, &msg.seq) ||
            !link_take_escaped(&parser, &rx.ring, &msg.type)) {
            failed = true;
            return;
        }
        if (msg.type <= 2) {
            failed |= link_decode(&parser, &rx.ring, &msg, msg.seq ^ msg.type) != 0;
            items.emplace_back(ANSWER, answer_body(msg));
        } else {
            Bytes body = {msg.seq, msg.type};
            uint8_t byte = 0;
            while (link_pending(&parser) > 2 && link_take_escaped(&parser, &rx.ring, &byte)) {
                body.push_back(byte);
            }
            uint8_t sum = 0;
            for (uint8_t b : body) {
                sum ^= b;
            }
            failed |= sum != 0; // the check byte folds the body to zero
            body.pop_back();
            items.emplace_back(REQUEST, body);
        }
        failed |= link_pending(&parser) != 2; // only the end marker is left
    }

    void detect_all() {
        for (int r = link_detect(&parser, &rx.ring); r != LINK_DETECT_NONE;
             r = link_detect(&parser, &rx.ring)) {
            switch (r) {
            case LINK_DETECT_FRAME:
                read_frame();
                break;
            case LINK_DETECT_BRACE:
                failed |= link_brace_check(&parser, &rx.ring) != 1;
                items.emplace_back(BRACE, take_raw());
                break;
            case LINK_DETECT_LINE:
                items.emplace_back(LINE, take_raw());
                break;
            case LINK_DETECT_JUNK:
            case LINK_DETECT_BROKEN:
                junk += static_cast<size_t>(link_pending(&parser));
                break;
            default:
                failed = true;
            }
            link_consume(&parser, &rx.ring);
        }
    }

    // Puts one piece as the transport would: what fits, detect, the rest.
    void receive(const uint8_t *piece, size_t count) {
        while (count > 0 && !failed) {
            uint32_t room = rx.ring.mask - 2u - link_ring_used(&rx.ring);
            uint16_t n = static_cast<uint16_t>(std::min<size_t>(count, room));
            if (n == 0 || link_ring_put_block(&rx.ring, piece, n) != n) {
                failed = true;
                return;
            }
            piece += n;
            count -= n;
            detect_all();
        }
    }
};

} // namespace

TEST(LinkRoundTrip, EveryPieceSizeYieldsTheSameMessages) {
    const Stream stream = build_stream();
    for (uint16_t start : {0, 65000}) { // the second start wraps the counters
        for (size_t piece = 1; piece <= stream.bytes.size(); piece++) {
            Receiver rx(start);
            for (size_t at = 0; at < stream.bytes.size(); at += piece) {
                rx.receive(stream.bytes.data() + at, std::min(piece, stream.bytes.size() - at));
            }
            ASSERT_FALSE(rx.failed) << "piece " << piece << " start " << start;
            ASSERT_EQ(rx.items, stream.items) << "piece " << piece << " start " << start;
            ASSERT_EQ(rx.junk, stream.junk) << "piece " << piece << " start " << start;
            ASSERT_EQ(link_ring_used(&rx.rx.ring), 0);
        }
    }
}
