// SHA-256 of a byte string, so that --version can name the built-in image
// by its digest (the one sha256sum prints for the same bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest of `size` bytes at `data` as 64 lower-case hex digits. A null
// `data` is taken as no bytes.
std::string Sha256Hex(const uint8_t *data, size_t size);
