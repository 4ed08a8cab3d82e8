// The one check of UTF-8 for texts that come in part from the device: a
// host shows only valid UTF-8, with U+FFFD for each byte that is not.
#pragma once

#include <cstddef>
#include <string>

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[pos] (pos < size), or 0: a
// shortest form, no surrogate, nothing above U+10FFFF.
size_t Utf8SequenceLength(const std::string &text, size_t pos);
// The text with every byte that is not part of a valid sequence replaced
// by U+FFFD.
std::string ValidUtf8(const std::string &text);
