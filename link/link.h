// The device link protocol: byte rings, request frames, the frame detector,
// answer decoding and the two-slot link channel.
//
// Plain records with public fields and free functions; no allocation, no
// exceptions, no locks. Every record here is used by one thread at a time:
// initialised by the thread that owns it, then touched only by the worker.
// Results are integers: 1/0 (or true/false) for done/refused, -1 for
// "nothing" from the byte operations, 132 for a frame that cannot be read or
// a missing ring, 133 for a check-byte mismatch.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Byte ring over caller-given storage of a power-of-two size (< 65536).
// Free-running 16-bit counters; index = counter & mask. Holds at most size-2.
struct link_ring {
    uint8_t *data;
    uint16_t write_count;
    uint16_t read_count;
    uint32_t mask;
};

// False without change for a null ring or storage. Otherwise true exactly
// when size is a power of two above 2, with the fields stored; any other
// size cannot be indexed safely, and the ring is left without storage: it
// counts as full and empty, so nothing is ever written to or read from it.
bool link_ring_init(link_ring *ring, uint8_t *storage, uint16_t size);
uint16_t link_ring_used(const link_ring *ring);
bool link_ring_is_full(const link_ring *ring);
// -1 when full, else the byte's value 0..255.
int link_ring_put(link_ring *ring, uint8_t byte);
// All or nothing: count stored, 0 for null/0 count or when it would not fit.
// The program stores byte by byte; the tests and the bench fill rings with this.
uint16_t link_ring_put_block(link_ring *ring, const uint8_t *bytes, uint16_t count);
// -1 when empty, else the next byte 0..255.
int link_ring_get(link_ring *ring);
void link_ring_clear(link_ring *ring);
// Takes every byte put since the last clear again from the first one.
void link_ring_rewind(link_ring *ring);

// ---------------------------------------------------------------------------
// Status record of one request: the line the window shows and the verdict.
enum { LINK_STATUS_TEXT_SIZE = 254 };

struct link_status {
    char text[LINK_STATUS_TEXT_SIZE]; // NUL-terminated, CR LF separated lines
    uint16_t length;                  // characters in text
    int32_t code;                     // 0 success, device code, or 255 malformed
    uint32_t percent;
};

