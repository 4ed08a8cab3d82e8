// The millisecond tick and sleeping, from the monotonic clock.

#include <chrono>
#include <thread>

#include "platform/platform.h"

uint32_t plat_tick_ms() {
    using namespace std::chrono;
    // Truncating to 32 bits gives the wrapping count the worker expects.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void plat_sleep_ms(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
