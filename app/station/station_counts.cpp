#include "app/station/station_counts.h"

#include "app/console/console_frame.h"

std::string StationHeader(const StationCounts &counts, int64_t runMs) {
    const int devices = counts.updated + counts.failed;
    std::string text = std::to_string(counts.updated) + " updated, " +
                       std::to_string(counts.failed) + " failed, " +
                       std::to_string(counts.retried) + " retried, yield ";
    text += devices > 0 ? std::to_string((counts.updated * 100 + devices / 2) / devices) + " %"
                        : std::string("-");
    text += ", ";
    text += counts.updated > 0 ? DurationText(counts.updatedMs / counts.updated / 1000)
                               : std::string("-");
    text += " each, ";
    text +=
        runMs > 0 ? std::to_string(int64_t(counts.updated) * 3600000 / runMs) : std::string("0");
    return text + " per hour";
}
