// What the station's log learns from the system: the host's name, the time
// of day in UTC, and the stable names that lead to a device node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string StationHostName();
// Milliseconds since 1970 as "2027-01-03T01:23:45.678Z".
std::string UtcTimeText(int64_t unixMs);
// The node a path leads to through links; the path itself when it leads
// nowhere.
std::string ResolvedPath(const std::string &path);
// The links under /dev/serial/by-id and /dev/serial/by-path (and the
// like for other nodes) that lead to `node`; none on Windows.
std::vector<std::string> StableNames(const std::string &node);
