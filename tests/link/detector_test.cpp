/*
 * Checks how link_detect cuts a byte stream into frames, brace messages, lines, junk and broken
 * pieces. A pass judges bytes in the ring and reports one result with its count of pending bytes;
 * these are taken or consumed before the next pass. Parser and ring keep separate counters that
 * must stay in step, which in_step verifies, also across partial input and a full ring. Further
 * tests cover the brace check, the escaped readers and the look-ahead of link_answer_missing.
 */
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Report = std::pair<int, int>; // detector result, pending bytes
using Reports = std::vector<Report>;

struct Detector {
    TestRing rx;
    link_parser parser{};

    Detector() { link_parser_init(&parser, nullptr, nullptr, nullptr, nullptr); }

    // Passes with a consume after each result, until a pass reports nothing.
    Reports run() {
        Reports out;
        // A pass without a result is not consumed, so an unfinished message stays in the ring and
        // a later run continues it.
        for (int r = link_detect(&parser, &rx.ring); r != LINK_DETECT_NONE;
             r = link_detect(&parser, &rx.ring)) {
            out.emplace_back(r, link_pending(&parser));
            link_consume(&parser, &rx.ring);
        }
        return out;
    }

    // The invariant that ties the parser to the ring's read position.
    bool in_step() const {
        // Bytes judged but not yet read are either pending, the reported message, or carry, the
        // start of the next one. The cast keeps the difference right when a 16-bit counter wraps,
        // for example 2 - 65534 = 4.
        uint16_t scanned = static_cast<uint16_t>(parser.scan_count - rx.ring.read_count);
        return scanned == parser.pending + parser.carry;
    }
};

const Bytes kAnswer = {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x9B, 0xB7};

} // namespace

TEST(LinkDetector, CutsAMixedStream) {
    Detector d;
    d.rx.feed(
        concat({{0x55, 0x66}, kAnswer, {0x7B, 0x41, 0x42, 0x03, 0x7D, 0x24, 0x68, 0x69, 0x0A}}));
    // Each report is the bytes at the read position, so check them too.
    struct Expect {
        int result;
        Bytes bytes;
    } expected[] = {
        {LINK_DETECT_JUNK, {0x55, 0x66}},
        {LINK_DETECT_FRAME, kAnswer},
        {LINK_DETECT_BRACE, {0x7B, 0x41, 0x42, 0x03, 0x7D}},
        {LINK_DETECT_LINE, {0x24, 0x68, 0x69, 0x0A}},
    };
    for (const Expect &e : expected) {
        ASSERT_EQ(link_detect(&d.parser, &d.rx.ring), e.result);
        Bytes got;
        // link_take stops at the end of the reported message, not at the end of the ring, which
        // already holds the following ones.
        while (link_pending(&d.parser) > 0) {
            got.push_back(static_cast<uint8_t>(link_take(&d.parser, &d.rx.ring)));
        }
        EXPECT_EQ(got, e.bytes);
        link_consume(&d.parser, &d.rx.ring);
        EXPECT_TRUE(d.in_step());
    }
    EXPECT_EQ(link_detect(&d.parser, &d.rx.ring), LINK_DETECT_NONE);
}

TEST(LinkDetector, FrameArrivingInPieces) {
    Detector d;
    d.rx.feed({0x9B, 0xA8, 0x00, 0x01, 0x00});
    EXPECT_EQ(d.run(), Reports{});
    EXPECT_TRUE(d.in_step());
    // The piece ends on the 9B of the end marker, so the parser must remember an open escape
    // between passes. The pieces add up to 5 + 4 + 1 = 10 bytes.
    d.rx.feed({0x00, 0x00, 0x01, 0x9B});
    EXPECT_EQ(d.run(), Reports{});
    d.rx.feed({0xB7});
    EXPECT_EQ(d.run(), (Reports{{LINK_DETECT_FRAME, 10}}));
}

