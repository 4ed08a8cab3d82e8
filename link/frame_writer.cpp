// Frame writer: the escaping byte writers, one encoder per request command
// and the device's answer writer. A frame is 9B A8, the escaped body, the
// escaped XOR of the body, 9B B7.
#include "link/link.h"

// Builds frames in a ring, byte by byte, while a running XOR collects the check. Each encoder
// prepares the status and handler first, then writes head, fields and tail in that order, because
// the sum must be complete before the tail sends it. An encoder returns 1 when the whole frame
// fit, 0 when it did not, and kNoRing without a ring. A 0 leaves the partial frame in the ring. A
// body byte enters the sum once, even when it is doubled on the wire.
bool link_put_escaped(link_ring *ring, uint8_t byte, uint8_t *check) {
    if (link_ring_put(ring, byte) < 0) {
        return false;
    }
    // The doubling gives the detector an even run of 0x9B, which it takes as data; a single one
    // would make the next byte a marker.
    if (byte == LINK_ESC && link_ring_put(ring, LINK_ESC) < 0) {
        return false;
    }
    // The check byte itself is written with no sum to update.
    if (check) {
        *check ^= byte;
    }
    return true;
}

// High byte first, the order in which the payload getters read. Bits above the low 16 are dropped:
// 0x12345 goes out as 23 45.
bool link_put_u16(link_ring *ring, uint32_t value, uint8_t *check) {
    return link_put_escaped(ring, static_cast<uint8_t>(value >> 8), check) &&
           link_put_escaped(ring, static_cast<uint8_t>(value), check);
}

bool link_put_u32(link_ring *ring, uint32_t value, uint8_t *check) {
    // The second call passes the whole value and relies on that truncation: 0x08001000 goes out as
    // 08 00, then 10 00.
    return link_put_u16(ring, value >> 16, check) && link_put_u16(ring, value, check);
}

// Null data fails even for a count of 0, which is why requests go through put_payload.
bool link_put_bytes(link_ring *ring, const uint8_t *data, uint16_t count, uint8_t *check) {
    if (!data) {
        return false;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (!link_put_escaped(ring, data[i], check)) {
            return false;
        }
    }
    return true;
}

namespace {

// Encoders share the code of an unreadable frame for a missing ring.
constexpr uint8_t kNoRing = LINK_DECODE_MALFORMED;

// Steps 1 and 2 of every encoder: fresh status, the command's handler.
// The caller appends its own status text afterwards.
void begin_request(link_answer_handler *handler_out, link_answer_handler handler,
                   link_status *status) {
    // The reset comes first because the encoder and later the answer handler append to the same
    // line.
    link_status_reset(status);
    if (handler_out) {
        *handler_out = handler;
    }
}

// Start marker and the two leading body bytes. The puts' results are not
// looked at: once one fails every later one fails, and the end marker's
// put tells whether the frame fit.
void put_head(link_ring *ring, uint8_t first, uint8_t second, uint8_t *sum) {
    // Markers bypass the escaping and the sum; a doubled 0x9B here would no longer open a frame.
    link_ring_put(ring, LINK_ESC);
    link_ring_put(ring, LINK_SOF);
    // The sequence number must stay the first body byte: link_slot_seq reads it back at index 2,
    // right after the marker.
    link_put_escaped(ring, first, sum);
    link_put_escaped(ring, second, sum);
}

// The payload of a request. Null data is fine only for no bytes at all.
bool put_payload(link_ring *ring, const uint8_t *data, uint16_t length, uint8_t *sum) {
    return length == 0 || link_put_bytes(ring, data, length, sum);
}

uint8_t put_tail(link_ring *ring, uint8_t sum) {
    // The check byte can turn out to be 0x9B, so it is escaped like the body.
    link_put_escaped(ring, sum, nullptr);
    link_ring_put(ring, LINK_ESC);
    return link_ring_put(ring, LINK_EOF) >= 0 ? 1 : 0;
}

} // namespace

uint8_t link_req_erase(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint32_t address, uint32_t size) {
    // Status text and handler are set before the ring is tested, so they are filled in even when
    // kNoRing is returned.
    begin_request(handler, link_ans_plain, status);
    link_status_append(status, "Erase address 0x%08x %d bytes", address, static_cast<int>(size));
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    // The body is 10 bytes: sequence, command, address and size. With two markers and the check
    // byte the frame takes 15 bytes, plus one for each escaped 0x9B.
    put_head(ring, seq, LINK_CMD_ERASE, &sum);
    link_put_u32(ring, address, &sum);
    link_put_u32(ring, size, &sum);
    return put_tail(ring, sum);
}

uint8_t link_req_program(link_ring *ring, link_answer_handler *handler, link_status *status,
                         uint8_t seq, uint32_t address, const uint8_t *data, uint16_t length) {
    begin_request(handler, link_ans_plain, status);
    link_status_append(status, "Program address 0x%08x %d bytes", address, length);
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_PROGRAM, &sum);
    link_put_u32(ring, address, &sum);
    link_put_u16(ring, length, &sum);
    // Null data with a nonzero length, or a ring that fills up, stops here, before any end marker
    // is written.
    if (!put_payload(ring, data, length, &sum)) {
        return 0;
    }
    return put_tail(ring, sum);
}

