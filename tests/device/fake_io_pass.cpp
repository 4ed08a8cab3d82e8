/*
 * Answers the device's read and write passes from a script, so that no real port is needed. Both
 * functions forward to the one FakePasses that g_passes points to, which records the call and then
 * takes the next scripted pass. The constructor sets that pointer and the destructor clears it, so
 * an instance must be alive during every pass.
 */
#include "fake_io_pass.h"

#include <algorithm>

namespace {

FakePasses *g_passes = nullptr;

std::chrono::nanoseconds Left(const dev_deadline &deadline,
                              std::chrono::steady_clock::time_point now) {
    return deadline.at - now;
}

} // namespace

FakePasses::FakePasses(const uint8_t *buffer, std::vector<FakePass> script)
    : buffer_(buffer), script_(script.begin(), script.end()) {
    g_passes = this;
}

FakePasses::~FakePasses() {
    g_passes = nullptr;
}

dev_pass FakePasses::Take(const uint8_t *at, uint32_t length, const dev_deadline &until,
                          const dev_read_times *times, uint8_t *fill) {
    const auto now = std::chrono::steady_clock::now();
    FakeCall call{uint32_t(at - buffer_), length, Left(until, now), {}, {}};
    if (times) {
        call.quiet = Left(times->quiet, now);
        call.settle = Left(times->settle, now);
    }
    // Recorded before the script is looked at, so a call past its end is kept too.
    calls_.push_back(call);
    if (script_.empty())
        return {DEV_PASS_START_FAILED, 0, 0};
    const FakePass pass = script_.front();
    script_.pop_front();
    const uint32_t bytes = std::min(pass.bytes, length);
    // Each byte filled is its offset plus one: 3 bytes at offset 4 become 5, 6, 7.
    for (uint32_t i = 0; fill && i < bytes; ++i)
        fill[i] = uint8_t(call.offset + i + 1);
    return {pass.end, bytes, pass.error};
}

dev_pass dev_io_read_pass(dev_port *, uint8_t *buffer, uint32_t length,
                          const dev_read_times &times) {
    return g_passes->Take(buffer, length, times.until, &times, buffer);
}

dev_pass dev_io_write_pass(dev_port *, const uint8_t *data, uint32_t length,
                           const dev_deadline &until) {
    return g_passes->Take(data, length, until, nullptr, nullptr);
}
