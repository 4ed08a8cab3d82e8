// The timing model of a serial line between two programs: each direction is
// a wire that shifts out one byte per ten bit times (start, 8 data, stop) and
// hands a byte to the far end only when its last bit has gone. Byte deadlines
// are absolute: the n-th byte of an unbroken burst is due at the burst's start
// plus n byte times, so rounding never accumulates and high rates stay exact.
//
// Pure bookkeeping: no clock, no I/O. The caller passes the time in
// nanoseconds on any monotonic scale. One thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes a wire may hold between being written and being delivered. Power of
// two; the counters run free and are masked.
constexpr uint32_t RELAY_WIRE_SIZE = 1u << 16;

struct relay_wire {
    uint8_t bytes[RELAY_WIRE_SIZE];
    int64_t due_ns[RELAY_WIRE_SIZE];
    uint32_t write_count; // bytes accepted so far
    uint32_t read_count;  // bytes delivered so far
    uint32_t baud;
    int64_t burst_start_ns; // when the wire last went from idle to busy
    uint64_t burst_bytes;   // bytes scheduled since then
    int64_t last_due_ns;    // deadline of the last byte scheduled
    uint64_t carried;       // bytes delivered in all
};

// Empties the wire and sets its rate. Result 1, or 0 for a missing wire or a
// rate of 0.
int relay_wire_init(relay_wire *wire, uint32_t baud);

// Room left for relay_wire_accept.
uint32_t relay_wire_room(const relay_wire *wire);

// Queues up to n bytes written at now_ns behind whatever is still on the wire.
// Result: the number of bytes taken (less than n when the wire is full).
size_t relay_wire_accept(relay_wire *wire, const uint8_t *data, size_t n, int64_t now_ns);

// Deadline of the next byte to deliver, or -1 when the wire is empty.
int64_t relay_wire_next_due(const relay_wire *wire);

// When the wire next hands bytes over if it gathers up to fifo of them, as a
// UART's receive FIFO does: at the deadline of the fifo-th queued byte, or of
// the last queued byte when fewer are queued, so the end of a frame is never
// held back. -1 when the wire is empty; fifo 1 hands over byte by byte.
int64_t relay_wire_handover_due(const relay_wire *wire, uint32_t fifo);

// The bytes due by now_ns that lie in one piece of storage: *data points at
// the first, the result counts them (0 when none is due).
size_t relay_wire_due(const relay_wire *wire, int64_t now_ns, const uint8_t **data);

// Marks the first n bytes returned by relay_wire_due as delivered.
void relay_wire_release(relay_wire *wire, size_t n);

// How long one end of the line takes to answer: from the hand-over of the
// last byte the other end sent it to the first byte it writes back.
struct relay_responses {
    bool awaited;     // the other end has finished; the first byte back is timed
    uint64_t count;   // answers timed
    int64_t total_ns; // their times added up
};

// Both directions of one line and what the benchmark wants to know of them.
// Direction 0 is host to device, 1 is device to host; an end is named by the
// direction it writes.
struct relay_line {
    relay_wire wire[2];
    int last_dir;                 // direction of the last delivery, -1 before any
    uint64_t turnarounds;         // deliveries whose direction differs from the one before
    int64_t first_ns[2];          // when the first byte of each direction was written, -1 before
    int64_t emptied_ns[2];        // when each wire last handed over its last byte
    relay_responses responses[2]; // of the end writing each direction
    uint64_t lateness_count;      // hand-overs that emptied a wire
    int64_t lateness_total_ns;    // how long after its deadline each one's last byte went
};

// Result 1, or 0 for a missing line or a rate of 0.
int relay_line_init(relay_line *line, uint32_t baud);

// relay_wire_accept on one direction, noting the time of its first byte and
// timing the writing end's answer when one is awaited.
size_t relay_line_accept(relay_line *line, int dir, const uint8_t *data, size_t n, int64_t now_ns);

// relay_wire_release on one direction at now_ns, counting a turnaround when
// the line changes direction; a hand-over that empties the wire starts the
// timing of the far end's answer and adds to the lateness.
void relay_line_release(relay_line *line, int dir, size_t n, int64_t now_ns);
