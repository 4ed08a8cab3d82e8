/*
 * Checks the answer side of the link protocol, from raw frame bytes to the finished status line.
 * AnswerReader takes a frame through detection, start marker, sequence and type, then has
 * link_decode fill a link_msg. The handler tests skip that path: make_msg builds the record by
 * hand, and kHandlerCases lists the expected outcome. The parser hooks report through the shared
 * g_hook_log, which has to be cleared before a decode.
 */
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads an answer frame the way the transport engine does: detect, take the
// start marker, take sequence and type, decode the rest.
struct AnswerReader {
    TestRing rx;
    link_parser parser{};
    link_msg msg{};

    explicit AnswerReader(const Bytes &frame) {
        link_parser_init(&parser, nullptr, nullptr, nullptr, nullptr);
        rx.feed(frame);
    }

    // Gives link_decode's result, or -1 when no whole frame is detected or sequence or type cannot
    // be read.
    int decode() {
        if (link_detect(&parser, &rx.ring) != LINK_DETECT_FRAME) {
            return -1;
        }
        // The two plain takes drop the marker 9B A8; after it, a data byte 9B arrives doubled and
        // needs the escaped reader.
        link_take(&parser, &rx.ring);
        link_take(&parser, &rx.ring);
        if (!link_take_escaped(&parser, &rx.ring, &msg.seq) ||
            !link_take_escaped(&parser, &rx.ring, &msg.type)) {
            return -1;
        }
        // The check is an XOR that also covers sequence and type, already taken here, so their XOR
        // is the starting value. For the empty answer 00 ^ 01 = 01; zero code and length keep it,
        // and the check byte is 01.
        int result = link_decode(&parser, &rx.ring, &msg, msg.seq ^ msg.type);
        link_consume(&parser, &rx.ring);
        return result;
    }
};

// Builds a record as if decoded, with seq and check left at 0. The copy is unbounded, so payload
// must fit in LINK_PAYLOAD_MAX bytes.
link_msg make_msg(uint8_t code, const Bytes &payload) {
    link_msg msg{};
    msg.type = 1;
    msg.code = code;
    msg.payload_length = static_cast<uint16_t>(payload.size());
    std::copy(payload.begin(), payload.end(), msg.payload);
    return msg;
}

Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = static_cast<uint8_t>(i + 1);
    }
    return out;
}

// The hook lambdas capture nothing, so that they convert to function pointers, and can reach the
// log only as a global.
std::string g_hook_log;

} // namespace

TEST(LinkDecode, Frames) {
    // Result 132 means the fields do not fit the frame, 133 a wrong check. The oversized case
    // announces 0x012C = 300 bytes, and 00 ^ 01 ^ 00 ^ 01 ^ 2C gives the 2C it sends, so only the
    // length can cause the 132. In the escaped case 85 ^ 01 ^ 85 ^ 00 ^ 01 ^ 9B = 9B, so payload
    // and check are both sent doubled.
    struct Case {
        const char *name;
        Bytes frame;
        int result;
    } cases[] = {
        {"empty answer", {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x9B, 0xB7}, 0},
        {"wrong check", {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x9B, 0xB7}, 133},
        {"ends after the result code", {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x9B, 0xB7}, 132},
        {"payload shorter than announced",
         {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x03, 0x41, 0x41, 0x9B, 0xB7},
         132},
        // The check would match if the length were simply skipped.
        {"more than 256 payload bytes announced",
         {0x9B, 0xA8, 0x00, 0x01, 0x00, 0x01, 0x2C, 0x2C, 0x9B, 0xB7},
         132},
        {"escaped payload and check",
         {0x9B, 0xA8, 0x85, 0x01, 0x85, 0x00, 0x01, 0x9B, 0x9B, 0x9B, 0x9B, 0x9B, 0xB7},
         0},
    };
    for (const Case &c : cases) {
        AnswerReader r(c.frame);
        EXPECT_EQ(r.decode(), c.result) << c.name;
        EXPECT_EQ(link_ring_used(&r.rx.ring), 0) << c.name;
    }

    // Picks the escaped case by its index, so rows inserted before it would change what is decoded
    // here.
    AnswerReader r(cases[5].frame);
    ASSERT_EQ(r.decode(), 0);
    EXPECT_EQ(r.msg.seq, 0x85);
    EXPECT_EQ(r.msg.code, 0x85);
    EXPECT_EQ(r.msg.payload_length, 1);
    EXPECT_EQ(r.msg.payload[0], 0x9B);
    EXPECT_EQ(r.msg.check, 0x9B);
}

