// Device access: the device port record, the serial and HID opens, timed
// reads and writes, the serial-port scan and the transport engine whose poll
// step moves bytes between the link channel and the device.
//
// Plain records and free functions with integer results, no exceptions.
// A port is used by one thread at a time (the worker while a run lasts).
// Platform code lives in *_linux.cpp and *_win32.cpp files; this header is
// portable.
#pragma once

#include <cstdint>
#include <cstdio>

#include "link/link.h"

// ---------------------------------------------------------------------------
// Device port.

// An operating-system handle: a file descriptor on Linux, a HANDLE's bits on
// Windows (where null and INVALID_HANDLE_VALUE are both stored as
// DEV_NO_HANDLE). DEV_NO_HANDLE means none; every use or close checks
// dev_handle_valid first.
typedef intptr_t dev_handle;
constexpr dev_handle DEV_NO_HANDLE = -1;
inline bool dev_handle_valid(dev_handle h) {
    return h >= 0;
}

enum : uint32_t {
    DEV_IF_CLOSED = 0,
    DEV_IF_SERIAL = 1,
    DEV_IF_HID = 2,
};

// HID capabilities. Report lengths count the report ID byte that leads
// every report buffer.
struct dev_hid_caps {
    uint16_t Usage;
    uint16_t UsagePage;
    uint16_t InputReportByteLength;
    uint16_t OutputReportByteLength;
    uint16_t FeatureReportByteLength;
};

// Completion state of one direction: its private event and offsets.
struct dev_overlapped {
    dev_handle hEvent;
    uint32_t Offset;
    uint32_t OffsetHigh;
};

enum { DEV_PATH_SIZE = 260 };

struct dev_port {
    dev_handle DeviceHandle = DEV_NO_HANDLE; // HID: query handle
    dev_hid_caps Caps = {};
    uint32_t InterfaceType = DEV_IF_CLOSED;
    char DevicePath[DEV_PATH_SIZE] = {};
    dev_handle ReadHandle = DEV_NO_HANDLE;
    dev_handle WriteHandle = DEV_NO_HANDLE; // serial: same as ReadHandle
    dev_overlapped ReadOverlapped = {DEV_NO_HANDLE, 0, 0};
    dev_overlapped WriteOverlapped = {DEV_NO_HANDLE, 0, 0};
    dev_handle hReadEventObject = DEV_NO_HANDLE;  // private to this port
    dev_handle hWriteEventObject = DEV_NO_HANDLE; // private to this port
    bool HidNumberedReports = false;              // HID: reports carry a leading report ID
    int32_t Baud = 0;                             // serial: the line's rate
    // Why the last open failed, kept beside its result so that the user can
    // be told: the system's error code (errno), 0 after a successful open.
    // DevicePath then names the device that refused, or is empty when none
    // was found (HID).
    int32_t OpenError = 0;
    // The same failure in the system's own code where that is not errno
    // (Windows: GetLastError), so its own words can be shown; else 0.
    int32_t OpenSystemError = 0;
    // The system's code of the last read or write pass that failed with one
    // (errno; Windows: GetLastError) since the open, so that a transfer
    // that failed can be told in the system's own words; else 0.
    int32_t IoSystemError = 0;
};

// Serial open results; the dialog turns every open's result into a text
// by this table.
enum dev_open_result : int32_t {
    DEV_OPEN_OK = 0,
    DEV_OPEN_IN_USE = 1,
    DEV_OPEN_BAD_PARAMS = 2,
    DEV_OPEN_FAILED = 3,
    DEV_OPEN_GET_STATE = 4,
    DEV_OPEN_GET_TIMEOUTS = 5,
    DEV_OPEN_SET_TIMEOUTS = 6,
    DEV_OPEN_SET_STATE = 7,
};
// HID open results: a family of their own with the same small numbers, so
// a cable that is not there reads as a port that would not open (1) and a
// record in use as an internal error (2).
enum dev_hid_open_result : int32_t {
    DEV_OPEN_HID_OK = DEV_OPEN_OK,
    DEV_OPEN_HID_NOT_FOUND = 1,
    DEV_OPEN_HID_BAD_PARAMS = 2,
};

