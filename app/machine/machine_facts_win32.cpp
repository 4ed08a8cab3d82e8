// Windows has no /proc, sysfs or udev: no daemon there claims serial ports
// as ModemManager and brltty do, and a port held by another program shows
// in the open's own error. Every fact stays empty.
#include "app/machine/machine_facts.h"

std::vector<PortHolder> PortHolders(const std::string &, int *hidden) {
    if (hidden)
        *hidden = 0;
    return {};
}

ModemManagerFacts FindModemManager() {
    return {};
}

BrlttyFacts FindBrltty() {
    return {};
}

PortFacts GatherPortFacts(const std::string &node) {
    PortFacts facts;
    facts.node = node;
    facts.kernel = node;
    return facts;
}

std::vector<UsbId> UsbDevicesWithoutPort() {
    return {};
}
