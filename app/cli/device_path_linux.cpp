/*
 * Follows links in a port's path only when it is too long, and checks whether a path exists.
 */
#include "app/cli/device_path.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "device/device.h"

std::string ShortDevicePath(const std::string &path) {
    // Strictly less leaves a byte for a terminating NUL.
    if (path.size() < sizeof(dev_serial_settings{}.path))
        return path;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return path;
    return resolved;
}

bool DevicePathExists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}
