// Small files of sysfs and /proc, read as the kernel writes them.
#pragma once

#include <string>

// The first line of a small file without its line end; empty when it
// cannot be read.
std::string FirstLine(const std::string &path);
// The path with every link followed; empty when it does not exist.
std::string RealPathOf(const std::string &path);
// The USB device above a device folder of sysfs: the nearest folder that
// has an idVendor, below `sysRoot`; empty when there is none.
std::string UsbDeviceAbove(const std::string &sysRoot, const std::string &deviceDir);