TEST(LinkDecode, GoodAnswerCyclesTheParserHooks) {
    AnswerReader r({0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x9B, 0xB7});
    link_parser_init(
        &r.parser, [] { g_hook_log += "leave "; }, [] { g_hook_log += "enter "; }, nullptr,
        nullptr);
    g_hook_log.clear();
    ASSERT_EQ(r.decode(), 0);
    EXPECT_EQ(g_hook_log, "leave enter ");

    AnswerReader bad({0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x9B, 0xB7});
    // Only the leave hook is set, and the log must stay empty: a frame with a wrong check does not
    // run it.
    bad.parser.leave_hook = r.parser.leave_hook;
    g_hook_log.clear();
    EXPECT_EQ(bad.decode(), 133);
    EXPECT_EQ(g_hook_log, "");
}

TEST(LinkMsgReaders, StayWithinLimitAndPayload) {
    link_msg msg = make_msg(0, {0x12, 0x34, 0x56});
    uint16_t pos = 0;
    uint16_t word = 0;
    uint8_t byte = 0;
    // A read that fits below the limit advances pos, and a refused one leaves it. The first word
    // takes bytes 0 and 1, high byte first; the second would need bytes 2 and 3, but the limit is
    // 3.
    EXPECT_TRUE(link_msg_get_u16(&msg, &pos, 3, &word));
    EXPECT_EQ(word, 0x1234);
    EXPECT_FALSE(link_msg_get_u16(&msg, &pos, 3, &word)); // one byte left
    EXPECT_EQ(pos, 2);
    EXPECT_TRUE(link_msg_get_u8(&msg, &pos, 3, nullptr)); // skips without storing
    EXPECT_FALSE(link_msg_get_u8(&msg, &pos, 3, &byte));
    EXPECT_FALSE(link_msg_get_u8(&msg, nullptr, 3, &byte));
    EXPECT_FALSE(link_msg_get_u8(nullptr, &pos, 3, &byte));

    uint8_t dest[4];
    pos = 1;
    EXPECT_FALSE(link_msg_get_bytes(&msg, &pos, 3, dest, 3));
    EXPECT_FALSE(link_msg_get_bytes(&msg, &pos, 3, nullptr, 1));
    EXPECT_TRUE(link_msg_get_bytes(&msg, &pos, 3, dest, 2));
    EXPECT_EQ(Bytes(dest, dest + 2), (Bytes{0x34, 0x56}));

    // A limit beyond the payload buffer does not let a read leave it.
    pos = LINK_PAYLOAD_MAX - 1;
    // The word would need payload bytes 255 and 256, and 255 is the last index, even with a limit
    // of 300.
    EXPECT_FALSE(link_msg_get_u16(&msg, &pos, 300, &word));
    pos = 65535;
    EXPECT_FALSE(link_msg_get_u8(&msg, &pos, 65535, &byte));
}

