// A point in time that waits count down to: each wait asks how much is left,
// so retries after a signal or a spurious wake-up never stretch a time-out.
#pragma once

#include <chrono>
#include <cstdint>

struct dev_deadline {
    std::chrono::steady_clock::time_point at;
};

inline dev_deadline dev_deadline_in(std::chrono::nanoseconds span) {
    return {std::chrono::steady_clock::now() + span};
}

inline dev_deadline dev_deadline_in_ms(int64_t milliseconds) {
    return dev_deadline_in(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
}

// Nanoseconds left, 0 once it has passed.
inline int64_t dev_deadline_left_ns(const dev_deadline &deadline) {
    const auto left = deadline.at - std::chrono::steady_clock::now();
    return left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()
                            : 0;
}

inline const dev_deadline &dev_deadline_first(const dev_deadline &a, const dev_deadline &b) {
    return a.at <= b.at ? a : b;
}
