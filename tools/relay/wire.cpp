/*
 * Models each direction of a serial line as a ring of bytes, each stamped with the time it has
 * fully crossed. Accepting appends bytes with their stamps, the due query exposes those whose time
 * has come, and releasing advances the read count, so a caller queries before it releases. The
 * line functions wrap accept and release for both directions to count turnarounds, time answers
 * and measure late hand-overs.
 */
#include "tools/relay/wire.h"

namespace {

// Masking a running count gives its slot, which works only while RELAY_WIRE_SIZE is a power of
// two. The counts are never reduced to the ring size, so their difference is the number queued.
constexpr uint32_t MASK = RELAY_WIRE_SIZE - 1;
constexpr int64_t BITS_PER_BYTE = 10;
constexpr int64_t NS_PER_S = 1000000000;

// Time from the start of a burst until its n-th byte has been shifted out.
int64_t burst_time_ns(uint64_t n, uint32_t baud) {
    // Computed from the whole count so that rounding does not add up: at 115200 baud one byte
    // takes 86805 ns and three take 260416, not 3 * 86805 = 260415.
    return static_cast<int64_t>(n) * BITS_PER_BYTE * NS_PER_S / baud;
}

} // namespace

int relay_wire_init(relay_wire *wire, uint32_t baud) {
    if (!wire || baud == 0)
        return 0;
    wire->write_count = 0;
    wire->read_count = 0;
    wire->baud = baud;
    wire->burst_start_ns = 0;
    wire->burst_bytes = 0;
    // Earlier than any clock reading, so the first accept starts a burst.
    wire->last_due_ns = INT64_MIN;
    wire->carried = 0;
    return 1;
}

uint32_t relay_wire_room(const relay_wire *wire) {
    return RELAY_WIRE_SIZE - (wire->write_count - wire->read_count);
}

size_t relay_wire_accept(relay_wire *wire, const uint8_t *data, size_t n, int64_t now_ns) {
    if (n > relay_wire_room(wire))
        n = relay_wire_room(wire);
    if (n == 0)
        return 0;
    // A wire whose last byte is already out is idle: the new bytes start a
    // burst of their own now instead of catching up on lost time.
    if (wire->last_due_ns <= now_ns) {
        wire->burst_start_ns = now_ns;
        wire->burst_bytes = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t at = wire->write_count++ & MASK;
        wire->bytes[at] = data[i];
        wire->due_ns[at] = wire->burst_start_ns + burst_time_ns(++wire->burst_bytes, wire->baud);
    }
    wire->last_due_ns = wire->due_ns[(wire->write_count - 1) & MASK];
    return n;
}

int64_t relay_wire_next_due(const relay_wire *wire) {
    if (wire->write_count == wire->read_count)
        return -1;
    return wire->due_ns[wire->read_count & MASK];
}

int64_t relay_wire_handover_due(const relay_wire *wire, uint32_t fifo) {
    const uint32_t queued = wire->write_count - wire->read_count;
    if (queued == 0)
        return -1;
    // With a fifo of 8, 20 queued bytes wait for the eighth to cross, but 3 queued bytes only for
    // the third, so a short tail is not held back.
    const uint32_t gather = fifo == 0 ? 1 : (fifo < queued ? fifo : queued);
    return wire->due_ns[(wire->read_count + gather - 1) & MASK];
}

size_t relay_wire_due(const relay_wire *wire, int64_t now_ns, const uint8_t **data) {
    uint32_t at = wire->read_count & MASK;
    *data = &wire->bytes[at];
    uint32_t queued = wire->write_count - wire->read_count;
    // The result is one unbroken run, so it stops at the end of the ring; bytes that wrapped to
    // the front come with the next call after a release.
    uint32_t contiguous = RELAY_WIRE_SIZE - at;
    size_t limit = queued < contiguous ? queued : contiguous;
    size_t n = 0;
    while (n < limit && wire->due_ns[at + n] <= now_ns)
        ++n;
    return n;
}

void relay_wire_release(relay_wire *wire, size_t n) {
    wire->read_count += static_cast<uint32_t>(n);
    wire->carried += n;
}

int relay_line_init(relay_line *line, uint32_t baud) {
    if (!line || !relay_wire_init(&line->wire[0], baud) || !relay_wire_init(&line->wire[1], baud))
        return 0;
    line->last_dir = -1;
    line->turnarounds = 0;
    for (int dir = 0; dir < 2; ++dir) {
        line->first_ns[dir] = -1;
        line->emptied_ns[dir] = -1;
        line->responses[dir] = relay_responses{false, 0, 0};
    }
    line->lateness_count = 0;
    line->lateness_total_ns = 0;
    return 1;
}

size_t relay_line_accept(relay_line *line, int dir, const uint8_t *data, size_t n, int64_t now_ns) {
    size_t taken = relay_wire_accept(&line->wire[dir], data, n, now_ns);
    if (taken == 0)
        return 0;
    if (line->first_ns[dir] < 0)
        line->first_ns[dir] = now_ns;
    relay_responses &r = line->responses[dir];
    // Set when the other direction's wire ran empty with this one idle; the answer time runs from
    // that moment to the first bytes accepted here.
    if (r.awaited) {
        r.awaited = false;
        ++r.count;
        r.total_ns += now_ns - line->emptied_ns[1 - dir];
    }
    return taken;
}

void relay_line_release(relay_line *line, int dir, size_t n, int64_t now_ns) {
    if (n == 0)
        return;
    if (line->last_dir >= 0 && line->last_dir != dir)
        ++line->turnarounds;
    line->last_dir = dir;
    relay_wire *wire = &line->wire[dir];
    // Read before the release, which moves read_count on and would make this index point past the
    // last byte handed over.
    const int64_t due = wire->due_ns[(wire->read_count + n - 1) & MASK];
    relay_wire_release(wire, n);
    if (wire->read_count != wire->write_count)
        return;
    line->emptied_ns[dir] = now_ns;
    ++line->lateness_count;
    line->lateness_total_ns += now_ns - due;
    // The far end has had its say only if it is not already talking back.
    line->responses[1 - dir].awaited = relay_wire_next_due(&line->wire[1 - dir]) < 0;
}