// Closes nothing except the events a closed record still holds; marks the
// record closed with no handles, an empty path and no open error.
void dev_port_reset(dev_port *port);
// Opens a tty for this process alone, raw, 8N1, no flow control, the given
// baud rate, RTS low when rts is 0 and high otherwise, DTR untouched.
// Returns a dev_open_result.
// `path` may be COMn (meaning /dev/ttyS(n-1)) or any tty device path.
// A failed open leaves OpenError and DevicePath as described at dev_port:
// ENOENT/ENODEV/ENXIO no such device, EBUSY in use, EACCES/EPERM no
// permission, ENOTTY not a serial port, ENAMETOOLONG a path that does not fit.
int dev_port_open_serial(dev_port *port, FILE *trace, const char *path, int32_t baud, uint32_t rts);
// Finds the first hidraw node (directory from KYVA_HID_DIR, else /dev) whose
// vendor and product IDs match, and opens it; a dev_hid_open_result. A failed
// search leaves OpenError ENODEV when no node is the device, EBUSY when it
// is in use, EACCES when a node could not be read to tell (DevicePath names
// it), ENOTSUP when its reports do not fit.
// The worker opens through dev_port_open_hid_selected; this is its form without a selector.
int dev_port_open_hid(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id);
// The same for one cable of several: only the node `node` (a hidraw path;
// Windows: a device path), or only a cable whose serial number is
// `serial`; null or empty texts select nothing, as dev_port_open_hid.
int dev_port_open_hid_selected(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id,
                               const char *node, const char *serial);
// Closes the valid handles and marks the record closed; keeps the events.
void dev_port_close(dev_port *port);
// Creates the missing completion events.
void dev_port_create_events(dev_port *port, FILE *trace);
// Releases the completion events (the controller does this when it goes).
void dev_port_release_events(dev_port *port);
// The system's last error (errno); traced as "%s GetLastError %u\n" when
// label, trace and a nonzero code are all present.
uint32_t dev_trace_last_error(const char *label, FILE *trace);

// Write results: 1 all written, 0 nothing written (bad arguments or a
// failed completion), -1 a wait timed out, -2 the write failed to start,
// -3 the wait failed.
int dev_port_write(dev_port *port, FILE *trace, const uint8_t *data, uint32_t length,
                   int32_t timeout_ms);
// Read results: 1 the last pass delivered bytes, 0 the last pass delivered
// none (or bad arguments), -1 a wait timed out, -2 the read failed to start.
// *total (optional) receives the bytes placed by all passes.
int dev_port_read(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length, int32_t *total,
                  int until_full, int32_t timeout_ms);
// Asked after each pass of an answer read with all bytes so far: 0 when
// they hold a whole answer, else the fewest bytes that must still come.
typedef int32_t (*dev_answer_probe)(void *data, const uint8_t *bytes, uint32_t count);
// Reads an answer: dev_port_read with the read-until-full flag, except
// that a serial line may stay silent for the whole time-out before its
// first byte (the read then completes empty, result 0), and that the read
// ends as soon as `missing` reports a whole answer (result 1), without a
// silence after it. While the answer is not whole a serial read sleeps
// through the line time of the bytes still missing, so that they are taken
// with one wake-up, not one each. HID: one report, as dev_port_read.
int dev_port_read_answer(dev_port *port, FILE *trace, uint8_t *buffer, uint32_t length,
                         int32_t *total, int32_t timeout_ms, dev_answer_probe missing, void *data);

// Ends a read or write that another thread is waiting in on this port, at
// once and as a failed wait (write -3, read 0), so that a stop need not wait
// for the time-out. Call it with the port's open and close held off (the
// controller holds its mutex); a wake that finds no wait may be lost.
void dev_port_wake(dev_port *port);

// ---------------------------------------------------------------------------
// The device's identity and the interface settings.
//
// What every part that opens, lists or names the device agrees on: the
// cable's USB product ID (its vendor ID is a setting), the serial line's
// rate and the size of the image chunks it is sent in. The settings records
// say which interface a run opens; their texts are zero-terminated within
// their arrays, so the arrays' sizes bound what a user may name.
enum : uint32_t {
    DEV_CHUNK_SIZE = 200,
    DEV_SERIAL_BAUD = 115200,
    DEV_HID_PRODUCT_ID = 3,
};

