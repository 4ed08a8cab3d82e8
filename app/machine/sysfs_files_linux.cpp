#include "app/machine/sysfs_files.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string FirstLine(const std::string &path) {
    FILE *file = fopen(path.c_str(), "re");
    if (!file)
        return "";
    char line[256] = "";
    if (!fgets(line, sizeof line, file))
        line[0] = '\0';
    fclose(file);
    line[strcspn(line, "\n")] = '\0';
    return line;
}

std::string RealPathOf(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

std::string UsbDeviceAbove(const std::string &sysRoot, const std::string &deviceDir) {
    std::string dir = RealPathOf(deviceDir);
    const std::string root = RealPathOf(sysRoot);
    while (!dir.empty() && !root.empty() && dir.size() > root.size() &&
           dir.compare(0, root.size(), root) == 0) {
        if (!FirstLine(dir + "/idVendor").empty())
            return dir;
        dir.erase(dir.rfind('/'));
    }
    return "";
}
