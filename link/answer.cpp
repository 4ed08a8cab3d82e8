// Answer decoding: the rest of an answer frame after its sequence and type
// bytes, and the bounded readers the handlers use on its payload.
#include "link/link.h"

uint8_t link_decode(link_parser *parser, link_ring *rx, link_msg *msg, uint8_t seed) {
    if (!parser || !rx || !msg) {
        return LINK_DECODE_MALFORMED;
    }
    uint8_t code = 0xFF;
    bool ok = link_take_escaped(parser, rx, &code);
    msg->code = code;
    ok = ok && link_take_u16(parser, rx, &msg->payload_length);
    // The capacity refuses an announced length above 256 as malformed, so
    // no handler ever meets a length its payload cannot back.
    ok = ok && link_take_bytes(parser, rx, msg->payload, msg->payload_length, LINK_PAYLOAD_MAX);
    ok = ok && link_take_escaped(parser, rx, &msg->check);
    if (!ok) {
        return LINK_DECODE_MALFORMED;
    }
    uint8_t sum = seed ^ msg->code;
    sum ^= static_cast<uint8_t>(msg->payload_length >> 8);
    sum ^= static_cast<uint8_t>(msg->payload_length);
    for (uint16_t i = 0; i < msg->payload_length; i++) {
        sum ^= msg->payload[i];
    }
    if (sum != msg->check) {
        return LINK_DECODE_BAD_CHECK;
    }
    link_parser_leave(parser);
    link_parser_enter(parser);
    return LINK_DECODE_OK;
}

namespace {

// True when count bytes from *pos lie within limit and within the payload
// buffer; the buffer bound holds even for a hand-made record whose
// payload_length exceeds it.
bool fits(const link_msg *msg, const uint16_t *pos, uint16_t limit, uint32_t count) {
    if (!msg || !pos) {
        return false;
    }
    uint32_t end = static_cast<uint32_t>(*pos) + count;
    return end <= limit && end <= LINK_PAYLOAD_MAX;
}

} // namespace

bool link_msg_get_u8(const link_msg *msg, uint16_t *pos, uint16_t limit, uint8_t *out) {
    if (!fits(msg, pos, limit, 1)) {
        return false;
    }
    if (out) {
        *out = msg->payload[*pos];
    }
    *pos = static_cast<uint16_t>(*pos + 1);
    return true;
}

bool link_msg_get_u16(const link_msg *msg, uint16_t *pos, uint16_t limit, uint16_t *out) {
    if (!fits(msg, pos, limit, 2)) {
        return false;
    }
    uint16_t value = static_cast<uint16_t>(msg->payload[*pos] << 8 | msg->payload[*pos + 1]);
    *pos = static_cast<uint16_t>(*pos + 2);
    if (out) {
        *out = value;
    }
    return true;
}

bool link_msg_get_bytes(const link_msg *msg, uint16_t *pos, uint16_t limit, uint8_t *dest,
                        uint16_t count) {
    if (!dest || !fits(msg, pos, limit, count)) {
        return false;
    }
    for (uint16_t i = 0; i < count; i++) {
        dest[i] = msg->payload[*pos + i];
    }
    *pos = static_cast<uint16_t>(*pos + count);
    return true;
}
