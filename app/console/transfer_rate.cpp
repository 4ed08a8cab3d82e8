#include "app/console/transfer_rate.h"

namespace {
// Less than this much time gives figures that jump about; more leaves the
// first second of every run without any.
const int64_t kMinSpanMs = 250;
} // namespace

void TransferRate::Start(int64_t now_ms) {
    start_ms_ = now_ms;
    bytes_ = 0;
    samples_.assign(1, Sample{now_ms, 0});
}

void TransferRate::Update(int64_t now_ms, uint64_t bytes) {
    if (samples_.empty())
        Start(now_ms);
    if (bytes < bytes_)
        bytes = bytes_;
    bytes_ = bytes;
    if (samples_.back().bytes == bytes)
        return;
    samples_.push_back(Sample{now_ms, bytes});
    while (samples_.size() > 1 && samples_[1].ms <= now_ms - WINDOW_MS)
        samples_.pop_front();
}

double TransferRate::Rate(int64_t now_ms) const {
    if (samples_.empty() || now_ms - start_ms_ < kMinSpanMs)
        return -1;
    // Bytes sent within the window: all of them less those that had been
    // sent by its start (the newest sample at or before it).
    int64_t from = now_ms - WINDOW_MS;
    if (from < start_ms_)
        from = start_ms_;
    uint64_t before = samples_.front().bytes;
    for (const Sample &sample : samples_) {
        if (sample.ms > from)
            break;
        before = sample.bytes;
    }
    return double(bytes_ - before) * 1000.0 / double(now_ms - from);
}

int64_t TransferRate::SecondsLeft(int64_t now_ms, uint64_t total) const {
    const double rate = Rate(now_ms);
    if (rate <= 0)
        return -1;
    const uint64_t left = total > bytes_ ? total - bytes_ : 0;
    const double seconds = double(left) / rate;
    const int64_t whole = int64_t(seconds);
    return whole + (double(whole) < seconds ? 1 : 0);
}

double TransferRate::AverageRate(int64_t now_ms) const {
    const int64_t elapsed = ElapsedMs(now_ms);
    return elapsed > 0 ? double(bytes_) * 1000.0 / double(elapsed) : -1;
}
