// A virtual hidraw node for tests and the device simulator: a FUSE file that
// answers the hidraw ioctls (HIDIOCGRAWINFO, HIDIOCGRDESCSIZE, HIDIOCGRDESC),
// keeps report boundaries on read and write, supports poll and non-blocking
// reads, and drops off like an unplugged device when stopped.
//
// Each device is one file mounted over `dir`/`name` (the file is created when
// missing and removed again when it was), so several devices can sit side by
// side in one directory, as hidraw nodes do in /dev. Each open of the file
// that may read gets its own input queue of at most 64 reports, like hidraw.
//
// Threads: vhid_start serves the file on a background thread. vhid_read_output,
// vhid_push_input and vhid_unplug may be called from any thread; vhid_stop
// from one thread once the others are done with the device.
#pragma once

#include <cstddef>
#include <cstdint>

struct vhid_config {
    const char *dir;  // existing directory that holds the device file
    const char *name; // file name, e.g. "hidraw0"
    uint16_t vendor_id;
    uint16_t product_id;
    const uint8_t *descriptor; // report descriptor (copied)
    size_t descriptor_len;     // at most 4096 bytes
};

struct vhid;

// Mounts the device file and serves it; null on failure (nothing left mounted).
vhid *vhid_start(const vhid_config *config);

// Next host-to-device report as the host wrote it (report ID byte first),
// truncated to max. Returns its length, 0 when none came within timeout_ms,
// -1 when the device is unplugged and no report is left (or bad arguments).
int vhid_read_output(vhid *device, uint8_t *report, size_t max, int timeout_ms);

// Queues one device-to-host report for every open reader, as the host will
// read it (no report ID byte when the descriptor uses none). Returns the
// number of readers that took it (0: nobody has it open, or their queues
// are full, so it is dropped as hidraw drops it), -1 when unplugged or on
// bad arguments.
int vhid_push_input(vhid *device, const uint8_t *report, size_t len);

// The serial number that HIDIOCGRAWUNIQ reports from now on, as the kernel
// reports a USB device's (copied; null or empty: none).
void vhid_set_serial(vhid *device, const char *serial);

// From now on every write fails with EAGAIN while poll still reports the
// file writable: a device that stalls its output endpoint.
void vhid_refuse_writes(vhid *device);

// Unplugs the device: ends the service and unmounts (lazily when a user still
// has the file open; that user's reads, writes and polls then fail). Waiting
// vhid_read_output calls return -1. Safe to call more than once.
void vhid_unplug(vhid *device);

// Unplugs (when not yet done) and frees. Null is ignored.
void vhid_stop(vhid *device);

// Writes the report descriptor of a vendor-defined device (usage page 0xFF00,
// usage 1) with one input and one output report of the given byte sizes
// (a size of 0 leaves that report out), under report_id when it is not 0.
// Returns its length, 0 when it does not fit max.
size_t vhid_make_descriptor(uint8_t *out, size_t max, uint16_t input_bytes, uint16_t output_bytes,
                            uint8_t report_id);

// The standard device: 64-byte input and output reports, no report IDs, so a
// host that counts the report ID byte sees report lengths of 65.
enum { VHID_STANDARD_REPORT = 64, VHID_MAX_DESCRIPTOR = 4096 };
size_t vhid_standard_descriptor(uint8_t *out, size_t max);
