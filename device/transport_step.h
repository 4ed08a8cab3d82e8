// Private to the transport engine: the state of one poll step and the
// stages it runs through, shared by transport.cpp and transport_answers.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "device/device.h"

struct dev_transport_step {
    dev_transport *transport;
    dev_port *port;
    FILE *trace;
    int hid;
    int32_t read_length;
    int32_t write_length;
    int start;
    int32_t rd_res;
    int32_t report_length; // bytes of the report in rx_buf
    int32_t rd_bytes;
    int32_t taken; // serial: bytes of this read already in the receive ring
    int32_t wr_res;
    int32_t wr_bytes;
    int32_t placed;
    int32_t send_ack;
    int handled; // an answer settled the request in flight (or ended the run)
    int32_t write_dt;
    int32_t rx_state;
    link_slot *slot_resp;
    int32_t result;
};

// Runs the answer loop over the receive ring while rx_state is not
// negative; updates rx_state, slot_resp and send_ack.
void dev_transport_handle_answers(dev_transport_step *step);

// Writes "label n: xx xx ...\n" when a trace stream is given.
void dev_transport_trace_bytes(FILE *trace, const char *label, const uint8_t *bytes, int32_t count);
