#include <windows.h>

#include "app/permission_hint.h"

// Windows lets one program at a time open a serial port; a port that
// another program holds refuses with "access denied". The HID cable needs
// no rights of its own, so there is no advice for it.
std::string PermissionHint(const std::string &path) {
    if (path.empty())
        return "";
    const std::string device = path.compare(0, 4, "\\\\.\\") == 0 ? path : "\\\\.\\" + path;
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return "";
    }
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return "";
    const std::string name = device.substr(4);
    return name + " is in use by another program (or this user may not open it): " +
           "close that program, then try again.";
}
