// The timed serial reads that the tests of both platforms make: what the
// device sends, what the host asks for, and what the read must give. The
// line's 1 ms time-outs end each of them long before a 100 ms wait would.
#pragma once

#include <cstdint>
#include <vector>

struct SerialReadCase {
    const char *what;
    std::vector<uint8_t> sent;
    uint32_t length;
    int until_full;
    int expected;
    int32_t total;
};

inline std::vector<SerialReadCase> SerialReadCases() {
    const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    std::vector<uint8_t> sixteen(16);
    for (size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = uint8_t(0x90 + i);
    return {
        {"idle line ends on its own", {}, 16, 1, 0, 0},
        {"short burst, until full: a second, empty pass", five, 16, 1, 0, 5},
        {"short burst, one pass", five, 16, 0, 1, 5},
        {"exactly full", sixteen, 16, 1, 1, 16},
        {"more than asked stays for the next read", sixteen, 4, 1, 1, 4},
    };
}
