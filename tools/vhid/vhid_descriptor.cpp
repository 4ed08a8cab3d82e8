// Report descriptors of vendor-defined test devices.
#include <cstring>

#include "tools/vhid/vhid.h"

namespace {

// Report Count for `bytes` 8-bit fields, in the shortest item that holds it.
size_t put_count(uint8_t *at, uint16_t bytes) {
    if (bytes <= 0xFF) {
        at[0] = 0x95;
        at[1] = static_cast<uint8_t>(bytes);
        return 2;
    }
    at[0] = 0x96;
    at[1] = static_cast<uint8_t>(bytes);
    at[2] = static_cast<uint8_t>(bytes >> 8);
    return 3;
}

} // namespace

size_t vhid_make_descriptor(uint8_t *out, size_t max, uint16_t input_bytes, uint16_t output_bytes,
                            uint8_t report_id) {
    if (!out)
        return 0;
    uint8_t bytes[40];
    size_t n = 0;
    const uint8_t head[] = {
        0x06, 0x00, 0xFF, // Usage Page (vendor 0xFF00)
        0x09, 0x01,       // Usage (1)
        0xA1, 0x01,       // Collection (Application)
    };
    memcpy(bytes, head, sizeof head);
    n += sizeof head;
    if (report_id) {
        bytes[n++] = 0x85; // Report ID
        bytes[n++] = report_id;
    }
    const uint8_t fields[] = {
        0x15, 0x00,       // Logical Minimum (0)
        0x26, 0xFF, 0x00, // Logical Maximum (255)
        0x75, 0x08,       // Report Size (8)
    };
    memcpy(bytes + n, fields, sizeof fields);
    n += sizeof fields;
    if (input_bytes) {
        n += put_count(bytes + n, input_bytes);
        const uint8_t input[] = {0x09, 0x01, 0x81, 0x02}; // Usage (1), Input (Data,Var,Abs)
        memcpy(bytes + n, input, sizeof input);
        n += sizeof input;
    }
    if (output_bytes) {
        n += put_count(bytes + n, output_bytes);
        const uint8_t output[] = {0x09, 0x01, 0x91, 0x02}; // Usage (1), Output (Data,Var,Abs)
        memcpy(bytes + n, output, sizeof output);
        n += sizeof output;
    }
    bytes[n++] = 0xC0; // End Collection
    if (n > max)
        return 0;
    memcpy(out, bytes, n);
    return n;
}

size_t vhid_standard_descriptor(uint8_t *out, size_t max) {
    return vhid_make_descriptor(out, max, VHID_STANDARD_REPORT, VHID_STANDARD_REPORT, 0);
}
