// The checks that every timed read and write makes before it touches the
// port, the same on every platform.
#pragma once

#include "device/device.h"

// False when the write writes nothing (result 0): no port, no data, or no
// valid WriteHandle (traced).
inline bool dev_write_may_start(const dev_port *port, FILE *trace, const uint8_t *data) {
    if (!port || !data)
        return false;
    if (!dev_handle_valid(port->WriteHandle)) {
        if (trace)
            fprintf(trace, "write handle error\n");
        return false;
    }
    return true;
}

// False when the read reads nothing (result 0): no port, no buffer or a
// time-out that is not positive (total left untouched), or no valid
// ReadHandle or no room (total set to 0).
inline bool dev_read_may_start(const dev_port *port, const uint8_t *buffer, uint32_t length,
                               int32_t *total, int32_t timeout_ms) {
    if (!port || !buffer || timeout_ms <= 0)
        return false;
    if (!dev_handle_valid(port->ReadHandle) || length == 0) {
        if (total)
            *total = 0;
        return false;
    }
    return true;
}
