// Frame detector: cuts the receive ring into binary frames (9B A8 .. 9B B7),
// brace messages ('{' .. '}'), dollar lines ('$' .. LF) and junk.
//
// Each pass judges only the bytes that arrived since the last one
// (scan_count), so a frame that trickles in is never rescanned.
#include "link/link.h"

namespace {

enum : uint8_t {
    BRACE_OPEN = '{',
    BRACE_CLOSE = '}',
    LINE_OPEN = '$',
    LINE_END = '\n',
};

uint8_t ring_at(const link_ring *rx, uint16_t count) {
    return rx->data[count & rx->mask];
}

int broken_or(uint8_t open, int otherwise) {
    return open ? LINK_DETECT_BROKEN : otherwise;
}

// A full ring cannot hold the rest of any message: everything in it goes.
// The scan position jumps to the write position and nothing is carried, so
// after the caller's link_consume the ring is empty and detection starts
// afresh with the next byte that arrives.
int throw_away_full_ring(link_parser *p, const link_ring *rx) {
    int result = broken_or(p->in_frame || p->in_brace || p->in_line, LINK_DETECT_JUNK);
    p->in_line = 0;
    p->escapes = 0;
    p->in_brace = 0;
    p->in_frame = 0;
    p->pending = static_cast<int16_t>(link_ring_used(rx));
    p->scan_count = rx->write_count;
    p->carry = 0;
    return result;
}

// A 0x9B run of odd length (outside a frame: a 0x9B) ended with ch: a start or end marker, or an
// invalid escape. Returns true when the pass must stop.
bool judge_marker(link_parser *p, uint8_t ch, int *result) {
    bool stop = false;
    if (ch == LINK_SOF) {
        if (p->pending > 2) {
            // The marker opens the next message; what came before is reported.
            stop = true;
            p->carry = 2;
            p->pending -= 2;
            *result = broken_or(p->in_frame, LINK_DETECT_JUNK);
        }
        p->in_frame = 1;
    } else if (ch == LINK_EOF) {
        if (p->pending > 0) {
            stop = true;
            *result = p->in_frame ? LINK_DETECT_FRAME : LINK_DETECT_BROKEN;
        }
        p->in_frame = 0;
    } else if (p->in_frame) {
        *result = LINK_DETECT_BROKEN;
        stop = true;
        p->in_frame = 0;
    } else {
        *result = LINK_DETECT_JUNK;
    }
    return stop;
}

// A one-byte start marker ('{' or '$') after other pending bytes ends the
// pass; the marker is carried into the next message.
bool open_after_pending(link_parser *p, uint8_t already_open, int *result) {
    if (p->pending <= 1) {
        return false;
    }
    p->carry = 1;
    p->pending -= 1;
    if (*result == LINK_DETECT_NONE) {
        *result = broken_or(already_open, LINK_DETECT_JUNK);
    }
    return true;
}

// Message test for one byte outside the marker rules; true to stop.
bool judge_byte(link_parser *p, uint8_t ch, int *result) {
    if (!p->in_frame && !p->in_line && ch == BRACE_OPEN) {
        bool stop = open_after_pending(p, p->in_brace, result);
        p->in_brace = 1;
        return stop;
    }
    if (p->in_brace) {
        if (ch == BRACE_CLOSE) {
            p->in_brace = 0;
            *result = LINK_DETECT_BRACE;
            return true;
        }
        return false;
    }
    if (!p->in_frame && ch == LINE_OPEN) {
        bool stop = open_after_pending(p, p->in_line, result);
        p->in_line = 1;
        return stop;
    }
    if (p->in_line) {
        if (ch == LINE_END) {
            p->in_line = 0;
            *result = LINK_DETECT_LINE;
            return true;
        }
        return false;
    }
    if (ch == LINK_ESC) {
        // Escapes exist only inside a frame. Outside one, noise that ends in
        // a lone 0x9B must not pair with the next start marker's 0x9B: every
        // 0x9B there may open a frame, so the run never grows beyond one.
        p->escapes = p->in_frame ? p->escapes + 1 : 1;
    }
    return false;
}

} // namespace

bool link_parser_reset(link_parser *parser) {
    if (!parser) {
        return false;
    }
    parser->scan_count = 0;
    parser->pending = 0;
    parser->escapes = 0;
    parser->carry = 0;
    parser->in_frame = 0;
    parser->in_brace = 0;
    parser->in_line = 0;
    return true;
}

bool link_parser_init(link_parser *parser, link_parser_hook leave_hook, link_parser_hook enter_hook,
                      link_brace_handler brace_handler, void *brace_handler_data) {
    if (!link_parser_reset(parser)) {
        return false;
    }
    parser->leave_hook = leave_hook;
    parser->enter_hook = enter_hook;
    parser->brace_handler = brace_handler;
    parser->brace_handler_data = brace_handler_data;
    return true;
}

void link_parser_enter(link_parser *parser) {
    if (parser && parser->enter_hook) {
        parser->enter_hook();
    }
}

void link_parser_leave(link_parser *parser) {
    if (parser && parser->leave_hook) {
        parser->leave_hook();
    }
}

int link_detect(link_parser *parser, link_ring *rx) {
    if (!parser || !rx || !rx->data) {
        return LINK_DETECT_NONE;
    }
    link_parser *p = parser;
    if (link_ring_is_full(rx)) {
        return throw_away_full_ring(p, rx);
    }
    if (p->pending <= 0) {
        p->pending = static_cast<int16_t>(p->carry);
        p->carry = 0;
    }
    int result = LINK_DETECT_NONE;
    bool stop = false;
    while (p->scan_count != rx->write_count && !stop) {
        uint8_t ch = ring_at(rx, p->scan_count);
        p->scan_count++;
        p->pending++;
        if (p->escapes > 0 && ch != LINK_ESC) {
            // After an even run of 0x9B (escaped 0x9B bytes) ch is ordinary.
            if (p->escapes & 1) {
                stop = judge_marker(p, ch, &result);
            }
            p->escapes = 0;
        }
        // Runs even after a marker stopped the pass: an invalid escape may
        // itself be a '{' or '$' that opens the next message.
        if (judge_byte(p, ch, &result)) {
            stop = true;
        }
    }
    if (!stop && p->pending > 0 && p->escapes == 0 && !p->in_frame && !p->in_brace && !p->in_line) {
        return LINK_DETECT_JUNK;
    }
    if (!stop && (p->escapes & 1) && !p->in_frame) {
        // The pass ends on an unpaired 0x9B: it may be the first byte of the
        // next start marker, so nothing is reported until its partner comes
        // (junk before it would otherwise swallow the marker's first byte).
        return LINK_DETECT_NONE;
    }
    return result;
}