TEST(LinkDetector, EscapesMarkersAndNesting) {
    // Inside a frame 9B 9B is data, 9B A8 a new start and 9B B7 the end. Another partner breaks
    // the frame and counts as part of it: 9B A8 01 9B 41 is broken with 5 bytes. If the partner is
    // '{', the broken part ends before it, at 4 bytes, and the brace message begins there. A
    // second start breaks the open message but is kept for the new one, giving 4 broken bytes and
    // then a frame of 5.
    struct Case {
        const char *name;
        Bytes stream;
        Reports reports;
    } cases[] = {
        {"escaped 9B then A8 is data",
         {0x9B, 0xA8, 0x01, 0x9B, 0x9B, 0xA8, 0x02, 0x9B, 0xB7},
         {{LINK_DETECT_FRAME, 9}}},
        {"escaped check byte before the end",
         {0x9B, 0xA8, 0x00, 0x9B, 0x9B, 0x9B, 0xB7},
         {{LINK_DETECT_FRAME, 7}}},
        {"invalid escape breaks a frame",
         {0x9B, 0xA8, 0x01, 0x9B, 0x41, 0x42},
         {{LINK_DETECT_BROKEN, 5}, {LINK_DETECT_JUNK, 1}}},
        {"end marker without a frame", {0x9B, 0xB7}, {{LINK_DETECT_BROKEN, 2}}},
        {"new start inside a frame",
         {0x9B, 0xA8, 0x01, 0x02, 0x9B, 0xA8, 0x03, 0x9B, 0xB7},
         {{LINK_DETECT_BROKEN, 4}, {LINK_DETECT_FRAME, 5}}},
        {"brace and line bytes inside a frame",
         {0x9B, 0xA8, 0x7B, 0x24, 0x0A, 0x7D, 0x9B, 0xB7},
         {{LINK_DETECT_FRAME, 8}}},
        {"9B inside a brace message is plain", {0x7B, 0x9B, 0x41, 0x7D}, {{LINK_DETECT_BRACE, 4}}},
        {"brace inside a brace",
         {0x7B, 0x41, 0x7B, 0x42, 0x43, 0x7D},
         {{LINK_DETECT_BROKEN, 2}, {LINK_DETECT_BRACE, 4}}},
        {"line inside a line",
         {0x24, 0x41, 0x24, 0x42, 0x0A},
         {{LINK_DETECT_BROKEN, 2}, {LINK_DETECT_LINE, 3}}},
        {"invalid escape outside a frame is junk", {0x9B, 0x41, 0x42}, {{LINK_DETECT_JUNK, 3}}},
        {"invalid escape by '{' opens a brace",
         {0x9B, 0xA8, 0x01, 0x9B, 0x7B, 0x41, 0x41, 0x7D},
         {{LINK_DETECT_BROKEN, 4}, {LINK_DETECT_BRACE, 4}}},
        {"junk before a start marker",
         {0x41, 0x9B, 0xA8, 0x9B, 0xB7},
         {{LINK_DETECT_JUNK, 1}, {LINK_DETECT_FRAME, 4}}},
    };
    for (const Case &c : cases) {
        Detector d;
        d.rx.feed(c.stream);
        EXPECT_EQ(d.run(), c.reports) << c.name;
        // Equal counters mean the reports covered the whole stream, with no byte lost or counted
        // twice.
        EXPECT_EQ(d.rx.ring.read_count, d.rx.ring.write_count) << c.name;
        EXPECT_TRUE(d.in_step()) << c.name;
    }
}

