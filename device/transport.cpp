// The transport engine: one poll step reads from the device, takes the bytes
// into the link channel, settles answers, sends the next piece of the
// request in flight and turns what happened into one result code.
//
// Over HID every host report carries a sequence byte (tx_buf[1]) and an
// acknowledge byte (tx_buf[2]); the device echoes the sequence byte of the
// report it answers (rx_buf[1]). Over a serial line the frames go raw.
//
// Idle accounting. write_dt (the caller's) counts the time since the last
// write that was not a retry and ends a run with -6 when the device stays
// silent or never takes the write. That
// cannot catch a HID device that echoes every report but never delivers
// answer bytes: each echo is answered by a new report, so a write happens in
// every step. For that the record keeps idle_ms, the time the link has gone
// without progress: it grows by the elapsed time of each step and is cleared
// only when an answer is handled or request bytes are placed for sending.
// Bytes that arrive are no progress by themselves: a device that echoes
// every report with a dollar line or stray bytes must not keep the run
// alive. In a step that sends, retries goes back to 10 on progress, and
// otherwise loses one once idle_ms has reached idle_limit; at 0 the step
// ends with -5. A device that answers, however slowly, never reaches -5;
// results -6 to -9 empty the budget.
//
// A finished run stays finished: once the last answer has been handled
// (rx_state -1), neither a time-out nor a failed read or write turns the
// step's result into a failure.
#include <cstring>

#include "device/transport_step.h"

