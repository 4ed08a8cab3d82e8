// Readers for the message the detector reported: they take its bytes from
// the receive ring's read position and keep `pending` in step, so that
// link_consume discards exactly what is left of the message.
#include "link/link.h"

namespace {

// Replaces a check that would read as 00, '{' or '}'.
constexpr uint8_t BRACE_CHECK_STAND_IN = 0x55;

uint8_t brace_check_byte(uint8_t sum) {
    return (sum == 0x00 || sum == '{' || sum == '}') ? BRACE_CHECK_STAND_IN : sum;
}

} // namespace

int16_t link_pending(const link_parser *parser) {
    return parser ? parser->pending : 0;
}

bool link_consume(link_parser *parser, link_ring *rx) {
    if (!parser || !rx) {
        return false;
    }
    rx->read_count = static_cast<uint16_t>(rx->read_count + parser->pending);
    parser->pending = 0;
    return true;
}

int link_take(link_parser *parser, link_ring *rx) {
    if (!parser) {
        return -1;
    }
    int byte = link_ring_get(rx);
    if (byte >= 0) {
        parser->pending--;
    }
    return byte;
}

bool link_take_escaped(link_parser *parser, link_ring *rx, uint8_t *out) {
    if (!out || !parser || parser->pending <= 0) {
        return false;
    }
    int byte = link_take(parser, rx);
    if (byte < 0) {
        return false;
    }
    *out = static_cast<uint8_t>(byte);
    if (byte != LINK_ESC) {
        return true;
    }
    return link_take(parser, rx) == LINK_ESC;
}

bool link_take_u16(link_parser *parser, link_ring *rx, uint16_t *out) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!out || !link_take_escaped(parser, rx, &high) || !link_take_escaped(parser, rx, &low)) {
        return false;
    }
    *out = static_cast<uint16_t>(high << 8 | low);
    return true;
}

bool link_take_bytes(link_parser *parser, link_ring *rx, uint8_t *dest, uint16_t count,
                     uint16_t capacity) {
    if (!dest || count > capacity) {
        return false;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (!link_take_escaped(parser, rx, &dest[i])) {
            return false;
        }
    }
    return true;
}

int link_brace_check(link_parser *parser, link_ring *rx) {
    // '{', at least one body byte, the check byte, '}'. A negative count
    // never describes a message, so it is refused along with short ones.
    if (!parser || !rx || !rx->data || parser->pending <= 3) {
        return -1;
    }
    uint16_t start = rx->read_count;
    uint16_t check_at = static_cast<uint16_t>(parser->pending - 2);
    uint8_t sum = 0;
    for (uint16_t i = 1; i < check_at; i++) {
        sum ^= rx->data[static_cast<uint16_t>(start + i) & rx->mask];
    }
    uint8_t check = rx->data[static_cast<uint16_t>(start + check_at) & rx->mask];
    return brace_check_byte(sum) == check ? 1 : 0;
}