// A pass that ends on an unpaired 0x9B outside a frame cannot know yet
// whether it starts a marker: it reports nothing until the next byte comes.
TEST(LinkDetector, UnpairedEscapeAtThePassEndWaitsForItsPartner) {
    struct Case {
        const char *name;
        Bytes first;
        Bytes second;
        Reports after_second;
    } cases[] = {
        {"invalid escape, then a start marker cut after its 9B",
         {0x9B, 0x41, 0x9B},
         {0xA8, 0x00, 0x9B, 0xB7},
         {{LINK_DETECT_JUNK, 2}, {LINK_DETECT_FRAME, 5}}},
        {"plain junk, then a start marker cut after its 9B",
         {0x41, 0x42, 0x9B},
         {0xA8, 0x00, 0x9B, 0xB7},
         {{LINK_DETECT_JUNK, 2}, {LINK_DETECT_FRAME, 5}}},
        {"an escaped 9B pair before the unpaired one",
         {0x41, 0x9B, 0x9B, 0x9B},
         {0xA8, 0x9B, 0xB7},
         {{LINK_DETECT_JUNK, 3}, {LINK_DETECT_FRAME, 4}}},
        {"the partner is no marker", {0x9B, 0x41, 0x9B}, {0x42}, {{LINK_DETECT_JUNK, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Detector d;
        d.rx.feed(c.first);
        // The junk in front of the unpaired 9B is held back as well. In the first case 9B 41 is
        // reported as 2 bytes only once A8 shows that the last 9B belongs to a frame; with 42
        // instead, all 4 bytes are junk.
        EXPECT_EQ(d.run(), Reports{});
        d.rx.feed(c.second);
        EXPECT_EQ(d.run(), c.after_second);
        EXPECT_EQ(d.rx.ring.read_count, d.rx.ring.write_count);
        EXPECT_TRUE(d.in_step());
    }
}

// A full ring is thrown away whole; detection then starts afresh with the
// next byte, whatever state the parser had.
TEST(LinkDetector, FullRingIsThrownAwayAndDetectionRestarts) {
    struct Case {
        const char *name;
        Bytes seen_first; // bytes a pass has judged before the ring fills
        int result;
    } cases[] = {
        {"open frame", {0x9B, 0xA8, 0x01}, LINK_DETECT_BROKEN},
        {"open brace", {0x7B, 0x01}, LINK_DETECT_BROKEN},
        {"no message seen", {}, LINK_DETECT_JUNK},
        {"start marker carried after junk", {0x41, 0x9B, 0xA8}, LINK_DETECT_BROKEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Detector d;
        d.rx.ring.write_count = d.rx.ring.read_count = 60000; // across the counter wrap
        // The parser's counter has to move together with the ring's, or the parser would take the
        // difference for bytes it has already judged.
        d.parser.scan_count = 60000;
        d.rx.feed(c.seen_first);
        if (!c.seen_first.empty()) {
            // Only the case with the carried marker reports here: one byte of junk. Consuming it
            // leaves 9B A8 judged but unread, so a message is open when the ring fills.
            int first = link_detect(&d.parser, &d.rx.ring);
            if (first != LINK_DETECT_NONE) {
                link_consume(&d.parser, &d.rx.ring);
            }
        }
        // The put does the filling and returns a negative value once the ring is full, at 1022
        // bytes.
        while (link_ring_put(&d.rx.ring, 0x42) >= 0) {
        }
        ASSERT_EQ(link_ring_used(&d.rx.ring), 1022);
        EXPECT_EQ(link_detect(&d.parser, &d.rx.ring), c.result);
        EXPECT_EQ(link_pending(&d.parser), 1022);
        // With the flags cleared, the answer fed below is recognised as a new frame and not as the
        // rest of the old message.
        EXPECT_FALSE(d.parser.in_frame || d.parser.in_brace || d.parser.in_line);
        link_consume(&d.parser, &d.rx.ring);
        EXPECT_EQ(link_ring_used(&d.rx.ring), 0);
        EXPECT_TRUE(d.in_step());

        d.rx.feed(kAnswer);
        EXPECT_EQ(d.run(), (Reports{{LINK_DETECT_FRAME, 10}}));
    }
}

TEST(LinkDetector, BraceCheck) {
    // The byte before '}' is the check, the XOR of the body: 41 ^ 42 = 03. Where that XOR is 0 or
    // a brace, 55 stands in for it: 3B ^ 40 = 7B is sent as 55, and so is 41 ^ 41 = 0, for which a
    // literal 00 is refused. For a body of 41 alone 55 is simply wrong, and with no body at all
    // the result is -1.
    struct Case {
        Bytes message;
        int result;
    } cases[] = {
        {{0x7B, 0x41, 0x42, 0x03, 0x7D}, 1},
        {{0x7B, 0x41, 0x42, 0x04, 0x7D}, 0},
        {{0x7B, 0x55, 0x7D}, -1}, // a check byte but no body
        {{0x7B, 0x41, 0x55, 0x7D}, 0},
        {{0x7B, 0x3B, 0x40, 0x55, 0x7D}, 1}, // body XOR is '{'
        {{0x7B, 0x3D, 0x40, 0x55, 0x7D}, 1}, // body XOR is '}'
        {{0x7B, 0x41, 0x41, 0x55, 0x7D}, 1}, // body XOR is 0
        {{0x7B, 0x41, 0x41, 0x00, 0x7D}, 0},
    };
    for (const Case &c : cases) {
        Detector d;
        d.rx.ring.write_count = d.rx.ring.read_count = 1022; // message wraps the storage
        d.parser.scan_count = 1022;
        d.rx.feed(c.message);
        ASSERT_EQ(link_detect(&d.parser, &d.rx.ring), LINK_DETECT_BRACE);
        EXPECT_EQ(link_brace_check(&d.parser, &d.rx.ring), c.result);
        EXPECT_EQ(d.rx.ring.read_count, 1022); // takes nothing
    }
}

TEST(LinkDetector, EscapedReaders) {
    struct Case {
        Bytes bytes;
        bool ok;
        uint8_t value;
        int16_t pending_after;
    } cases[] = {
        {{0x9B, 0x9B}, true, 0x9B, 0},
        {{0x9B, 0x00}, false, 0x9B, 0},
        {{0x41, 0x42}, true, 0x41, 1},
    };
    for (const Case &c : cases) {
        Detector d;
        d.rx.feed(c.bytes);
        // Set by hand because no detection has run, and the readers take only what is pending.
        d.parser.pending = static_cast<int16_t>(c.bytes.size());
        uint8_t value = 0;
        // A 9B with a wrong partner fails, yet both bytes are used up and value still receives 9B.
        EXPECT_EQ(link_take_escaped(&d.parser, &d.rx.ring, &value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(link_pending(&d.parser), c.pending_after);
    }

    Detector d;
    d.rx.feed({0x41});
    uint8_t value = 0;
    // The ring does hold a byte, but it is not pending, so the reader must leave it alone.
    EXPECT_FALSE(link_take_escaped(&d.parser, &d.rx.ring, &value)); // nothing pending
    d.parser.pending = 1;
    EXPECT_FALSE(link_take_escaped(&d.parser, &d.rx.ring, nullptr));
    uint16_t word = 7;
    EXPECT_FALSE(link_take_u16(&d.parser, &d.rx.ring, &word)); // only one byte there
    EXPECT_EQ(word, 7);

    Detector w;
    w.rx.feed({0x12, 0x9B, 0x9B, 0x01, 0x02, 0x03});
    w.parser.pending = 6;
    // The high byte comes first, and the doubled 9B counts as one: 12 and 9B 9B give 0x129B, with
    // three bytes left.
    ASSERT_TRUE(link_take_u16(&w.parser, &w.rx.ring, &word));
    EXPECT_EQ(word, 0x129B);
    uint8_t dest[2];
    // Asking for 3 bytes with room for 2 is refused before anything is taken, so the next call
    // still starts at 01.
    EXPECT_FALSE(link_take_bytes(&w.parser, &w.rx.ring, dest, 3, 2)); // over capacity
    ASSERT_TRUE(link_take_bytes(&w.parser, &w.rx.ring, dest, 2, 2));
    EXPECT_EQ(Bytes(dest, dest + 2), (Bytes{0x01, 0x02}));
}

TEST(LinkDetector, NullArgumentsAreRefused) {
    TestRing t;
    link_parser parser{};
    EXPECT_EQ(link_detect(nullptr, &t.ring), LINK_DETECT_NONE);
    EXPECT_EQ(link_detect(&parser, nullptr), LINK_DETECT_NONE);
    EXPECT_FALSE(link_parser_reset(nullptr));
    EXPECT_EQ(link_pending(nullptr), 0);
    // Neither argument is null here; the zeroed parser has nothing pending, and that gives -1 as
    // well.
    EXPECT_EQ(link_take(&parser, &t.ring), -1);
    EXPECT_EQ(link_brace_check(nullptr, &t.ring), -1);
}

TEST(LinkDetector, AnswerMissingLooksAheadWithoutMoving) {
    // The expected number is the least that must still arrive before a message can be complete.
    // The shortest frame has 10 bytes, so a lone 9B lacks 9 and five received bytes lack 5. An
    // open brace message '{', 'A' lacks its check byte and '}', which makes 2. Where nothing has
    // been opened the answer is 1, and 0 means a whole message is there.
    struct Case {
        const char *what;
        Bytes scanned; // fed and judged by the real detector first
        Bytes fresh;   // fed after, not yet judged
        int16_t missing;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 1},
        {"junk only", {}, {0x55, '$', 'h'}, 1},
        {"a lone 0x9B may open a frame", {}, {0x9B}, 9},
        {"start marker and three bytes", {}, {0x9B, 0xA8, 0x00, 0x01, 0x00}, 5},
        {"all but the end marker's last byte", {}, Bytes(kAnswer.begin(), kAnswer.end() - 1), 1},
        {"whole frame", {}, kAnswer, 0},
        {"junk, then a whole frame", {}, concat({{0x55, '$', 'x', '\n'}, kAnswer}), 0},
        {"frame whose start the detector has seen", Bytes(kAnswer.begin(), kAnswer.begin() + 4),
         Bytes(kAnswer.begin() + 4, kAnswer.end()), 0},
        {"brace message open", {}, {'{', 'A'}, 2},
        {"whole brace message", {}, {0x7B, 0x41, 0x42, 0x03, 0x7D}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Detector d;
        d.rx.feed(c.scanned);
        // Brings the parser to the state after the scanned bytes, for one case in the middle of a
        // frame, so the look-ahead has to continue from there and not from a fresh start.
        d.run();
        d.rx.feed(c.fresh);
        const link_parser before = d.parser;
        const link_ring ring_before = d.rx.ring;
        EXPECT_EQ(link_answer_missing(&d.parser, &d.rx.ring), c.missing);
        EXPECT_EQ(d.parser.scan_count, before.scan_count);
        EXPECT_EQ(d.parser.pending, before.pending);
        EXPECT_EQ(d.parser.in_frame, before.in_frame);
        EXPECT_EQ(d.rx.ring.read_count, ring_before.read_count);
    }
    EXPECT_EQ(link_answer_missing(nullptr, nullptr), 1);
}
