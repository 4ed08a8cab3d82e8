// The answer loop of a poll step: every complete unit in the receive ring is
// judged by the frame detector; answer frames and brace messages settle the
// request in flight (hand-over, resend or failure), the rest is discarded.
//
// An answer frame counts only for the request whose sequence byte it
// carries. One extra answer (a copy, or the binary answer after a brace
// acknowledgement) would otherwise shift every later one onto the wrong
// request, and a refusal could land where nothing is resent. A late copy of
// an accepted answer to a settled request is dropped; anything else that
// does not name the request in flight ends the run as unexpected.
#include "device/transport_step.h"

namespace {

// A refused frame is sent again at most twice; the third refusal ends the run.
constexpr int32_t kRefusalsAllowed = 3;

// The frame in flight still has bytes the device has not been sent: it
// cannot have read that request, so an acknowledgement now answers nothing
// of ours. Releasing the slot would drop the rest of the frame unsent.
bool mid_frame(const link_slot *slot) {
    return slot->busy && link_ring_used(&slot->ring) > 0;
}

enum class Names { InFlight, SettledCopy, Foreign };

bool recently_settled(const dev_transport *t, uint8_t seq) {
    for (int32_t i = 0; i < t->settled_used; i++) {
        if (t->settled[i] == seq) {
            return true;
        }
    }
    return false;
}

void remember_settled(dev_transport *t, const link_slot *slot) {
    const int seq = link_slot_seq(slot);
    if (seq < 0) {
        return;
    }
    t->settled[t->settled_next] = static_cast<uint8_t>(seq);
    t->settled_next = (t->settled_next + 1) % DEV_SETTLED_WINDOW;
    if (t->settled_used < DEV_SETTLED_WINDOW) {
        t->settled_used++;
    }
}

// Which request the answer is for. A copy must say what settled the request
// (accepted, code 0); a refusal or failure for a request already taken as
// accepted means the image on the device is not what the host believes.
Names which_request(const dev_transport *t, const link_slot *slot, const link_msg &msg) {
    if (slot->busy && link_slot_seq(slot) == msg.seq) {
        return Names::InFlight;
    }
    if (recently_settled(t, msg.seq) && msg.type == 1 && msg.code == 0) {
        return Names::SettledCopy;
    }
    return Names::Foreign;
}

// Releases the slot in flight and hands the link to the other slot. Returns
// 1 when the other slot holds a request to send next.
int release_in_flight(link_channel *channel, dev_transport_step *step) {
    link_slot *slot = &channel->slots[channel->in_flight];
    remember_settled(step->transport, slot);
    slot->busy = 0;
    step->slot_resp = slot;
    channel->in_flight = channel->in_flight == 0 ? 1 : 0;
    return channel->slots[channel->in_flight].busy ? 1 : 0;
}

// An answer frame; returns the stop flag.
int handle_frame(link_channel *channel, dev_transport_step *step) {
    link_parser *parser = &channel->parser;
    link_ring *rx = &channel->rx;
    link_msg msg = {};

    link_take(parser, rx);
    link_take(parser, rx);
    if (!link_take_escaped(parser, rx, &msg.seq) || !link_take_escaped(parser, rx, &msg.type)) {
        return 0; // too short to say anything: dropped
    }
    if (msg.type > 2) {
        step->rx_state = DEV_POLL_UNEXPECTED;
        return 0;
    }
    if (link_decode(parser, rx, &msg, static_cast<uint8_t>(msg.seq ^ msg.type)) != LINK_DECODE_OK) {
        step->rx_state = DEV_POLL_UNEXPECTED;
        return 0;
    }
    if (step->trace) {
        fprintf(step->trace, "answer seq %u type %u code %u length %u\n", msg.seq, msg.type,
                msg.code, msg.payload_length);
    }

    link_slot *slot = &channel->slots[channel->in_flight];
    switch (which_request(step->transport, slot, msg)) {
    case Names::SettledCopy:
        if (step->trace) {
            fprintf(step->trace, "late copy of the answer to %u dropped\n", msg.seq);
        }
        return 0;
    case Names::Foreign:
        if (!step->transport->run_answered) {
            if (step->trace) {
                fprintf(step->trace, "answer left from an earlier run dropped (seq %u)\n", msg.seq);
            }
            return 0;
        }
        if (step->trace) {
            fprintf(step->trace, "answer names no request in flight (seq %u)\n", msg.seq);
        }
        step->rx_state = DEV_POLL_UNEXPECTED;
        return 0;
    case Names::InFlight:
        break;
    }
    step->handled = 1;
    step->transport->run_answered = 1;
    if (msg.type == 1) {
        if (mid_frame(slot)) {
            step->rx_state = DEV_POLL_UNEXPECTED;
            return 0;
        }
        int done = slot->handler ? slot->handler(&msg, slot->handler_data, &slot->status) : 0;
        if (done < 0) {
            step->rx_state = DEV_POLL_DEVICE_FAILED;
            return 0;
        }
        if (release_in_flight(channel, step) && done == 0) {
            step->rx_state = DEV_POLL_GOING;
            return 1;
        }
        step->rx_state = DEV_POLL_FINISHED;
        return 0;
    }

    slot->resends++;
    if (slot->resends >= kRefusalsAllowed) {
        step->rx_state = DEV_POLL_RESEND_ABORT;
        return 0;
    }
    step->transport->resends++;
    link_ring_rewind(&slot->ring);
    step->rx_state = DEV_POLL_GOING;
    return 1;
}

// A brace message; returns the stop flag. A good one acknowledges the
// request in flight without an answer handler.
int handle_brace(link_channel *channel, dev_transport_step *step) {
    link_parser *parser = &channel->parser;
    int good = link_brace_check(parser, &channel->rx) == 1;
    if (good && parser->brace_handler) {
        parser->brace_handler(parser, &channel->rx, nullptr, parser->brace_handler_data);
    } else {
        link_consume(parser, &channel->rx);
    }
    step->handled = 1;
    if (!good || mid_frame(&channel->slots[channel->in_flight])) {
        step->rx_state = DEV_POLL_UNEXPECTED;
        return 0;
    }
    step->transport->run_answered = 1;
    if (release_in_flight(channel, step)) {
        step->rx_state = DEV_POLL_GOING;
        return 1;
    }
    step->rx_state = DEV_POLL_FINISHED;
    return 0;
}

} // namespace

void dev_transport_handle_answers(dev_transport_step *step) {
    link_channel *channel = step->transport->channel;
    link_parser *parser = &channel->parser;
    int stop = 0;

    link_parser_enter(parser);
    while (step->rx_state >= 0 && stop == 0) {
        int r = link_detect(parser, &channel->rx);
        if (r < 1) {
            break;
        }
        int16_t n = link_pending(parser);
        if (r == LINK_DETECT_FRAME && n > 4) {
            stop = handle_frame(channel, step);
            link_consume(parser, &channel->rx);
        } else if (r == LINK_DETECT_BRACE) {
            stop = handle_brace(channel, step);
        } else {
            link_consume(parser, &channel->rx);
        }
        step->send_ack += stop;
    }
    link_parser_leave(parser);
}
