// Report lengths from a HID report descriptor, as a host that puts the
// report ID byte first in every report buffer sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "device/device.h"

struct dev_hid_report_info {
    uint16_t usage_page; // of the first top-level collection
    uint16_t usage;
    // Largest report of each kind in bytes, counting the report ID byte (0
    // when the device has no report of that kind).
    uint32_t input_bytes;
    uint32_t output_bytes;
    uint32_t feature_bytes;
    bool numbered; // the descriptor declares report IDs
};

// Parses the short and long items of a descriptor. False (info cleared) for a
// missing argument, a truncated item, a report ID of 0, a Pop without a Push
// or Pushes nested deeper than 8.
bool dev_hid_parse_descriptor(const uint8_t *descriptor, size_t length, dev_hid_report_info *info);

// True when the transport can work with a device of these report lengths:
// it has both an input and an output report, its report buffers hold 512
// bytes, and an output report's payload length has six bits. When not, traces why (path names the
// device).
bool dev_hid_caps_usable(const dev_hid_caps &caps, const char *path, FILE *trace);