uint8_t link_req_start(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint32_t value) {
    begin_request(handler, link_ans_plain, status);
    link_status_append(status, "Starting program");
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_START, &sum);
    // The value follows as four bytes, so an unescaped frame is 11 bytes long.
    link_put_u32(ring, value, &sum);
    return put_tail(ring, sum);
}

uint8_t link_req_lock(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint8_t seq, uint8_t lock) {
    begin_request(handler, link_ans_plain, status);
    // Any nonzero lock reads as enabled in the text, but the byte goes out unchanged.
    link_status_append(status, "Connection: %s",
                       lock ? "Enabled!" : "Disable!\r\nApplication transfer completed!");
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_LOCK, &sum);
    link_put_escaped(ring, lock, &sum);
    return put_tail(ring, sum);
}

uint8_t link_req_data(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint32_t image_size, uint32_t sent, uint8_t seq, uint8_t last,
                      const uint8_t *data, uint16_t length) {
    begin_request(handler, link_ans_plain, status);
    if (status) {
        // An empty image must not divide by zero; its figure is then just sent * 100.
        double divisor = image_size ? static_cast<double>(static_cast<float>(image_size)) : 1.0;
        // The product is formed in double, so it cannot wrap: 50,000,000 * 100 would exceed 32
        // bits. With sent 512 of 2048 this gives 25.0.
        float percent = static_cast<float>(sent * 100.0 / divisor);
        link_status_append(status, "Sending %d of %d bytes\r\nTransfer is %.1f%% complete%s",
                           static_cast<int>(sent), static_cast<int>(image_size),
                           static_cast<double>(percent),
                           last ? "\r\nWaiting for installation confirmation" : "");
    }
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_DATA, &sum);
    // The image size and sent count serve only the status text; the frame carries the last flag,
    // the length and the data.
    link_put_escaped(ring, last, &sum);
    link_put_u16(ring, length, &sum);
    if (!put_payload(ring, data, length, &sum)) {
        return 0;
    }
    return put_tail(ring, sum);
}

uint8_t link_req_info(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint8_t seq, uint8_t rx, uint32_t mask) {
    begin_request(handler, link_ans_plain, status);
    // A nonzero rx selects the reading text and is also sent ahead of the mask.
    link_status_append(status, "%s information", rx ? "Reading" : "Writing");
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_INFO, &sum);
    link_put_escaped(ring, rx, &sum);
    link_put_u32(ring, mask, &sum);
    return put_tail(ring, sum);
}

uint8_t link_req_read(link_ring *ring, link_answer_handler *handler, void **handler_data_out,
                      void *handler_data, link_status *status, uint8_t seq) {
    // link_ans_read casts its handler data to link_read_data and returns -2 when it is null, so
    // the caller must supply such a record.
    begin_request(handler, link_ans_read, status);
    link_status_append(status, "Reading");
    if (handler_data_out) {
        *handler_data_out = handler_data;
    }
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    // No fields follow the command: two markers, two body bytes and the check make 7 bytes, the
    // shortest request here.
    put_head(ring, seq, LINK_CMD_READ, &sum);
    return put_tail(ring, sum);
}

uint8_t link_req_write(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint8_t flag, uint8_t percent, uint16_t length,
                       const uint8_t *data) {
    begin_request(handler, link_ans_write, status);
    link_status_append(status, "Writing %d %c", percent, '%');
    if (status) {
        // The percentage is recorded at sending time because link_ans_write does not set it.
        status->percent = percent;
    }
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_WRITE, &sum);
    // Flag and percent precede the length, and the length precedes the data it counts.
    link_put_escaped(ring, flag, &sum);
    link_put_escaped(ring, percent, &sum);
    link_put_u16(ring, length, &sum);
    if (!put_payload(ring, data, length, &sum)) {
        return 0;
    }
    return put_tail(ring, sum);
}

uint8_t link_req_sign(link_ring *ring, link_answer_handler *handler, void **handler_data_out,
                      void *handler_data, link_status *status, uint8_t seq) {
    // The handler data must be a link_sign_data, which link_ans_sign fills when the answer
    // arrives.
    begin_request(handler, link_ans_sign, status);
    link_status_append(status, "Application signature check");
    if (handler_data_out) {
        *handler_data_out = handler_data;
    }
    if (!ring) {
        return kNoRing;
    }
    uint8_t sum = 0;
    put_head(ring, seq, LINK_CMD_SIGN, &sum);
    return put_tail(ring, sum);
}

uint8_t link_put_answer(link_ring *ring, const link_msg *msg) {
    // A record that announces more payload than it holds cannot be written
    // truthfully; refuse it rather than read past `payload`.
    if (!ring || !msg || msg->payload_length > LINK_PAYLOAD_MAX) {
        return kNoRing;
    }
    uint8_t sum = 0;
    // The field order mirrors link_decode, whose sum matches when its seed is seq ^ type. With seq
    // 5, type 2, code 0 and no payload the check byte is 07.
    put_head(ring, msg->seq, msg->type, &sum);
    link_put_escaped(ring, msg->code, &sum);
    link_put_u16(ring, msg->payload_length, &sum);
    // The result is not tested; if the ring ran out, put_tail fails too and returns 0.
    link_put_bytes(ring, msg->payload, msg->payload_length, &sum);
    return put_tail(ring, sum);
}
