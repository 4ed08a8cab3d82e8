/*
 * Pins down the bytes, status text and answer handler that the link_req_ encoders produce, and the
 * limits of the writers beneath them. One table of cases drives three tests: with every output
 * supplied, without a ring, and without status and handler, which shows that the outputs do not
 * depend on each other. The later tests cover full rings, missing payloads, percent texts, the
 * escaping writers and link_put_answer. A frame is 9B A8, the body with each 9B doubled, a check
 * byte that is the XOR of the unescaped body, then 9B B7.
 */
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Encoder = std::function<uint8_t(link_ring *, link_answer_handler *, link_status *)>;

// The middle byte equals the escape byte, so it goes out twice but counts once in the length field
// and in the check.
const uint8_t kChunk[] = {0x11, 0x9B, 0x22};
const uint8_t kProgramData[] = {0xAA, 0xBB};
const uint8_t kWriteData[] = {0x01};
// Only compared as a pointer value in these tests, never dereferenced, so it need not point at an
// object.
void *const kHandlerData = reinterpret_cast<void *>(0x1234);
// Lives at namespace scope so that the captureless lambdas in kFrames can pass its address. Its
// value carries over from case to case, so a test that checks it must clear it first.
void *g_handler_data_slot = nullptr;

struct FrameCase {
    const char *name;
    Encoder encode;
    // The complete frame as it leaves the ring, with markers, doubled bytes and check byte.
    Bytes frame;
    // Being a std::string, it makes EXPECT_EQ compare characters with status.text; two plain char
    // pointers would be compared by address.
    std::string text;
    link_answer_handler handler;
};

