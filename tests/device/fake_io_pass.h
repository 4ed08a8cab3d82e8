// The platform's pass (device/io_pass.h) played from a script, so that the
// portable loops around it are tested once, on every platform, without a
// port: each call takes the next scripted pass and records what it was asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "device/io_pass.h"

struct FakePass {
    dev_pass_end end;
    uint32_t bytes; // at most the length asked; a read places 1, 2, 3 ... by buffer position
    uint32_t error;
};

// One call as the loop made it, its deadlines as the time left when it came.
struct FakeCall {
    uint32_t offset; // where in the caller's buffer the pass starts
    uint32_t length;
    std::chrono::nanoseconds until;
    std::chrono::nanoseconds quiet;  // reads only
    std::chrono::nanoseconds settle; // reads only
};

// While it lives, the passes of every port are its script's, in order;
// `buffer` is the caller's, for the offsets. A call beyond the script
// fails to start.
class FakePasses {
  public:
    FakePasses(const uint8_t *buffer, std::vector<FakePass> script);
    ~FakePasses();
    FakePasses(const FakePasses &) = delete;
    FakePasses &operator=(const FakePasses &) = delete;

    const std::vector<FakeCall> &Calls() const { return calls_; }
    bool Finished() const { return script_.empty(); }

    dev_pass Take(const uint8_t *at, uint32_t length, const dev_deadline &until,
                  const dev_read_times *times, uint8_t *fill);

  private:
    const uint8_t *buffer_;
    std::deque<FakePass> script_;
    std::vector<FakeCall> calls_;
};