namespace {

enum DataKind { NO_DATA, SIGN_DATA, READ_DATA };

// One answer and what its handler must make of it. Negative results are failures; on success
// link_ans_read returns the second payload byte, the others 0.
struct HandlerCase {
    const char *name;
    link_answer_handler handler;
    DataKind data;
    uint8_t code;
    Bytes payload;
    int result;
    const char *appended;
    int32_t status_code;
    uint16_t data_length; // signature or read data left for the caller
};

// The code counts as a signed byte: 0x85 is 133, and 133 - 256 = -123. The byte printed in
// parentheses is unsigned, so FF gives 255. The read payload 00 01 32 00 02 41 42 holds that byte,
// the result 1, 50 percent, the length 2 and two data bytes. A signature of 20 bytes (0x14) is
// accepted, while 21 are malformed even when all are present.
const HandlerCase kHandlerCases[] = {
    {"plain success", link_ans_plain, NO_DATA, 0, {}, 0, " - Success\r\n", 0, 0},
    {"plain failure", link_ans_plain, NO_DATA, 3, {}, -2, " - Failed with code: 3\r\n", 3, 0},
    {"plain code FF", link_ans_plain, NO_DATA, 0xFF, {}, -2, " - Failed with code: -1\r\n", -1, 0},
    {"plain code 85",
     link_ans_plain,
     NO_DATA,
     0x85,
     {},
     -2,
     " - Failed with code: -123\r\n",
     -123,
     0},
    {"signature of 20", link_ans_sign, SIGN_DATA, 0, concat({{0x00, 0x14}, counting(20)}), 0,
     " - Success\r\n", 0, 20},
    {"signature of 21", link_ans_sign, SIGN_DATA, 0, concat({{0x00, 0x15}, counting(21)}), -2,
     " - Failed with bad message format code (255)\r\n", 255, 0},
    {"no signature", link_ans_sign, SIGN_DATA, 0, {}, 0, " - Success\r\n", 0, 0},
    {"signature cut short",
     link_ans_sign,
     SIGN_DATA,
     0,
     {0x00, 0x05, 1, 2, 3},
     -2,
     " - Failed with bad message format code (255)\r\n",
     255,
     0},
    {"signature refused",
     link_ans_sign,
     SIGN_DATA,
     0x85,
     {0x00, 0x02, 1, 2},
     -1,
     " - Failed with code: -123\r\n",
     -123,
     0},
    {"write success", link_ans_write, NO_DATA, 0, {0x07}, 0, " - Success\r\n", 0, 0},
    {"write failure",
     link_ans_write,
     NO_DATA,
     5,
     {0x07},
     -1,
     " - Failed with code: 5 (7)\r\n",
     5,
     0},
    {"write failure without rd",
     link_ans_write,
     NO_DATA,
     5,
     {},
     -1,
     " - Failed with code: 5 (0)\r\n",
     5,
     0},
    {"write failure rd FF",
     link_ans_write,
     NO_DATA,
     0x85,
     {0xFF},
     -1,
     " - Failed with code: -123 (255)\r\n",
     -123,
     0},
    {"read with data",
     link_ans_read,
     READ_DATA,
     0,
     {0x00, 0x01, 0x32, 0x00, 0x02, 0x41, 0x42},
     1,
     " 50 % - Success\r\n",
     0,
     2},
    {"read without length field",
     link_ans_read,
     READ_DATA,
     0,
     {0x00, 0x01, 0x32, 0x00},
     1,
     " 50 % - Success\r\n",
     0,
     0},
    {"read of 261",
     link_ans_read,
     READ_DATA,
     0,
     {0x00, 0x01, 0x32, 0x01, 0x05},
     -2,
     " - Failed with bad message format code (255)\r\n",
     255,
     0},
    {"read cut short",
     link_ans_read,
     READ_DATA,
     0,
     {0x00, 0x01, 0x32, 0x00, 0x03, 0x41},
     -2,
     " - Failed with bad message format code (255)\r\n",
     255,
     0},
    {"read refused",
     link_ans_read,
     READ_DATA,
     7,
     {0x09, 0x01, 0x32, 0x00, 0x00},
     -1,
     " - Failed with code: 7 (9)\r\n",
     7,
     0},
};

} // namespace

