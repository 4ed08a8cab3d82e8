// What `kyvaprog --list` shows: the interfaces attached now, each with
// what to type on the command line and what the system knows of it (USB
// IDs, serial number, the stable /dev/serial/by-id/ name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/machine/machine_facts.h"
#include "device/device.h"

struct AttachedInterface {
    bool hid = false;
    std::string name;  // what names it on the command line: HID, COMn or the path
    std::string label; // the window's list entry
    std::string path;  // the device node
    // USB identity: empty when the device is not on USB or the system
    // does not say.
    std::string vendorId;  // "1209", four lower-case hex digits
    std::string productId; // "0003"
    std::string product;   // the USB product string
    std::string serial;    // the USB serial number
    std::string byId;      // /dev/serial/by-id/... naming this node
    // Windows: a COM port's device-setup entry, its friendly name ("USB
    // Serial Port (COM3)") and driver service ("FTDIBUS"); empty when the
    // port has none.
    std::string friendlyName;
    std::string driver;
};

// The interfaces attached: the HID cable (vendor `vendorId`, product 3)
// when it is plugged in, then the serial ports present. The roots are
// "/dev" and "/sys" except in tests; the cable is looked for where
// KYVA_HID_DIR says, as the program opens it. Windows asks SetupAPI and
// has no roots.
std::vector<AttachedInterface> ListAttached(int32_t vendorId, const std::string &devRoot,
                                            const std::string &sysRoot);
std::vector<AttachedInterface> ListAttached(int32_t vendorId);

// The USB identity in a Windows device instance id: vendor and product ID
// from "VID_xxxx" and "PID_xxxx" after the enumerator ("USB\VID_0403&
// PID_6001\A10K0", "FTDIBUS\VID_0403+PID_6001+A10K0A\0000"), and for a
// USB device the serial number that ends the id. Windows ends the id of a
// device without a serial number (or of one interface of a composite
// device) with a part of its own that holds '&', which is no serial number.
// False, and the entry unchanged, when the id names no USB IDs.
bool UsbIdentityFromInstanceId(const std::string &instanceId, AttachedInterface *entry);

// The word that picks one cable: "HID=SERIAL" by its serial number, else
// "HID:NODE" by its node, else "HID" for any.
std::string CableWord(const std::string &serial, const std::string &node);
// What to type for `entry` of `list`: its name, but for one cable of
// several the word that picks it ("HID=SERIAL", or "HID:NODE" for a cable
// without a serial number).
std::string InterfaceWord(const AttachedInterface &entry,
                          const std::vector<AttachedInterface> &list);
// The cables of `list` by those words, with their serial numbers:
// "HID=KY00017 (/dev/hidraw3), HID:/dev/hidraw4 (no serial number)"; empty
// when there is none.
std::string CableWords(const std::vector<AttachedInterface> &list);

// The window's list entry for a serial port that the scan found: for COMn
// the system's own name for it when it has one ("USB Serial Device
// (COM12)"), which tells one adapter from another, else "Serial RS232
// Port: COMn"; for another device "Serial Port: PATH". `com` is n, or 0
// for a device that is no COMn; `scanned` the system's name, or empty.
std::string SerialPortLabel(int32_t com, const std::string &path, const std::string &scanned);
std::string SerialPortLabel(const dev_serial_entry &entry);

// One or two lines per interface, the word to type first; a line saying so when
// there is none.
std::string AttachedText(const std::vector<AttachedInterface> &list);
// One JSON object per line per interface ({"type":"interface",...}).
std::string AttachedJson(const std::vector<AttachedInterface> &list);
