// The rate and time-left figures of a running transfer, over the last few
// seconds. Pure arithmetic on (time, bytes) samples: the caller reads its
// clock and passes the time in, so a test can pass any times it likes.
#pragma once

#include <cstdint>
#include <deque>

class TransferRate {
  public:
    enum : int64_t { WINDOW_MS = 5000 };

    // Forgets everything; the run started at now_ms with nothing sent.
    void Start(int64_t now_ms);
    // bytes sent so far (never less than before) at now_ms.
    void Update(int64_t now_ms, uint64_t bytes);

    // Bytes per second over the last WINDOW_MS, or -1 while there is not
    // yet enough to judge. Falls to 0 when nothing moved for WINDOW_MS.
    double Rate(int64_t now_ms) const;
    // Whole seconds left for `total` bytes at Rate(now_ms), rounded up; -1
    // when unknown (no rate yet, or a stall).
    int64_t SecondsLeft(int64_t now_ms, uint64_t total) const;
    // Since Start.
    int64_t ElapsedMs(int64_t now_ms) const { return now_ms - start_ms_; }
    // Bytes per second over the whole run; -1 before any time has passed.
    double AverageRate(int64_t now_ms) const;
    uint64_t Bytes() const { return bytes_; }

  private:
    struct Sample {
        int64_t ms;
        uint64_t bytes;
    };
    int64_t start_ms_ = 0;
    uint64_t bytes_ = 0;
    // Oldest first, one per change of the byte count; the first one is the
    // newest at or before the window's start.
    std::deque<Sample> samples_;
};
