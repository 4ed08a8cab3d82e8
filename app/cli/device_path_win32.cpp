#include "app/cli/device_path.h"

// Windows names its ports COMn; there are no long links to follow.
std::string ShortDevicePath(const std::string &path) {
    return path;
}

// Ports are named, not found by path, here: a path is taken as present and
// the open says otherwise.
bool DevicePathExists(const std::string &) {
    return true;
}
