#include "app/permission_hint.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool AccessDenied(const std::string &path) {
    return access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

// The first hidraw node that this user may not open, or empty. The HID
// open looks in the same directory.
std::string DeniedHidNode() {
    const char *dir = getenv("KYVA_HID_DIR");
    const std::string root = dir && *dir ? dir : "/dev";
    DIR *listing = opendir(root.c_str());
    if (!listing)
        return "";
    std::string denied;
    while (const dirent *entry = readdir(listing)) {
        const std::string node = root + "/" + entry->d_name;
        if (strncmp(entry->d_name, "hidraw", 6) == 0 && AccessDenied(node)) {
            denied = node;
            break;
        }
    }
    closedir(listing);
    return denied;
}

} // namespace

std::string PermissionHint(const std::string &path) {
    if (!path.empty()) {
        if (!AccessDenied(path))
            return "";
        return "No permission to use " + path +
               ": add yourself to the 'dialout' group (sudo usermod -aG dialout $USER), "
               "then log in again.";
    }
    const std::string node = DeniedHidNode();
    if (node.empty())
        return "";
    return "No permission to use the HID device " + node +
           ": install the udev rule 60-kyvaprog.rules (sudo cmake --install <build folder>), "
           "then plug the cable in again.";
}
