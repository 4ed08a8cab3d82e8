// The interface list of the update dialog: the USB HID cable, then the
// serial ports present.
//
// Item data: 0 the USB HID cable; n for the port COMn (/dev/ttyS(n-1) on
// Linux), n from 1 to DEV_SERIAL_LAST_COM; PATH_ITEM_BASE + k for the k-th
// other serial device (USB serial, ACM), whose path the caller keeps in a
// table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/attached/attached.h"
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
    // Known to be there: the cable plugged in, a serial port on a USB
    // adapter.
    bool attached = false;
};

// Same contract as dev_scan_serial_ports; tests pass a fake.
using PortScanFn = int (*)(dev_serial_entry *entries, int max);
// What is attached now, as --list shows it (ListAttached); tests pass a fake.
using AttachedFn = std::function<std::vector<AttachedInterface>()>;

// Entries in list order. `paths` receives the paths of the entries whose
// item data is PATH_ITEM_BASE + index, appended after what it holds.
std::vector<InterfaceEntry> BuildInterfaceList(PortScanFn scan, std::vector<std::string> *paths);

// Marks the cable and the USB adapters that `attached` names, and adds to
// an adapter's label its product name and serial number.
void DescribeInterfaces(const std::vector<AttachedInterface> &attached,
                        std::vector<InterfaceEntry> *list);

// The entry to select when the user has chosen none: the cable when it is
// plugged in, else the first serial port on a USB adapter, else the first
// serial port, else the cable.
int DefaultInterface(const std::vector<InterfaceEntry> &list);