namespace {

constexpr int32_t kInitialRetries = 10;
constexpr int32_t kInitialIdleLimit = 4000;
constexpr int32_t kInitialEmptyLimit = 3000;
constexpr int32_t kIoTimeoutMs = 100;
constexpr int32_t kSerialReadLength = 16;
// HID report head: report ID, sequence, acknowledge, payload length.
constexpr int32_t kHidHead = 4;
// The payload length byte holds six bits.
constexpr int32_t kHidPayloadMax = 63;

int32_t add_saturated(int32_t a, int32_t b) {
    if (b < 0) {
        b = 0;
    }
    return a > INT32_MAX - b ? INT32_MAX : a + b;
}

int32_t clip_to_buffer(int32_t length) {
    return length > DEV_REPORT_BUF ? DEV_REPORT_BUF : length;
}

void set_up(dev_transport_step *step) {
    dev_transport *t = step->transport;
    const dev_port *port = step->port;
    step->hid = port->InterfaceType == DEV_IF_HID;
    step->read_length =
        step->hid ? clip_to_buffer(port->Caps.InputReportByteLength) : kSerialReadLength;
    step->write_length = step->hid ? clip_to_buffer(port->Caps.OutputReportByteLength) : 0;
    step->start = t->channel->in_flight < 0;
    t->tx_buf[0] = 0;
    t->rx_buf[0] = 0;
    step->rd_bytes = 0;
    step->wr_res = 0;
    step->wr_bytes = 0;
    step->placed = 0;
    step->send_ack = 0;
}

void take_in(dev_transport_step *step, const uint8_t *from, int32_t count) {
    link_ring *rx = &step->transport->channel->rx;
    if (!rx->data || count <= 0) {
        return; // a ring of unusable size takes nothing
    }
    for (int32_t i = 0; i < count; i++) {
        rx->data[rx->write_count & rx->mask] = from[i];
        rx->write_count++;
    }
    dev_transport_trace_bytes(step->trace, "rx", from, count);
}

// Serial: the bytes of a read go into the receive ring as they come, and
// the detector says when the answer is whole, which ends the read.
int32_t answer_missing(void *data, const uint8_t *bytes, uint32_t count) {
    dev_transport_step *step = static_cast<dev_transport_step *>(data);
    take_in(step, bytes + step->taken, static_cast<int32_t>(count) - step->taken);
    step->taken = static_cast<int32_t>(count);
    link_channel *channel = step->transport->channel;
    return link_answer_missing(&channel->parser, &channel->rx);
}

int32_t read_device(dev_transport_step *step, int32_t *total) {
    *total = 0;
    if (step->start) {
        return 1; // the first step of a run only sends
    }
    if (step->read_length < 1) {
        return DEV_POLL_BAD_PARAMS;
    }
    return dev_port_read_answer(step->port, nullptr, step->transport->rx_buf,
                                static_cast<uint32_t>(step->read_length), total, kIoTimeoutMs,
                                step->hid ? nullptr : answer_missing, step);
}

// Decides from the echo whether the report in rx_buf answers the host's
// latest report, and how many payload bytes to take in.
void classify_report(dev_transport_step *step) {
    uint8_t *rx = step->transport->rx_buf;
    uint8_t *tx = step->transport->tx_buf;
    const uint8_t echo = rx[1];
    const uint8_t seq = tx[1];
    const uint8_t ack = tx[2];
    const bool echoed = rx[0] == 0 && echo >= 1 && echo <= 254 && seq != ack;

    if (echoed && seq == echo) {
        tx[2] = seq;
        tx[3] = 0;
        step->send_ack = 1;
        int32_t room = step->report_length - kHidHead;
        int32_t length = rx[3] & kHidPayloadMax;
        step->rd_bytes = length < room ? length : (room > 0 ? room : 0);
    } else if (echoed) {
        // still waiting for the answer to the latest report
    } else if (seq >= 1 && seq <= 254) {
        if (seq == ack) {
            tx[2] = 0; // answered: re-open the exchange
            tx[3] = 0;
            step->start = 1;
        }
    } else {
        step->start = 1; // no report sent yet
    }
    // A report is judged once. A later step whose read brings no report must
    // not find this echo again, or a re-opened exchange (same sequence byte,
    // acknowledge byte 0) would take the same payload in a second time.
    rx[1] = 0;
}

// Places the next piece of the request in flight into tx_buf.
void place_request(dev_transport_step *step) {
    dev_transport *t = step->transport;
    link_channel *channel = t->channel;
    link_slot *slot = &channel->slots[channel->in_flight];
    if (slot->busy) {
        t->tx_seq = (t->tx_seq + 1) & 63;
        t->tx_buf[step->hid ? 1 : 0] = static_cast<uint8_t>(2 * t->tx_seq + 1);
        int32_t available = link_ring_used(&slot->ring);
        if (available > 0) {
            int32_t offset = step->hid ? kHidHead : 0;
            int32_t room = step->hid ? step->write_length - kHidHead : DEV_REPORT_BUF;
            if (step->hid && room > kHidPayloadMax) {
                room = kHidPayloadMax;
            }
            step->placed = available < room ? available : (room > 0 ? room : 0);
            for (int32_t i = 0; i < step->placed; i++) {
                t->tx_buf[offset + i] = static_cast<uint8_t>(link_ring_get(&slot->ring));
            }
            if (!step->hid) {
                step->write_length = step->placed;
            }
            dev_transport_trace_bytes(step->trace, "tx", t->tx_buf + offset, step->placed);
        }
    }
    if (step->hid) {
        t->tx_buf[3] = static_cast<uint8_t>(step->placed & kHidPayloadMax);
    }
    if (step->placed > 0) {
        t->idle_ms = 0;
    }
}

bool progressed(const dev_transport_step *step) {
    return step->placed > 0 || step->handled;
}

// Spends the retry budget of a step that sends without moving payload.
void spend_retry(dev_transport_step *step) {
    dev_transport *t = step->transport;
    if (progressed(step)) {
        t->retries = kInitialRetries;
    } else if (t->idle_ms >= t->idle_limit) {
        t->retries--;
        if (t->retries <= 0 && step->result > DEV_POLL_FINISHED) {
            step->result = DEV_POLL_TIMEOUT;
        }
    }
}

void send(dev_transport_step *step, int32_t elapsed_ms) {
    dev_transport *t = step->transport;
    link_channel *channel = t->channel;
    const link_slot *slot = &channel->slots[channel->in_flight];
    const bool unsent = slot->busy && slot->ring.write_count != slot->ring.read_count;
    step->start = step->start || unsent;
    if (step->start || step->send_ack != 0) {
        place_request(step);
        spend_retry(step);
    }

    const bool retrying = t->wr_pending != 0;
    t->wr_pending = t->wr_pending || step->send_ack != 0 || step->start;
    if (t->wr_pending) {
        // A write that did not complete in the last step is tried again, and
        // its time keeps counting: a device that never takes it (a node that
        // refuses every write) ends the run at the idle limit. A new write
        // starts the count afresh: the device has the whole limit from the
        // request's last byte, not less the time the step spent before it.
        step->write_dt = retrying ? add_saturated(step->write_dt, elapsed_ms) : 0;
        if (step->write_length < 1) {
            step->wr_res = DEV_POLL_BAD_PARAMS;
        } else {
            step->wr_res = dev_port_write(step->port, nullptr, t->tx_buf,
                                          static_cast<uint32_t>(step->write_length), kIoTimeoutMs);
        }
        if (step->wr_res > 0) {
            t->wr_pending = 0;
            step->wr_bytes = step->write_length;
        } else if (retrying && step->write_dt >= t->idle_limit &&
                   step->rx_state != DEV_POLL_FINISHED) {
            step->result = DEV_POLL_WRITE_TIMEOUT;
        }
    } else {
        step->write_dt = add_saturated(step->write_dt, elapsed_ms);
        if (step->write_dt >= t->idle_limit && step->rx_state != DEV_POLL_FINISHED) {
            step->result = DEV_POLL_WRITE_TIMEOUT;
        }
    }
}

void account(dev_transport_step *step) {
    dev_transport *t = step->transport;
    if (!step->hid && (step->rd_res > 0 || step->rd_bytes > 0)) {
        t->empty_reads = 0;
    }
    if (step->result > DEV_POLL_FINISHED) {
        if (step->wr_res < -1) {
            step->result = DEV_POLL_WRITE_FAILED;
        } else if (step->rd_res < -1) {
            step->result = DEV_POLL_READ_FAILED;
        } else if (step->rd_res == 0) {
            t->empty_reads++;
            if (t->empty_reads >= t->empty_limit) {
                step->result = DEV_POLL_SILENT;
            }
        } else if (step->rd_res > 0) {
            t->empty_reads = 0;
        }
    }
    if (step->result <= DEV_POLL_WRITE_TIMEOUT && step->result >= DEV_POLL_SILENT) {
        t->retries = 0;
    }
}

} // namespace

