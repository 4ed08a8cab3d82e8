#include "app/dialog/permission_hint.h"

// A port that another program holds refuses as "in use"; a plain denial
// has no rights for this user to gain (serial ports and HID devices need
// none), so there is nothing to advise.
OpenFailureText NoPermissionText(bool, const std::string &path) {
    return {path + ": access denied", "", ""};
}
