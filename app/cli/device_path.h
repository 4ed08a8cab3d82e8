// A device path as the port settings can hold it.
#pragma once

#include <string>

// `path` when it fits the port settings; else the device node that it
// names through links (a /dev/serial/by-id/ name), when that resolves;
// else `path` unchanged, for the caller to refuse.
std::string ShortDevicePath(const std::string &path);

// Whether a device node is there now (a port created, a cable plugged in).
bool DevicePathExists(const std::string &path);
