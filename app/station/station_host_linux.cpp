#include "app/station/station_host.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

std::string StationHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

std::string UtcTimeText(int64_t unixMs) {
    const time_t seconds = time_t(unixMs / 1000);
    struct tm utc;
    if (!gmtime_r(&seconds, &utc))
        return "";
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(unixMs % 1000));
    return text;
}

std::string ResolvedPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::vector<std::string> StableNames(const std::string &node) {
    // udev's folders of links; the station's own test roots have none.
    static const char *const kFolders[] = {"/dev/serial/by-id", "/dev/serial/by-path",
                                           "/dev/hidraw/by-id", "/dev/hidraw/by-path"};
    const std::string target = ResolvedPath(node);
    std::vector<std::string> names;
    for (const char *folder : kFolders) {
        DIR *dir = opendir(folder);
        if (!dir)
            continue;
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string link = std::string(folder) + "/" + entry->d_name;
            if (ResolvedPath(link) == target)
                names.push_back(link);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
