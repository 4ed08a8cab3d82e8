// Why a device interface could not be opened, from the system error that
// the open kept; only the advice for a missing permission differs by
// platform. What the machine shows of a busy or missing port's cause is
// OpenFailureCause's, asked only where the advice is shown.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/dialog/permission_hint.h"

OpenFailureText DescribeOpenFailure(bool hid, const std::string &path, int32_t error,
                                    int32_t vendorId, int32_t productId,
                                    const std::string &serial) {
    if (error == EACCES || error == EPERM)
        return NoPermissionText(hid, path);
    if (hid && path.empty() && !serial.empty())
        return {"no USB cable has the serial number " + serial, "", ""};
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
