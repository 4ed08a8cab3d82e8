// The answer handlers: each completes its request's status line from the
// decoded answer and judges the result. Device failure codes are shown as
// signed bytes (0x85 reads -123).
#include "link/link.h"

#include <cstdio>

namespace {

// Turns a decoded answer into a verdict on the request it answers. Code 0 with a readable payload
// counts as success; otherwise the handler returns a negative value. Handlers that look at the
// payload walk it with one cursor, which a bounded getter advances only when the bytes are there,
// so a failed read leaves its target as preset. Results go into the handler data, while the status
// gets its code and the end of its line.
enum { MALFORMED_CODE = 255 };

const char SUCCESS_TEXT[] = " - Success\r\n";

int32_t signed_code(const link_msg *msg) {
    return static_cast<int8_t>(msg->code);
}

void set_code(link_status *status, int32_t code) {
    if (status) {
        status->code = code;
    }
}

// 255 lies outside the -128..127 that signed_code can give, so it cannot be mistaken for a code
// sent by the device.
int report_malformed(link_status *status) {
    set_code(status, MALFORMED_CODE);
    link_status_append(status, " - Failed with bad message format code (%d)\r\n", MALFORMED_CODE);
    return -2;
}

} // namespace

int link_ans_plain(const link_msg *msg, void *, link_status *status) {
    if (!msg) {
        return -2;
    }
    if (msg->code == 0) {
        set_code(status, 0);
        link_status_append(status, SUCCESS_TEXT);
        return 0;
    }
    // A refusal by the device returns -2 here, whereas the other handlers return -1 for it.
    set_code(status, signed_code(msg));
    link_status_append(status, " - Failed with code: %d\r\n", signed_code(msg));
    return -2;
}

int link_ans_sign(const link_msg *msg, void *handler_data, link_status *status) {
    auto *sign = static_cast<link_sign_data *>(handler_data);
    if (!msg || !sign) {
        return -2;
    }
    const uint16_t limit = msg->payload_length;
    uint16_t pos = 0;
    sign->length = 0;
    // An empty payload is a well-formed answer without a signature.
    link_msg_get_u16(msg, &pos, limit, &sign->length);
    // The bound is tested before the copy. Payload 00 04 plus four bytes moves pos 0, 2, 6 and
    // passes; with three bytes the end, 6, exceeds the limit of 5 and the answer is malformed.
    bool well_formed = sign->length <= LINK_SIGN_MAX &&
                       link_msg_get_bytes(msg, &pos, limit, sign->bytes, sign->length);
    if (well_formed && msg->code == 0) {
        link_status_append(status, SUCCESS_TEXT);
        set_code(status, 0);
        return 0;
    }
    // Both failure paths drop the length, so bytes already copied do not count as a signature.
    sign->length = 0;
    if (!well_formed) {
        return report_malformed(status);
    }
    set_code(status, signed_code(msg));
    link_status_append(status, " - Failed with code: %d\r\n", signed_code(msg));
    return -1;
}

int link_ans_write(const link_msg *msg, void *, link_status *status) {
    if (!msg) {
        return -2;
    }
    uint16_t pos = 0;
    uint8_t rd = 0;
    // An empty payload leaves rd at 0; it is shown only when the request failed.
    link_msg_get_u8(msg, &pos, msg->payload_length, &rd);
    if (msg->code == 0) {
        set_code(status, 0);
        link_status_append(status, SUCCESS_TEXT);
        return 0;
    }
    set_code(status, signed_code(msg));
    link_status_append(status, " - Failed with code: %d (%d)\r\n", signed_code(msg), rd);
    return -1;
}

int link_ans_read(const link_msg *msg, void *handler_data, link_status *status) {
    auto *read = static_cast<link_read_data *>(handler_data);
    if (!msg || !read) {
        return -2;
    }
    const uint16_t limit = msg->payload_length;
    uint16_t pos = 0;
    uint8_t wr = 0;
    uint8_t eos = 0;
    uint8_t procent = 0;
    read->length = 0;
    // A payload too short for the fixed fields leaves them 0: still well formed.
    link_msg_get_u8(msg, &pos, limit, &wr) && link_msg_get_u8(msg, &pos, limit, &eos) &&
        link_msg_get_u8(msg, &pos, limit, &procent) &&
        link_msg_get_u16(msg, &pos, limit, &read->length);
    // The fixed fields take five bytes, so a full 256-byte payload backs at most 251 data bytes.
    bool well_formed = read->length <= LINK_PAYLOAD_MAX &&
                       link_msg_get_bytes(msg, &pos, limit, read->bytes, read->length);
    if (well_formed && msg->code == 0) {
        link_status_append(status, " %d %c - Success\r\n", procent, '%');
        set_code(status, 0);
        if (status) {
            status->percent = procent;
        }
        // The eos byte becomes the return value, so success may be positive as well as 0.
        read->value = eos;
        if (read->stream) {
            for (uint16_t i = 0; i < read->length; i++) {
                fputc(read->bytes[i], read->stream);
            }
        }
        return read->value;
    }
    read->value = 0;
    read->length = 0;
    if (!well_formed) {
        return report_malformed(status);
    }
    set_code(status, signed_code(msg));
    link_status_append(status, " - Failed with code: %d (%d)\r\n", signed_code(msg), wr);
    return -1;
}
