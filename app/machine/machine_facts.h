// What the machine says about a port and the programs around it: who else
// has it open, whether ModemManager or brltty would take it, its driver and
// USB settings. `kyvaprog --doctor` turns these facts into checks, and the
// failure hints into the cause of a failure.
//
// Every file is read below a root folder: the environment's
// KYVA_SYSFS_ROOT when set (tests lay out a machine of their own there:
// sys/, proc/, run/udev/, etc/, lib/udev/, usr/), else "/". Windows knows
// none of these facts: its gathering leaves them empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `absolute` ("/sys/class/tty") below the root folder.
std::string MachinePath(const std::string &absolute);

struct PortHolder {
    int pid = 0;
    std::string name; // the process's command name (/proc/PID/comm)
};

// The other processes that have `node` open, by what this user may see;
// `*hidden` (may be null) counts those whose descriptors it may not look at.
std::vector<PortHolder> PortHolders(const std::string &node, int *hidden);

struct ModemManagerFacts {
    bool running = false;
    int pid = 0;
    // Its --filter-policy in upper case, "STRICT" when none is given (its
    // default since 1.16).
    std::string policy;
};
ModemManagerFacts FindModemManager();

struct UsbId {
    unsigned vendor = 0;
    unsigned product = 0;
};

struct BrlttyFacts {
    bool installed = false; // the program is there
    bool running = false;
    // The USB devices its udev rules claim, and the file that says so.
    std::vector<UsbId> claimed;
    std::string rules;
};
BrlttyFacts FindBrltty();
// Whether the rules claim that device.
bool BrlttyClaims(const BrlttyFacts &brltty, const UsbId &id);

struct PortFacts {
    std::string node;   // as named
    std::string kernel; // the kernel's name: ttyUSB0, pts/3, hidraw2
    std::string driver; // ftdi_sio, cp210x, ch341, cdc_acm, 8250, pty_slave...
    bool usb = false;   // a USB device is above it in sysfs
    UsbId usbId;
    std::string usbDir; // that device's sysfs folder (root included)
    // Its USB interface is a communications one that speaks AT commands
    // (class 02, protocol 1 to 6): what ModemManager takes for a modem.
    bool atCommands = false;
    // USB autosuspend: the device's power/control ("auto", "on"); empty
    // when there is none.
    std::string autosuspend;
    // FTDI: the latency timer in ms, -1 where there is none.
    int latencyMs = -1;
    // The udev database's properties for the node.
    std::vector<std::string> udevProperties; // "KEY=VALUE"
};
// The facts of a serial or hidraw node, followed through its links.
PortFacts GatherPortFacts(const std::string &node);
// A udev property's value; empty when it is not set.
std::string UdevProperty(const PortFacts &facts, const std::string &key);
// The USB devices attached that have no tty and no hidraw node below them.
std::vector<UsbId> UsbDevicesWithoutPort();

// Whether ModemManager, as it runs, probes the port: not when it ignores it
// (ID_MM_DEVICE_IGNORE, ID_MM_PORT_IGNORE) or its filter leaves it alone.
// `why` (may be null) says which.
bool ModemManagerProbes(const ModemManagerFacts &mm, const PortFacts &port, std::string *why);

// A USB vendor or product ID as the interface list shows it: "1a86".
std::string UsbIdText(unsigned value);
// "1a86:7523".
std::string UsbPairText(const UsbId &id);
