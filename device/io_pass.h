// Private to the timed reads and writes: the one pass that each platform
// provides (io_linux.cpp, io_win32.cpp). The loops around the passes, their
// results and their deadlines live once, in io_passes.cpp.
#pragma once

#include <cstdint>

#include "device/deadline.h"
#include "device/device.h"

enum dev_pass_end {
    DEV_PASS_DONE,             // the operation completed
    DEV_PASS_COMPLETED_FAILED, // it completed, and the system says it failed
    DEV_PASS_TIMED_OUT,        // the deadline passed first
    DEV_PASS_START_FAILED,     // it could not start, or the device is gone
    DEV_PASS_WAIT_FAILED,      // the wait failed or was woken (dev_port_wake)
    DEV_PASS_ABANDONED,        // a cancel never completed: the handle is given up on
};

struct dev_pass {
    dev_pass_end end;
    uint32_t bytes; // placed in the buffer (read) or taken by the device (write)
    uint32_t error; // the system's code when the pass did not end as done
};

// The times one read pass keeps to. A HID pass uses only `until`.
struct dev_read_times {
    dev_deadline until;  // the caller's time-out: the pass times out
    dev_deadline quiet;  // serial: no byte by then, the pass completes empty
    dev_deadline settle; // serial: the line is not looked at before this
};

// One pass each: every wait inside asks its deadline how much is left, and
// every loop inside looks at it on each round, whatever the last call
// returned. A serial read pass waits for the first byte and then returns at
// once with every byte that is there (up to length); before `settle` it
// does not look at the line, so that bytes that cannot all be there sooner
// are taken with one wake-up (where the system can wait that finely). On
// HID a read pass takes one report. A write pass gives the device what it
// takes (on HID one whole report). Each pass resets its direction's event
// before it starts and after its wait, so an event is never left
// signalled for the next one.
dev_pass dev_io_read_pass(dev_port *port, uint8_t *buffer, uint32_t length,
                          const dev_read_times &times);
dev_pass dev_io_write_pass(dev_port *port, const uint8_t *data, uint32_t length,
                           const dev_deadline &until);
