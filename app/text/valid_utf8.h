// The one check of UTF-8 for texts that come in part from the device: a
// host shows only valid UTF-8 (shortest forms, no surrogates, nothing above
// U+10FFFF), with U+FFFD for each byte that is not.
#pragma once

#include <cstddef>
#include <string>

// Whether the valid sequence of `length` bytes at text[pos] is to be
// replaced too.
using Utf8Filter = bool (*)(const std::string &text, size_t pos, size_t length);

// The text with every byte that is not part of a valid sequence replaced
// by U+FFFD, and every sequence that `unwanted` (when given) picks.
std::string ValidUtf8(const std::string &text, Utf8Filter unwanted = nullptr);