void dev_transport_trace_bytes(FILE *trace, const char *label, const uint8_t *bytes,
                               int32_t count) {
    if (!trace || count <= 0) {
        return;
    }
    fprintf(trace, "%s %d:", label, count);
    for (int32_t i = 0; i < count; i++) {
        fprintf(trace, " %02X", bytes[i]);
    }
    fputc('\n', trace);
}

dev_transport *dev_transport_init(dev_transport *transport, link_channel *channel) {
    if (!transport) {
        return nullptr;
    }
    memset(transport->rx_buf, 0, sizeof transport->rx_buf);
    memset(transport->tx_buf, 0, sizeof transport->tx_buf);
    transport->channel = channel;
    transport->tx_seq = 1;
    transport->retries = kInitialRetries;
    transport->idle_ms = 0;
    transport->idle_limit = kInitialIdleLimit;
    transport->wr_pending = 0;
    transport->empty_reads = 0;
    transport->empty_limit = kInitialEmptyLimit;
    transport->settled_next = 0;
    transport->settled_used = 0;
    transport->run_answered = 0;
    transport->resends = 0;
    return transport;
}

int dev_transport_set_idle_limit(dev_transport *transport, int32_t milliseconds) {
    if (!transport) {
        return 0;
    }
    transport->idle_limit = milliseconds;
    return 1;
}

void dev_transport_begin_run(dev_transport *transport) {
    if (!transport) {
        return;
    }
    // A run on another interface must not read the last run's bytes as a
    // report head.
    memset(transport->rx_buf, 0, sizeof transport->rx_buf);
    memset(transport->tx_buf, 0, sizeof transport->tx_buf);
    transport->run_answered = 0;
    transport->resends = 0;
}

int dev_transport_poll(dev_transport *transport, dev_port *port, FILE *trace, int32_t *write_dt,
                       int32_t *rx_state, link_slot **p_slot_resp, int32_t elapsed_ms) {
    if (!transport || !port || !transport->channel) {
        return DEV_POLL_BAD_PARAMS;
    }
    dev_transport_step step = {};
    step.transport = transport;
    step.port = port;
    step.trace = trace;
    step.write_dt = write_dt ? *write_dt : 0;
    step.rx_state = rx_state ? *rx_state : 0;
    step.slot_resp = p_slot_resp ? *p_slot_resp : nullptr;

    set_up(&step);
    int32_t total = 0;
    step.rd_res = read_device(&step, &total);
    step.report_length = step.rd_res > 0 && total > 0 ? total : step.read_length;
    transport->idle_ms = add_saturated(transport->idle_ms, elapsed_ms);
    link_channel *channel = transport->channel;
    if (channel->in_flight < 0) {
        channel->in_flight = 0;
    }

    if (step.hid) {
        classify_report(&step);
        take_in(&step, transport->rx_buf + kHidHead, step.rd_bytes);
    } else {
        step.rd_bytes = total < 0 ? 0 : (total > DEV_REPORT_BUF ? DEV_REPORT_BUF : total);
        take_in(&step, transport->rx_buf + step.taken, step.rd_bytes - step.taken);
    }

    dev_transport_handle_answers(&step);
    if (step.handled) {
        transport->idle_ms = 0;
    }
    step.result = step.rx_state;

    send(&step, elapsed_ms);
    account(&step);

    if (trace) {
        fprintf(trace, "rd_res=%d rd_bytes=%d wr_res=%d wr_bytes=%d\n", step.rd_res, step.rd_bytes,
                step.wr_res, step.wr_bytes);
    }
    if (write_dt) {
        *write_dt = step.write_dt;
    }
    if (rx_state) {
        *rx_state = step.rx_state;
    }
    if (p_slot_resp) {
        *p_slot_resp = step.slot_resp;
    }
    return step.result;
}
