// Helpers shared by the fuzz targets: a reader over the fuzz input and the
// checks whose failure libFuzzer reports as a crash (the input is saved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/link.h"

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// Takes the fuzz input from the front; past its end every byte reads as 0.
class FuzzInput {
  public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    size_t Left() const { return m_size - m_pos; }

    uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }

    uint16_t U16() {
        const uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }

    // Copies up to count bytes into dest; returns how many there were.
    size_t Take(uint8_t *dest, size_t count) {
        const size_t n = count < Left() ? count : Left();
        if (n > 0) {
            memcpy(dest, m_data + m_pos, n);
        }
        m_pos += n;
        return n;
    }

  private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A status line stays a C string within its buffer, and its length says so.
inline void FuzzCheckStatus(const link_status *status) {
    FUZZ_CHECK(memchr(status->text, '\0', LINK_STATUS_TEXT_SIZE) != nullptr);
    FUZZ_CHECK(status->length == strlen(status->text));
}
