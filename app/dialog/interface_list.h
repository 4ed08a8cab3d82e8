// The interface list of the update dialog: the USB HID cable, then the
// serial ports present.
//
// Item data: 0 the USB HID cable; n for the port COMn (/dev/ttyS(n-1) on
// Linux), n from 1 to DEV_SERIAL_LAST_COM; PATH_ITEM_BASE + k for the k-th
// other serial device (USB serial, ACM), whose path the caller keeps in a
// table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device.h"

enum : int32_t {
    ITEM_HID_CABLE = 0,
    ITEM_MAX_COM = DEV_SERIAL_LAST_COM,
    PATH_ITEM_BASE = 0x10000,
};

struct InterfaceEntry {
    std::string label;
    int32_t itemData;
    std::string path; // the device to open; empty for the HID cable
};

// Same contract as dev_scan_serial_ports; tests pass a fake.
using PortScanFn = int (*)(dev_serial_entry *entries, int max);

// Entries in list order. `paths` receives the paths of the entries whose
// item data is PATH_ITEM_BASE + index, appended after what it holds.
std::vector<InterfaceEntry> BuildInterfaceList(PortScanFn scan, std::vector<std::string> *paths);