TEST(LinkAnswerHandlers, CompleteTheStatusLine) {
    for (const HandlerCase &c : kHandlerCases) {
        SCOPED_TRACE(c.name);
        link_msg msg = make_msg(c.code, c.payload);
        link_sign_data sign{};
        // These presets, and the 77 below, match no expected value, so a handler that leaves a
        // field unset is caught.
        sign.length = 9;
        link_read_data read{};
        read.length = 9;
        read.value = 9;
        void *data = c.data == SIGN_DATA   ? static_cast<void *>(&sign)
                     : c.data == READ_DATA ? static_cast<void *>(&read)
                                           : nullptr;
        link_status status;
        link_status_reset(&status);
        link_status_append(&status, "Request");
        status.code = 77;

        EXPECT_EQ(c.handler(&msg, data, &status), c.result);
        EXPECT_EQ(std::string(status.text), std::string("Request") + c.appended);
        EXPECT_EQ(status.length, std::strlen(status.text));
        EXPECT_EQ(status.code, c.status_code);
        if (c.data == SIGN_DATA) {
            EXPECT_EQ(sign.length, c.data_length);
        }
        if (c.data == READ_DATA) {
            EXPECT_EQ(read.length, c.data_length);
            // Refused and malformed reads must clear value and leave percent at 0, although their
            // payloads carry 0x32 (50).
            EXPECT_EQ(read.value, c.result > 0 ? c.result : 0);
            EXPECT_EQ(status.percent, c.result >= 0 ? 50u : 0u);
        }
        // Without an answer or its record nothing is judged.
        link_status untouched = status;
        EXPECT_EQ(c.handler(nullptr, data, &status), -2);
        if (c.data != NO_DATA) {
            EXPECT_EQ(c.handler(&msg, nullptr, &status), -2);
        }
        EXPECT_STREQ(status.text, untouched.text);
        EXPECT_EQ(c.handler(&msg, data, nullptr), c.result); // status is optional
    }
}

TEST(LinkAnswerHandlers, KeepTheDataTheyReport) {
    link_msg msg = make_msg(0, concat({{0x00, 0x14}, counting(20)}));
    link_sign_data sign{};
    ASSERT_EQ(link_ans_sign(&msg, &sign, nullptr), 0);
    EXPECT_EQ(Bytes(sign.bytes, sign.bytes + 20), counting(20));

    // The largest data block a 256-byte payload can carry after its header.
    msg = make_msg(0, concat({{0x00, 0x02, 0x10, 0x00, 0xFB}, counting(251)}));
    link_read_data read{};
    read.stream = tmpfile(); // a file stream on every system, unlike a memory stream
    ASSERT_NE(read.stream, nullptr);
    // The header takes 5 of the 256 bytes, which leaves 251 (0xFB); the result 2 is the second
    // payload byte.
    EXPECT_EQ(link_ans_read(&msg, &read, nullptr), 2);
    rewind(read.stream);
    // Larger than the expected 251 bytes, so surplus output would show up in the comparison.
    Bytes traced(512);
    traced.resize(fread(traced.data(), 1, traced.size(), read.stream));
    fclose(read.stream);
    EXPECT_EQ(read.length, 251);
    EXPECT_EQ(Bytes(read.bytes, read.bytes + 251), counting(251));
    EXPECT_EQ(traced, counting(251));
}

// A hand-made record may announce more than its payload holds; the
// handlers must still stay inside the 256 bytes.
TEST(LinkAnswerHandlers, OversizedRecordIsMalformed) {
    // The length field announces 0x0100 = 256 bytes. Behind the 5-byte header they would fit into
    // the claimed 300, but 5 + 256 = 261 passes the end of the real buffer.
    link_msg msg = make_msg(0, concat({{0x00, 0x00, 0x00, 0x01, 0x00}, counting(251)}));
    msg.payload_length = 300;
    link_read_data read{};
    link_status status;
    link_status_reset(&status);
    EXPECT_EQ(link_ans_read(&msg, &read, &status), -2);
    EXPECT_EQ(read.length, 0);
    EXPECT_EQ(status.code, 255);
}