struct dev_serial_settings {
    char path[80];
    int32_t baud;
    int32_t rts;
};

struct dev_hid_settings {
    int32_t vendor_id;
    int32_t product_id;
    // One cable of several with these IDs: its node (Windows: its device
    // path) or its serial number; empty texts take the first one found.
    char node[80];
    char serial[64];
};

// ---------------------------------------------------------------------------
// Port names.
enum { DEV_SERIAL_LAST_COM = 256 };
// The highest COMn this platform names: Windows numbers ports up to
// DEV_SERIAL_LAST_COM; on Linux COMn is the PC UART /dev/ttyS(n-1), n up
// to 99.
int32_t dev_serial_com_limit(void);

// n for a name of the serial port COMn, n from 1 to DEV_SERIAL_LAST_COM,
// else 0. Any case, with or without the "\\.\" prefix and a trailing
// colon: com3, \\.\COM3 and COM3: all give 3; COM05, COM3x and COM0 give 0.
int32_t dev_serial_com_number(const char *name);

// ---------------------------------------------------------------------------
// Serial-port scan for the interface list.
struct dev_serial_entry {
    int32_t com;    // n for /dev/ttyS(n-1) (COMn), else 0
    char path[80];  // device path to open
    char label[64]; // COMn or the system's name for it, else the device name
};

// Fills up to max entries with the serial devices present, COMn ports
// first in increasing order, then (Linux) USB serial and ACM devices by path.
// Returns the number of entries. Directory roots come from the system.
int dev_scan_serial_ports(dev_serial_entry *entries, int max);

// ---------------------------------------------------------------------------
// Transport engine.
enum { DEV_REPORT_BUF = 512 };
// How many settled requests an answer may still name as a late copy.
enum { DEV_SETTLED_WINDOW = 8 };

struct dev_transport {
    uint8_t rx_buf[DEV_REPORT_BUF];
    uint8_t tx_buf[DEV_REPORT_BUF];
    link_channel *channel;
    int32_t tx_seq;
    int32_t retries;
    int32_t idle_ms;
    int32_t idle_limit;
    int32_t wr_pending;
    int32_t empty_reads;
    int32_t empty_limit;
    // Sequence bytes of the requests settled last (settled_used of them, the
    // next one goes to settled_next), so that a late copy of an answer is
    // told from an answer to the request in flight. Kept across runs: a late
    // answer to the last run's request may arrive at the start of the next.
    uint8_t settled[DEV_SETTLED_WINDOW];
    int32_t settled_next;
    int32_t settled_used;
    // This run's: an answer to one of its requests has been handled (until
    // then an answer naming another request is left from an earlier run),
    // and the refused frames sent again.
    int32_t run_answered;
    int32_t resends;
};

// Poll results.
enum dev_poll_result : int32_t {
    DEV_POLL_GOING = 1,
    DEV_POLL_STARTED = 0,
    DEV_POLL_FINISHED = -1,
    DEV_POLL_RESEND_ABORT = -2,
    DEV_POLL_DEVICE_FAILED = -3,
    DEV_POLL_UNEXPECTED = -4,
    DEV_POLL_TIMEOUT = -5,
    DEV_POLL_WRITE_TIMEOUT = -6,
    DEV_POLL_WRITE_FAILED = -7,
    DEV_POLL_READ_FAILED = -8,
    DEV_POLL_SILENT = -9,
    DEV_POLL_BAD_PARAMS = -10,
};

dev_transport *dev_transport_init(dev_transport *transport, link_channel *channel);
int dev_transport_set_idle_limit(dev_transport *transport, int32_t milliseconds);
// Clears both report buffers and the run's counts at the start of a run
// (the rest carries over).
void dev_transport_begin_run(dev_transport *transport);
// One step; write_dt, rx_state and p_slot_resp may each be null.
int dev_transport_poll(dev_transport *transport, dev_port *port, FILE *trace, int32_t *write_dt,
                       int32_t *rx_state, link_slot **p_slot_resp, int32_t elapsed_ms);
