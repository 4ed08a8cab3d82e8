// The byte strings the simulated device sends: answer frames (good or with a
// wrong check byte), brace messages and noise.
#pragma once

#include <cstdint>
#include <vector>

// An answer frame: seq, type, code, 16-bit payload length, payload. With
// bad_check the check byte is wrong.
std::vector<uint8_t> SimAnswerFrame(uint8_t seq, uint8_t type, uint8_t code,
                                    const std::vector<uint8_t> &payload, bool bad_check);
// A brace message whose check is good or not.
std::vector<uint8_t> SimBraceMessage(bool good_check);
// Bytes the host must discard: stray bytes, an invalid escape, an end marker
// without a frame and a dollar line.
std::vector<uint8_t> SimNoise();
