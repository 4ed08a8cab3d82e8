// The interface that the program's command line names, as the update
// dialog's start-up takes it.
#pragma once

#include <string>

// One interface named on the command line, as the dialog takes it.
struct NamedInterface {
    std::string word;    // as typed: the device's name in messages
    std::string cmdLine; // for the dialog's scan (see ProgramOptions)
    std::string devicePath;
    // HID:NODE names one cable by its hidraw node (Windows: its device
    // path), HID=SERIAL by its serial number; both empty for plain HID.
    std::string hidNode;
    std::string hidSerial;
};
