// The time between two transport steps, from the wrapping millisecond tick.
#pragma once

#include <cstdint>
#include <limits>

// Milliseconds from *last_tick to now, which becomes the new *last_tick.
// A count that wrapped or did not move gives 0: the step then counts as
// taking no time rather than the wrap's huge difference.
inline int32_t worker_step_elapsed(uint32_t *last_tick, uint32_t now) {
    constexpr uint32_t kMax = std::numeric_limits<int32_t>::max();
    uint32_t elapsed = *last_tick < now ? now - *last_tick : 0;
    *last_tick = now;
    return static_cast<int32_t>(elapsed < kMax ? elapsed : kMax);
}
