// Why a device interface could not be opened, in words the user can act on.
#pragma once

#include <cstdint>
#include <string>

struct OpenFailureText {
    std::string reason; // one short line: what is wrong with which device
    std::string advice; // one short line for the window when the user can fix it, else empty
    std::string hint;   // the same advice spelt out with its commands, else empty
};

// `error` is the system error the open kept (errno); `path` the device that
// refused (for the USB cable the hidraw node, empty when none was found);
// `serial` the cable's serial number the user named, or empty. The advice
// for a busy or missing port is left to OpenFailureCause.
OpenFailureText DescribeOpenFailure(bool hid, const std::string &path, int32_t error,
                                    int32_t vendorId, int32_t productId,
                                    const std::string &serial = "");
// What to tell a user whom the system denied the device: the platform's
// own advice (its groups, its rules), true for this machine and user.
OpenFailureText NoPermissionText(bool hid, const std::string &path);

// The system's own words for dev_port.OpenSystemError or IoSystemError, in
// UTF-8 without a line end; empty for 0, and where errno (told above) is
// the system's code.
std::string SystemErrorText(int32_t systemError);

// What Linux says about a node the user was denied.
struct NodeAccess {
    std::string group;          // the node's group; empty when unknown
    bool groupMayUse = false;   // its mode lets that group read and write it
    bool inGroupNow = false;    // this process has the group
    bool inGroupListed = false; // the group database lists the user in it
    std::string rule;           // the installed udev rule; empty when none is
};
// What the system says of that node and this user (NoPermissionText asks).
NodeAccess AskNodeAccess(bool hid, const std::string &path);
// The advice for such a node (NoPermissionText on Linux, after asking).
OpenFailureText PermissionAdvice(bool hid, const std::string &path, const NodeAccess &access);
// The one command of that advice that mends it, else empty.
std::string PermissionCommand(bool hid, const NodeAccess &access);
