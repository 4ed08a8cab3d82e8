// What the station's log learns from the system: the host's name, the time
// of day in UTC, and the stable names that lead to a device node.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

std::string StationHostName();
// The UTC calendar time of seconds since 1970; false when there is none.
bool UtcCalendar(int64_t unixSeconds, struct tm *utc);
// The node a path leads to through links; the path itself when it leads
// nowhere.
std::string ResolvedPath(const std::string &path);
// The links under /dev/serial/by-id and /dev/serial/by-path (and the
// like for other nodes) that lead to `node`; none on Windows.
std::vector<std::string> StableNames(const std::string &node);