const FrameCase kFrames[] = {
    {"lock on",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_lock(r, h, s, 0x00, 1);
     },
     {0x9B, 0xA8, 0x00, 0x07, 0x01, 0x06, 0x9B, 0xB7},
     "Connection: Enabled!",
     link_ans_plain},
    {"lock off",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_lock(r, h, s, 0x00, 0);
     },
     {0x9B, 0xA8, 0x00, 0x07, 0x00, 0x07, 0x9B, 0xB7},
     "Connection: Disable!\r\nApplication transfer completed!",
     link_ans_plain},
    {"check byte 9B is escaped before the end marker",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // The check is 9D ^ 07 ^ 01 = 9B, so it is doubled like a body byte. The frame then ends
         // 9B 9B 9B B7: the first pair is the check, the second the end marker.
         return link_req_lock(r, h, s, 0x9D, 1);
     },
     {0x9B, 0xA8, 0x9D, 0x07, 0x01, 0x9B, 0x9B, 0x9B, 0xB7},
     "Connection: Enabled!",
     link_ans_plain},
    {"sequence 9B is escaped and enters the check once",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // The check is 9B ^ 07 ^ 01 = 9D. Folding in both copies of the doubled byte would cancel
         // them and give 06.
         return link_req_lock(r, h, s, 0x9B, 1);
     },
     {0x9B, 0xA8, 0x9B, 0x9B, 0x07, 0x01, 0x9D, 0x9B, 0xB7},
     "Connection: Enabled!",
     link_ans_plain},
    {"data chunk with 9B in its data",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // The length field says 00 03 although the data takes four places in the ring. The
         // percentage comes from 3 sent of 1000, which is 0.3.
         return link_req_data(r, h, s, 1000, 3, 0x02, 0, kChunk, 3);
     },
     {0x9B, 0xA8, 0x02, 0x08, 0x00, 0x00, 0x03, 0x11, 0x9B, 0x9B, 0x22, 0xA1, 0x9B, 0xB7},
     "Sending 3 of 1000 bytes\r\nTransfer is 0.3% complete",
     link_ans_plain},
    {"empty last data chunk",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // The last flag goes into the body as 01 and adds the third status line. With a length of
         // 00 00 the check byte follows the length directly.
         return link_req_data(r, h, s, 400, 400, 0x01, 1, kChunk, 0);
     },
     {0x9B, 0xA8, 0x01, 0x08, 0x01, 0x00, 0x00, 0x08, 0x9B, 0xB7},
     "Sending 400 of 400 bytes\r\nTransfer is 100.0% complete\r\n"
     "Waiting for installation confirmation",
     link_ans_plain},
    {"signature check",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_sign(r, h, &g_handler_data_slot, kHandlerData, s, 0x01);
     },
     {0x9B, 0xA8, 0x01, 0x0D, 0x0C, 0x9B, 0xB7},
     "Application signature check",
     link_ans_sign},
    {"read",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_read(r, h, &g_handler_data_slot, kHandlerData, s, 0x03);
     },
     {0x9B, 0xA8, 0x03, 0x0A, 0x09, 0x9B, 0xB7},
     "Reading",
     link_ans_read},
    {"erase",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // Address and length both go out as four bytes, high byte first: 4096 becomes 00 00 10
         // 00.
         return link_req_erase(r, h, s, 0x00, 0x08000000, 4096);
     },
     {0x9B, 0xA8, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x1C, 0x9B, 0xB7},
     "Erase address 0x08000000 4096 bytes",
     link_ans_plain},
    {"program",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // Unlike the erase length, the byte count here takes only two bytes, 00 02, and the data
         // follows it.
         return link_req_program(r, h, s, 0x05, 0x12345678, kProgramData, 2);
     },
     {0x9B, 0xA8, 0x05, 0x05, 0x12, 0x34, 0x56, 0x78, 0x00, 0x02, 0xAA, 0xBB, 0x1B, 0x9B, 0xB7},
     "Program address 0x12345678 2 bytes",
     link_ans_plain},
    {"start",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_start(r, h, s, 0x00, 1);
     },
     {0x9B, 0xA8, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x07, 0x9B, 0xB7},
     "Starting program",
     link_ans_plain},
    {"info read, 32-bit field with an escaped byte",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_info(r, h, s, 0x00, 1, 0x9B000000);
     },
     {0x9B, 0xA8, 0x00, 0x09, 0x01, 0x9B, 0x9B, 0x00, 0x00, 0x00, 0x93, 0x9B, 0xB7},
     "Reading information",
     link_ans_plain},
    {"info write",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         return link_req_info(r, h, s, 0x00, 0, 0);
     },
     {0x9B, 0xA8, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x9B, 0xB7},
     "Writing information",
     link_ans_plain},
    {"write",
     [](link_ring *r, link_answer_handler *h, link_status *s) {
         // The percent goes out as one byte, 50 = 0x32, ahead of the two-byte count 00 01 and the
         // single data byte.
         return link_req_write(r, h, s, 0x00, 1, 50, 1, kWriteData);
     },
     {0x9B, 0xA8, 0x00, 0x0B, 0x01, 0x32, 0x00, 0x01, 0x01, 0x38, 0x9B, 0xB7},
     "Writing 50 %",
     link_ans_write},
};

} // namespace

TEST(LinkFrameWriter, EncodesEachRequestByteForByte) {
    for (const FrameCase &c : kFrames) {
        SCOPED_TRACE(c.name);
        TestRing t;
        link_status status;
        link_status_reset(&status);
        // Stale text and a nonzero code are planted so that the checks below fail if an encoder
        // appends to the old status or leaves its code standing.
        link_status_append(&status, "left from the last request");
        status.code = 5;
        link_answer_handler handler = nullptr;
        EXPECT_EQ(c.encode(&t.ring, &handler, &status), 1);
        EXPECT_EQ(t.drain(), c.frame);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.length, c.text.size());
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(handler, c.handler);
    }
}

TEST(LinkFrameWriter, NullRingStillSetsStatusAndHandler) {
    for (const FrameCase &c : kFrames) {
        SCOPED_TRACE(c.name);
        link_status status;
        link_answer_handler handler = nullptr;
        g_handler_data_slot = nullptr;
        // The status was not reset here, so the exact text match also needs the encoder to reset
        // it before appending. A null ring is reported as 132, distinct from the 0 of a frame that
        // does not fit.
        EXPECT_EQ(c.encode(nullptr, &handler, &status), 132);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(handler, c.handler);
        // Only these two handlers come with a data pointer; in the other cases the slot must stay
        // null.
        bool stores_data = c.handler == link_ans_sign || c.handler == link_ans_read;
        EXPECT_EQ(g_handler_data_slot, stores_data ? kHandlerData : nullptr);
    }
}

