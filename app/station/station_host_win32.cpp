#include "app/station/station_host.h"

#include <windows.h>

std::string StationHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

bool UtcCalendar(int64_t unixSeconds, struct tm *utc) {
    const __time64_t seconds = unixSeconds;
    return _gmtime64_s(utc, &seconds) == 0;
}

// Ports are named COMn and cables by their device paths: nothing to follow.
std::string ResolvedPath(const std::string &path) {
    return path;
}

std::vector<std::string> StableNames(const std::string &) {
    return {};
}
