// The serial-port scan with its directory roots as parameters, so that a test
// can lay out a /dev and a /sys of its own.
#pragma once

#include "device/device.h"

// dev_scan_serial_ports over `dev_root` (e.g. "/dev") and `sys_root` (e.g.
// "/sys"). A ttySn counts when /sys/class/tty/ttySn/device exists and, for
// the 8250 driver that registers every possible port, when TIOCGSERIAL
// reports a UART there.
int dev_scan_serial_ports_in(dev_serial_entry *entries, int max, const char *dev_root,
                             const char *sys_root);
