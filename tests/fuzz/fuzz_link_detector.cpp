// Fuzz target: the frame detector, the escaping readers, the answer decoder
// and the answer handlers, driven the way the transport engine drives them.
//
// Input: a head of five bytes, then the device's byte stream.
//   head[0..1]  four piece sizes, one per nibble (1..16 bytes, times the
//               scale below), used in turn to cut the stream into the pieces
//               that single reads deliver;
//   head[2]     bit 0..1: units handled per piece (0 = all), like the
//               transport's answer loop that stops after a hand-over;
//               bit 2..3: piece-size scale 1, 2, 3 or 4 (up to 64 bytes,
//               a HID report's payload);
//   head[3..4]  start value of the ring's 16-bit counters, so that runs
//               cross their wrap;
// then one byte: the length of a text already in the status line, so that
// the handlers' appends meet the end of its buffer.
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kHeadSize = 6;
constexpr int16_t kRingHolds = LINK_RING_SIZE - 2;

struct DetectorRun {
    uint8_t storage[LINK_RING_SIZE] = {};
    link_ring rx = {};
    link_parser parser = {};
    link_status status = {};
    link_sign_data sign = {};
    link_read_data read = {};
    uint8_t prefix_length = 0;
};

// The bytes of one read go in at the write counter with no test for room,
// as the transport's intake does; the detector's full-ring rule must cope.
void Intake(DetectorRun *run, const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        run->rx.data[run->rx.write_count & run->rx.mask] = bytes[i];
        run->rx.write_count++;
    }
}

void StartStatus(DetectorRun *run) {
    char fill[LINK_STATUS_TEXT_SIZE + 1];
    memset(fill, 'x', LINK_STATUS_TEXT_SIZE);
    fill[LINK_STATUS_TEXT_SIZE] = '\0';
    link_status_reset(&run->status);
    link_status_append(&run->status, "%.*s", run->prefix_length, fill);
    FuzzCheckStatus(&run->status);
}

void HandleAnswer(DetectorRun *run, const link_msg *msg) {
    FUZZ_CHECK(msg->payload_length <= LINK_PAYLOAD_MAX);
    StartStatus(run);
    int result = 0;
    switch (msg->seq & 3) {
    case 0:
        result = link_ans_plain(msg, nullptr, &run->status);
        break;
    case 1:
        result = link_ans_sign(msg, &run->sign, &run->status);
        FUZZ_CHECK(run->sign.length <= LINK_SIGN_MAX);
        break;
    case 2:
        result = link_ans_write(msg, nullptr, &run->status);
        break;
    default:
        result = link_ans_read(msg, &run->read, &run->status);
        FUZZ_CHECK(run->read.length <= LINK_PAYLOAD_MAX);
        FUZZ_CHECK(run->read.length <= msg->payload_length);
        break;
    }
    FUZZ_CHECK(result >= -2 && result <= 255);
    FuzzCheckStatus(&run->status);
}

// A binary frame: start marker, sequence and type, then the decoder.
void HandleFrame(DetectorRun *run) {
    link_msg msg = {};
    FUZZ_CHECK(link_take(&run->parser, &run->rx) >= 0);
    FUZZ_CHECK(link_take(&run->parser, &run->rx) >= 0);
    if (!link_take_escaped(&run->parser, &run->rx, &msg.seq) ||
        !link_take_escaped(&run->parser, &run->rx, &msg.type) || msg.type > 2) {
        return;
    }
    const uint8_t verdict =
        link_decode(&run->parser, &run->rx, &msg, static_cast<uint8_t>(msg.seq ^ msg.type));
    FUZZ_CHECK(verdict == LINK_DECODE_OK || verdict == LINK_DECODE_MALFORMED ||
               verdict == LINK_DECODE_BAD_CHECK);
    if (verdict == LINK_DECODE_OK) {
        HandleAnswer(run, &msg);
    }
}

// One answer loop over the ring; at most `limit` units (0: all).
void HandleUnits(DetectorRun *run, int limit) {
    for (int units = 0; limit == 0 || units < limit; units++) {
        const uint16_t used = link_ring_used(&run->rx);
        const int r = link_detect(&run->parser, &run->rx);
        FUZZ_CHECK(r >= LINK_DETECT_NONE && r <= LINK_DETECT_LINE);
        if (r == LINK_DETECT_NONE) {
            return;
        }
        const int16_t n = link_pending(&run->parser);
        FUZZ_CHECK(n > 0 && n <= used);
        if (used >= kRingHolds) {
            // A full ring goes as junk or a broken message, all of it but
            // at most what the last read put beyond the full mark.
            FUZZ_CHECK(r == LINK_DETECT_JUNK || r == LINK_DETECT_BROKEN);
            FUZZ_CHECK(n >= kRingHolds);
        } else {
            FUZZ_CHECK(n <= kRingHolds);
        }
        if (r == LINK_DETECT_FRAME && n > 4) {
            HandleFrame(run);
        } else if (r == LINK_DETECT_BRACE) {
            const int check = link_brace_check(&run->parser, &run->rx);
            FUZZ_CHECK(check >= -1 && check <= 1);
        }
        link_consume(&run->parser, &run->rx);
        FUZZ_CHECK(link_pending(&run->parser) == 0);
        // The detector never stands behind the read position nor ahead of
        // the bytes that arrived.
        const uint16_t scanned = static_cast<uint16_t>(run->parser.scan_count - run->rx.read_count);
        FUZZ_CHECK(scanned <= link_ring_used(&run->rx));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeadSize) {
        return 0;
    }
    FuzzInput in(data, size);
    const uint16_t sizes = in.U16();
    const uint8_t mode = in.Byte();
    const uint16_t counter = in.U16();

    DetectorRun run;
    run.prefix_length = in.Byte();
    FUZZ_CHECK(link_ring_init(&run.rx, run.storage, LINK_RING_SIZE));
    FUZZ_CHECK(link_parser_init(&run.parser, nullptr, nullptr, nullptr, nullptr));
    run.rx.write_count = run.rx.read_count = run.parser.scan_count = counter;

    const int limit = mode & 3;
    const int scale = (mode >> 2 & 3) + 1;
    for (int piece = 0; !in.Empty(); piece++) {
        const int nibble = sizes >> (4 * (piece & 3)) & 15;
        uint8_t bytes[64];
        const size_t count = in.Take(bytes, static_cast<size_t>((nibble + 1) * scale));
        Intake(&run, bytes, count);
        HandleUnits(&run, limit);
        FUZZ_CHECK(link_ring_used(&run.rx) <= kRingHolds);
    }
    return 0;
}
