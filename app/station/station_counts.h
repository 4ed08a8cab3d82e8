// The station's counts, as its header shows them: devices updated and
// failed, attempts retried, the yield, the mean time per device and the
// devices per hour.
#pragma once

#include <cstdint>
#include <string>

struct StationCounts {
    int updated = 0;       // devices whose last attempt completed
    int failed = 0;        // devices whose last attempt did not
    int retried = 0;       // attempts started again
    int64_t updatedMs = 0; // the updated devices' time, first attempt to last
};

// "12 updated, 1 failed, 2 retried, yield 92 %, 0:41 each, 85 per hour"
// after `runMs` of the station: 80 columns hold it up to thousands.
std::string StationHeader(const StationCounts &counts, int64_t runMs);
