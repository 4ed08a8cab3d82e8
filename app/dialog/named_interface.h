// The interface that the program's command line names, as the update
// dialog's start-up takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/attached/attached.h"

// One interface named on the command line, as the dialog takes it.
struct NamedInterface {
    enum class Kind {
        None,       // nothing named: the user picks in the window
        ComPort,    // COMn
        DevicePath, // a serial device named by its path
        HidCable,   // the USB HID cable, or one cable of several
    };
    Kind kind = Kind::None;
    std::string word;      // as typed: the device's name in messages
    int32_t comNumber = 0; // ComPort: n, from 1 to the platform's last port
    std::string devicePath;
    // HID:NODE names one cable by its hidraw node (Windows: its device
    // path), HID=SERIAL by its serial number; both empty for plain HID.
    std::string hidNode;
    std::string hidSerial;
};

// The name that the list of attached interfaces gives a port or the cable:
// "COMn" or "HID"; empty for a device path or nothing named.
std::string AttachedName(const NamedInterface &named);
// The entry of `attached` that a port or the cable is named by (COMn, HID,
// HID=SERIAL); null when none is, and for a device path or HID:NODE, which
// name a node rather than an entry.
const AttachedInterface *FindAttached(const NamedInterface &named,
                                      const std::vector<AttachedInterface> &attached);
