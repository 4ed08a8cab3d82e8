#include "app/dialog/permission_hint.h"

// Serial ports belong to the group dialout; the cable's node is opened up
// by the udev rule this program installs.
OpenFailureText NoPermissionText(bool hid, const std::string &path) {
    if (hid)
        return {path + ": no permission to read it (it may be the USB cable)",
                "Install the udev rule 60-kyvaprog.rules, then replug the cable.",
                "No permission to use the HID device " + path +
                    ": install the udev rule 60-kyvaprog.rules (it comes with the kyvaprog "
                    "package; see Install in the README), then plug the cable in again."};
    return {path + ": no permission", "Add yourself to the 'dialout' group, then log in again.",
            "No permission to use " + path +
                ": add yourself to the 'dialout' group (sudo usermod -aG dialout $USER), "
                "then log in again."};
}

// errno is the system's code here, and DescribeOpenFailure tells it.
std::string SystemErrorText(int32_t) {
    return "";
}
