/*
 * Maps the errno of a failed open to three texts: a short line, a line of advice and a full
 * message. Only a lack of permission fills all three; other errors give the short line alone, and
 * error 0 gives nothing.
 */
#include "app/permission_hint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The two kinds of port need different remedies: a udev rule for the HID cable, group membership
// for a serial port.
OpenFailureText NoPermission(bool hid, const std::string &path) {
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

} // namespace

OpenFailureText DescribeOpenFailure(bool hid, const std::string &path, int32_t error,
                                    int32_t vendorId, int32_t productId) {
    if (error == EACCES || error == EPERM)
        return NoPermission(hid, path);
    // An empty path means that no cable was found to open, so the ids searched for are shown
    // instead, whatever the remaining error value is.
    if (hid && path.empty()) {
        char text[120];
        snprintf(text, sizeof text, "no USB cable with vendor 0x%04x and product %d found",
                 unsigned(vendorId), int(productId));
        return {text, "", ""};
    }
    const std::string device = hid ? "USB cable " + path : path;
    switch (error) {
    case 0:
        return {};
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {device + ": no such device", "", ""};
    case EBUSY:
        return {device + ": in use by another program", "", ""};
    case ENOTTY:
        return {device + ": not a serial port", "", ""};
    case ENOTSUP:
        return {device + ": its report sizes are not supported", "", ""};
    default:
        return {device + ": " + strerror(error), "", ""};
    }
}
