#include "app/station/station_host.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

std::string StationHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

bool UtcCalendar(int64_t unixSeconds, struct tm *utc) {
    const time_t seconds = time_t(unixSeconds);
    return gmtime_r(&seconds, utc) != nullptr;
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
