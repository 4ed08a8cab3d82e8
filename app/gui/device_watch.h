// Tells when a serial port or a HID node appears in or goes from the
// directories watched (/dev), from the kernel's notifications: nothing
// runs while nothing changes.
#pragma once

#include <string>
#include <vector>

// A descriptor that becomes readable when an entry is made, removed or
// renamed in one of `dirs`; -1 when none of them can be watched.
int DeviceWatchOpen(const std::vector<std::string> &dirs);
// Takes what the descriptor has to read, without waiting: true when a
// tty or hidraw node was among the entries that came or went.
bool DeviceWatchTakeEvents(int fd);
void DeviceWatchClose(int fd);