TEST(LinkFrameWriter, NullStatusAndHandlerStillWriteTheFrame) {
    for (const FrameCase &c : kFrames) {
        SCOPED_TRACE(c.name);
        TestRing t;
        EXPECT_EQ(c.encode(&t.ring, nullptr, nullptr), 1);
        EXPECT_EQ(t.drain(), c.frame);
    }
}

TEST(LinkFrameWriter, WriteRequestCarriesItsPercent) {
    link_status status;
    // Status is the only output supplied, so the percent must be recorded even though no frame can
    // be written.
    link_req_write(nullptr, nullptr, &status, 0, 0, 73, 0, kWriteData);
    EXPECT_EQ(status.percent, 73u);
}

// The last put decides: a frame that ends exactly at the ring's limit fits,
// one byte more does not.
TEST(LinkFrameWriter, FrameThatDoesNotFitReportsZero) {
    uint8_t filler[7] = {};
    for (uint16_t used : {6, 7}) {
        TestRing t(16); // holds 14 bytes; the lock frame takes 8
        link_ring_put_block(&t.ring, filler, used);
        // With 6 bytes used, 6 + 8 = 14 just fits; with 7, 7 + 8 = 15 is one too many and the
        // encoder returns 0.
        EXPECT_EQ(link_req_lock(&t.ring, nullptr, nullptr, 0, 1), used == 6 ? 1 : 0) << used;
        EXPECT_LE(link_ring_used(&t.ring), 14);
    }
}

