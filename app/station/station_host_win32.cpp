#include "app/station/station_host.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

std::string StationHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string UtcTimeText(int64_t unixMs) {
    const __time64_t seconds = unixMs / 1000;
    struct tm utc;
    if (_gmtime64_s(&utc, &seconds) != 0)
        return "";
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(unixMs % 1000));
    return text;
}

// Ports are named COMn and cables by their device paths: nothing to follow.
std::string ResolvedPath(const std::string &path) {
    return path;
}

std::vector<std::string> StableNames(const std::string &) {
    return {};
}
