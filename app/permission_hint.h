// Advice for a port that could not be opened for lack of permission.
#pragma once

#include <string>

// One line that says how to get access to the serial device `path` (for
// example "/dev/ttyS0"), or to the HID cable when `path` is empty; empty
// when nothing points to a permission problem.
std::string PermissionHint(const std::string &path);
