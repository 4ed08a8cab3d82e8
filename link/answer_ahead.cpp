// Looks ahead in the receive ring without moving the detector or the ring:
// is a whole answer there yet, and if not, how many bytes must still come
// before one can be. The reader of a serial line ends its read on the
// first and sleeps through the second.
#include "link/link.h"

namespace {

// The shortest answer frame: start marker, sequence, type, code, a 16-bit
// length, check byte, end marker. Escapes only make a frame longer.
constexpr int16_t kShortestFrame = 10;
// The shortest brace message: '{', one body byte, the check byte, '}'.
constexpr int16_t kShortestBrace = 4;

int16_t still_missing(int16_t shortest, int16_t seen) {
    return seen < shortest ? static_cast<int16_t>(shortest - seen) : 1;
}

} // namespace

int16_t link_answer_missing(const link_parser *parser, const link_ring *rx) {
    if (!parser || !rx || !rx->data)
        return 1;
    // Copies: the real detector goes over the same bytes again when the
    // transport handles them, and must find them as it left them.
    link_parser p = *parser;
    link_ring r = *rx;
    for (;;) {
        const int unit = link_detect(&p, &r);
        if (unit == LINK_DETECT_FRAME || unit == LINK_DETECT_BRACE)
            return 0;
        if (unit == LINK_DETECT_NONE)
            break;
        link_consume(&p, &r);
    }
    if (p.in_frame)
        return still_missing(kShortestFrame, p.pending);
    if (p.in_brace)
        return still_missing(kShortestBrace, p.pending);
    // A 0x9B on its own may be the first byte of a start marker.
    if (p.escapes % 2 == 1)
        return still_missing(kShortestFrame, 1);
    return 1;
}