// A payload that is not there: the encoder reports it and writes no end
// marker, so no complete frame promises bytes it does not carry. No data
// with no length is an empty payload.
TEST(LinkFrameWriter, MissingPayloadBytesAreReportedNotFramed) {
    struct Case {
        const char *name;
        uint8_t (*encode)(link_ring *ring, uint16_t length);
    } cases[] = {
        {"program",
         [](link_ring *r, uint16_t n) {
             return link_req_program(r, nullptr, nullptr, 0, 0x1000, nullptr, n);
         }},
        {"data",
         [](link_ring *r, uint16_t n) {
             return link_req_data(r, nullptr, nullptr, 100, 100, 0, 1, nullptr, n);
         }},
        {"write",
         [](link_ring *r, uint16_t n) {
             return link_req_write(r, nullptr, nullptr, 0, 1, 50, n, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestRing missing;
        // A null pointer with a length of 5 promises bytes that cannot be supplied, so the result
        // is 0 although the start of the frame is already in the ring.
        EXPECT_EQ(c.encode(&missing.ring, 5), 0);
        const Bytes truncated = missing.drain();
        // Must stop the test on failure: with fewer than two bytes, the unsigned size() - 2 below
        // would wrap and index out of range.
        ASSERT_GE(truncated.size(), 2u);
        EXPECT_FALSE(truncated[truncated.size() - 2] == LINK_ESC && truncated.back() == LINK_EOF)
            << "no end marker";

        TestRing empty;
        EXPECT_EQ(c.encode(&empty.ring, 0), 1);
        const Bytes frame = empty.drain();
        EXPECT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{LINK_ESC, LINK_EOF}));
    }
}

TEST(LinkFrameWriter, DataChunkStatusTexts) {
    struct Case {
        uint32_t image_size;
        uint32_t sent;
        uint8_t last;
        const char *text;
    } cases[] = {
        {1000, 200, 0, "Sending 200 of 1000 bytes\r\nTransfer is 20.0% complete"},
        {1970967, 200, 0, "Sending 200 of 1970967 bytes\r\nTransfer is 0.0% complete"},
        {0, 200, 0, "Sending 200 of 0 bytes\r\nTransfer is 20000.0% complete"},
        {3, 1, 0, "Sending 1 of 3 bytes\r\nTransfer is 33.3% complete"},
        {4294967295u, 200, 0, "Sending 200 of -1 bytes\r\nTransfer is 0.0% complete"},
        {1970967, 1970967, 1,
         "Sending 1970967 of 1970967 bytes\r\nTransfer is 100.0% complete\r\n"
         "Waiting for installation confirmation"},
    };
    for (const Case &c : cases) {
        link_status status;
        // The text takes its count from the sent argument, not from the chunk length, which is 0
        // here. An image size of 4294967295 prints as -1, yet the percentage still treats it as a
        // huge size and gives 0.0. An image size of 0 gives 20000.0, the same as dividing 200 by
        // 1.
        link_req_data(nullptr, nullptr, &status, c.image_size, c.sent, 0, c.last, kChunk, 0);
        EXPECT_STREQ(status.text, c.text);
    }
}

TEST(LinkFrameWriter, EscapingWritersStopAtAFullRing) {
    TestRing t(8); // holds 6 bytes
    uint8_t check = 0;
    const uint8_t five[] = {1, 2, 3, 4, 5};
    // Five of the six places are now taken, which leaves the single free place the next step
    // depends on.
    ASSERT_TRUE(link_put_bytes(&t.ring, five, 5, &check));
    EXPECT_EQ(check, 1 ^ 2 ^ 3 ^ 4 ^ 5);
    // 0x9B needs two places and only one is left: refused, check untouched.
    EXPECT_FALSE(link_put_escaped(&t.ring, 0x9B, &check));
    EXPECT_EQ(check, 1 ^ 2 ^ 3 ^ 4 ^ 5);
    // Null data of length zero yields false here, while the encoders accept the same pair as an
    // empty payload.
    EXPECT_FALSE(link_put_bytes(&t.ring, nullptr, 0, &check));

    TestRing wide;
    check = 0;
    ASSERT_TRUE(link_put_u32(&wide.ring, 0x129B3456, &check));
    ASSERT_TRUE(link_put_u16(&wide.ring, 0xAB9BCD, &check)); // low 16 bits only
    EXPECT_EQ(wide.drain(), (Bytes{0x12, 0x9B, 0x9B, 0x34, 0x56, 0x9B, 0x9B, 0xCD}));
    // Each 9B enters the check once per value, not once per copy written, so the two values here
    // cancel each other.
    EXPECT_EQ(check, 0x12 ^ 0x9B ^ 0x34 ^ 0x56 ^ 0x9B ^ 0xCD);
}

TEST(LinkFrameWriter, AnswerFrame) {
    // Value initialization leaves code and payload_length at zero, which the first expected frame
    // relies on.
    link_msg msg{};
    msg.seq = 0;
    msg.type = 1;
    TestRing t;
    EXPECT_EQ(link_put_answer(&t.ring, &msg), 1);
    EXPECT_EQ(t.drain(), (Bytes{0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x9B, 0xB7}));

    msg.payload_length = 2;
    msg.payload[0] = 0x9B;
    msg.payload[1] = 0x01;
    msg.code = 0x85;
    // The length stays 00 02 although the payload's 9B is doubled. The check is 00 ^ 01 ^ 85 ^ 00
    // ^ 02 ^ 9B ^ 01 = 1C.
    EXPECT_EQ(link_put_answer(&t.ring, &msg), 1);
    EXPECT_EQ(t.drain(), (Bytes{0x9B, 0xA8, 0x00, 0x01, 0x85, 0x00, 0x02, 0x9B, 0x9B, 0x01, 0x1C,
                                0x9B, 0xB7}));

    EXPECT_EQ(link_put_answer(nullptr, &msg), 132);
    EXPECT_EQ(link_put_answer(&t.ring, nullptr), 132);
    msg.payload_length = LINK_PAYLOAD_MAX + 1; // more than the record holds
    EXPECT_EQ(link_put_answer(&t.ring, &msg), 132);
    // The ring was drained before the refused calls, so zero used bytes shows that the oversized
    // message was turned away before its start marker was written.
    EXPECT_EQ(link_ring_used(&t.ring), 0);
}
