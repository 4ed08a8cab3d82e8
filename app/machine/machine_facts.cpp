// The root folder and what follows from the facts on every platform.
#include "app/machine/machine_facts.h"

#include <cstdio>
#include <cstdlib>

std::string MachinePath(const std::string &absolute) {
    const char *root = getenv("KYVA_SYSFS_ROOT");
    return root && *root ? root + absolute : absolute;
}

bool BrlttyClaims(const BrlttyFacts &brltty, const UsbId &id) {
    for (const UsbId &claimed : brltty.claimed) {
        if (claimed.vendor == id.vendor && claimed.product == id.product)
            return true;
    }
    return false;
}

std::string UdevProperty(const PortFacts &facts, const std::string &key) {
    for (const std::string &property : facts.udevProperties) {
        if (property.size() > key.size() && property.compare(0, key.size(), key) == 0 &&
            property[key.size()] == '=')
            return property.substr(key.size() + 1);
    }
    return "";
}

// ModemManager's filter: a port it is told to ignore is never probed, one
// it is told to process always is; otherwise the strict policy (the
// default) probes only ports that look like a modem's, here a USB
// interface that speaks AT commands, and never a pseudo-terminal; the
// older policies probe every port that is on a bus.
bool ModemManagerProbes(const ModemManagerFacts &mm, const PortFacts &port, std::string *why) {
    std::string reason;
    bool probes = false;
    if (!mm.running) {
        reason = "ModemManager is not running";
    } else if (UdevProperty(port, "ID_MM_DEVICE_IGNORE") == "1" ||
               UdevProperty(port, "ID_MM_PORT_IGNORE") == "1") {
        reason = "ModemManager ignores it (ID_MM_DEVICE_IGNORE)";
    } else if (UdevProperty(port, "ID_MM_DEVICE_PROCESS") == "1") {
        reason = "ModemManager is told to probe it (ID_MM_DEVICE_PROCESS)";
        probes = true;
    } else if (mm.policy == "STRICT") {
        probes = port.atCommands;
        reason = probes ? "ModemManager probes it: it speaks AT commands as a modem does"
                        : "ModemManager's strict filter leaves it alone";
    } else if (mm.policy == "ALLOWLIST-ONLY" || mm.policy == "WHITELIST-ONLY") {
        reason = "ModemManager probes only the ports it is told to";
    } else {
        probes = port.usb || port.driver == "8250" || port.driver == "serial";
        reason = "ModemManager's " + mm.policy + " filter " +
                 (probes ? "probes every serial port" : "leaves a virtual port alone");
    }
    if (why)
        *why = reason;
    return probes;
}

std::string UsbIdText(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

std::string UsbPairText(const UsbId &id) {
    return UsbIdText(id.vendor) + ":" + UsbIdText(id.product);
}