bool link_status_reset(link_status *status);
// printf-style append at `length`; a text that does not fit is truncated,
// text stays NUL-terminated and `length` stays true to it. Null is ignored.
void link_status_append(link_status *status, const char *format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// ---------------------------------------------------------------------------
// Decoded answer and the handler data of the signature and read requests.
enum { LINK_PAYLOAD_MAX = 256, LINK_SIGN_MAX = 20 };

struct link_msg {
    uint8_t payload[LINK_PAYLOAD_MAX];
    uint16_t payload_length;
    uint8_t seq;
    uint8_t type;
    uint8_t check;
    uint8_t code;
};

struct link_sign_data {
    uint8_t bytes[LINK_SIGN_MAX];
    uint16_t length;
};

struct link_read_data {
    uint16_t value;
    FILE *stream; // optional trace stream for the answer's data bytes
    uint16_t length;
    uint8_t bytes[LINK_PAYLOAD_MAX];
};

// (decoded answer, slot's handler data, slot's status) -> result:
// 0 success, negative failure, positive "no further request".
typedef int (*link_answer_handler)(const link_msg *msg, void *handler_data, link_status *status);

// ---------------------------------------------------------------------------
// Frame writer. Frame: 9B A8, escaped body, escaped XOR check, 9B B7.
enum : uint8_t {
    LINK_ESC = 0x9B,
    LINK_SOF = 0xA8,
    LINK_EOF = 0xB7,
};

enum : uint8_t {
    LINK_CMD_ERASE = 4,
    LINK_CMD_PROGRAM = 5,
    LINK_CMD_START = 6,
    LINK_CMD_LOCK = 7,
    LINK_CMD_DATA = 8,
    LINK_CMD_INFO = 9,
    LINK_CMD_READ = 10,
    LINK_CMD_WRITE = 11,
    LINK_CMD_SIGN = 13,
};

// Escaping writers; the check byte is the caller's and is XORed in place.
bool link_put_escaped(link_ring *ring, uint8_t byte, uint8_t *check);
bool link_put_u16(link_ring *ring, uint32_t value, uint8_t *check);
bool link_put_u32(link_ring *ring, uint32_t value, uint8_t *check);
bool link_put_bytes(link_ring *ring, const uint8_t *data, uint16_t count, uint8_t *check);

// Request encoders: 1 whole frame written, 0 ring filled up or payload
// bytes missing (null data with a length: no end marker is written, so the
// truncated frame can never pass for one whose length field lies), 132 no
// ring.
// Any pointer may be null; the step that needs it is skipped. Status text
// and handler are set even when the ring is null.
// Part of the device's request set; no request of the controller encodes it.
uint8_t link_req_erase(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint32_t address, uint32_t size);
// Part of the device's request set; no request of the controller encodes it.
uint8_t link_req_program(link_ring *ring, link_answer_handler *handler, link_status *status,
                         uint8_t seq, uint32_t address, const uint8_t *data, uint16_t length);
uint8_t link_req_start(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint32_t value);
uint8_t link_req_lock(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint8_t seq, uint8_t lock);
uint8_t link_req_data(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint32_t image_size, uint32_t sent, uint8_t seq, uint8_t last,
                      const uint8_t *data, uint16_t length);
uint8_t link_req_info(link_ring *ring, link_answer_handler *handler, link_status *status,
                      uint8_t seq, uint8_t rx, uint32_t mask);
uint8_t link_req_read(link_ring *ring, link_answer_handler *handler, void **handler_data_out,
                      void *handler_data, link_status *status, uint8_t seq);
uint8_t link_req_write(link_ring *ring, link_answer_handler *handler, link_status *status,
                       uint8_t seq, uint8_t flag, uint8_t percent, uint16_t length,
                       const uint8_t *data);
uint8_t link_req_sign(link_ring *ring, link_answer_handler *handler, void **handler_data_out,
                      void *handler_data, link_status *status, uint8_t seq);

// The device's side: an answer frame for msg. 1, 0, or 132 for null ring/msg.
uint8_t link_put_answer(link_ring *ring, const link_msg *msg);

// ---------------------------------------------------------------------------
// Frame detector over the receive ring.
enum link_detect_result {
    LINK_DETECT_NONE = 0,
    LINK_DETECT_JUNK = 1,
    LINK_DETECT_BROKEN = 2,
    LINK_DETECT_FRAME = 3,
    LINK_DETECT_BRACE = 4,
    LINK_DETECT_LINE = 5,
};

struct link_parser;
typedef void (*link_parser_hook)(void);
typedef void (*link_brace_handler)(link_parser *parser, link_ring *rx, link_ring *reply,
                                   void *handler_data);

struct link_parser {
    uint16_t scan_count; // ring write count up to which bytes have been judged
    int16_t pending;     // bytes from rx.read_count in the unit being reported
    uint16_t escapes;    // 0x9B bytes in a row outside braces and lines
    uint8_t in_frame;
    uint8_t in_brace;
    uint8_t in_line;
    int32_t carry; // start-marker bytes that open the next unit
    link_parser_hook leave_hook;
    link_parser_hook enter_hook;
    link_brace_handler brace_handler;
    void *brace_handler_data;
};

bool link_parser_reset(link_parser *parser);
bool link_parser_init(link_parser *parser, link_parser_hook leave_hook, link_parser_hook enter_hook,
                      link_brace_handler brace_handler, void *brace_handler_data);
void link_parser_enter(link_parser *parser);
void link_parser_leave(link_parser *parser);
// One detection pass: a link_detect_result; the unit is link_pending() bytes
// at rx->read_count. Call link_consume() before the next pass.
int link_detect(link_parser *parser, link_ring *rx);
int16_t link_pending(const link_parser *parser);
bool link_consume(link_parser *parser, link_ring *rx);
int link_take(link_parser *parser, link_ring *rx);
bool link_take_escaped(link_parser *parser, link_ring *rx, uint8_t *out);
bool link_take_u16(link_parser *parser, link_ring *rx, uint16_t *out);
bool link_take_bytes(link_parser *parser, link_ring *rx, uint8_t *dest, uint16_t count,
                     uint16_t capacity);
// 1 good check, 0 bad, -1 too short; takes no byte.
int link_brace_check(link_parser *parser, link_ring *rx);
// 0 when the ring holds a whole binary frame or brace message (an answer
// the transport can settle), else the fewest bytes that must still arrive
// before it can; 1 when nothing is open. Changes neither parser nor ring.
int16_t link_answer_missing(const link_parser *parser, const link_ring *rx);

// ---------------------------------------------------------------------------
// Answer decoding.
enum : uint8_t {
    LINK_DECODE_OK = 0,
    LINK_DECODE_MALFORMED = 132,
    LINK_DECODE_BAD_CHECK = 133,
};

// Reads code, length, payload and check after seq and type have been taken;
// seed = seq ^ type. An announced length above 256 is refused as malformed.
uint8_t link_decode(link_parser *parser, link_ring *rx, link_msg *msg, uint8_t seed);
bool link_msg_get_u8(const link_msg *msg, uint16_t *pos, uint16_t limit, uint8_t *out);
bool link_msg_get_u16(const link_msg *msg, uint16_t *pos, uint16_t limit, uint16_t *out);
bool link_msg_get_bytes(const link_msg *msg, uint16_t *pos, uint16_t limit, uint8_t *dest,
                        uint16_t count);

int link_ans_plain(const link_msg *msg, void *handler_data, link_status *status);
int link_ans_sign(const link_msg *msg, void *handler_data, link_status *status);
int link_ans_write(const link_msg *msg, void *handler_data, link_status *status);
int link_ans_read(const link_msg *msg, void *handler_data, link_status *status);

// ---------------------------------------------------------------------------
// Link channel: two transmit slots, the receive ring and its detector.
enum { LINK_RING_SIZE = 1024 };

struct link_slot {
    link_ring ring;
    int32_t busy;
    int32_t resends;
    link_status status;
    link_answer_handler handler;
    void *handler_data;
};

struct link_channel {
    link_parser parser; // first member: a brace handler reaches the channel
    link_slot slots[2];
    link_ring rx;
    int32_t in_flight; // -1 after reset, then 0 or 1
};

// False for a null channel, and when a buffer is missing or the size is
// unusable for a ring; the channel is set up all the same, with such rings
// refusing every byte.
bool link_channel_init(link_channel *channel, link_brace_handler brace_handler,
                       void *brace_handler_data, uint8_t *buffer_a, uint8_t *buffer_b,
                       uint8_t *buffer_rx, uint16_t size);
bool link_channel_reset(link_channel *channel);
// First free slot (A before B) or null; claims it when `claim` is nonzero.
link_slot *link_claim_slot(link_channel *channel, int claim);
link_slot *link_slot_in_flight(link_channel *channel);
// The sequence byte of the request in the slot's ring (the byte after the
// start marker; an escaped 0x9B starts with 0x9B all the same), or -1 when
// the ring holds no frame that long.
int link_slot_seq(const link_slot *slot);
