/*
 * Builds the byte strings a simulated device puts on the link, as plain vectors the caller can
 * join or cut. Frames are written through the link library into a small ring on the stack, which
 * is then emptied into a vector. Brace messages and noise are put together directly. No state is
 * kept between calls.
 */
#include "tools/kyvasim/sim_answers.h"

#include <algorithm>

#include "link/link.h"

namespace {

// Relies on link_ring_get returning a negative number once the ring is empty; byte values are 0 to
// 255, so a 0x00 does not end the loop.
std::vector<uint8_t> drain(link_ring *ring) {
    std::vector<uint8_t> bytes;
    for (int b = link_ring_get(ring); b >= 0; b = link_ring_get(ring)) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

} // namespace

std::vector<uint8_t> SimAnswerFrame(uint8_t seq, uint8_t type, uint8_t code,
                                    const std::vector<uint8_t> &payload, bool bad_check) {
    // Room for the longest answer with every byte escaped.
    uint8_t storage[1024];
    link_ring ring;
    link_ring_init(&ring, storage, sizeof storage);
    link_msg msg = {};
    msg.seq = seq;
    msg.type = type;
    msg.code = code;
    // A longer payload is cut here, which keeps the copy inside msg.payload and the length field
    // equal to what is sent.
    msg.payload_length = static_cast<uint16_t>(std::min(payload.size(), size_t(LINK_PAYLOAD_MAX)));
    std::copy(payload.begin(), payload.begin() + msg.payload_length, msg.payload);
    if (!bad_check) {
        link_put_answer(&ring, &msg);
        return drain(&ring);
    }
    // Here the frame is written piece by piece, because the check byte has to be altered between
    // the payload and the end marker.
    uint8_t check = 0;
    link_ring_put(&ring, LINK_ESC);
    link_ring_put(&ring, LINK_SOF);
    link_put_escaped(&ring, msg.seq, &check);
    link_put_escaped(&ring, msg.type, &check);
    link_put_escaped(&ring, msg.code, &check);
    link_put_u16(&ring, msg.payload_length, &check);
    link_put_bytes(&ring, msg.payload, msg.payload_length, &check);
    // XOR with a nonzero constant changes any value, so the result never equals the right check:
    // 0x00 becomes 0x5A.
    uint8_t wrong = static_cast<uint8_t>(check ^ 0x5A);
    link_put_escaped(&ring, wrong, &check);
    link_ring_put(&ring, LINK_ESC);
    link_ring_put(&ring, LINK_EOF);
    return drain(&ring);
}

std::vector<uint8_t> SimBraceMessage(bool good_check) {
    const uint8_t body[] = {'O', 'K'};
    // 'O' is 0x4F and 'K' is 0x4B, so the check is 0x04 and the replacement below is not taken;
    // the bad variant sends 0x05.
    uint8_t check = body[0] ^ body[1];
    if (check == 0x00 || check == '{' || check == '}') {
        check = 0x55;
    }
    if (!good_check) {
        check ^= 0x01;
    }
    return {'{', body[0], body[1], check, '}'};
}

std::vector<uint8_t> SimNoise() {
    return {0x11, 0x22, '}', LINK_ESC, 0x41, LINK_ESC, LINK_EOF, '$', 'b', 'u', 's', 'y', '\n'};
}
