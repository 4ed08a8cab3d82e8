/*
 * Turns an interface named on the command line into its list name, then searches the attached
 * interfaces for that name and, if one was given, the cable's serial number.
 */
#include "app/dialog/named_interface.h"

std::string AttachedName(const NamedInterface &named) {
    switch (named.kind) {
    case NamedInterface::Kind::ComPort:
        return "COM" + std::to_string(named.comNumber);
    case NamedInterface::Kind::HidCable:
        return "HID";
    case NamedInterface::Kind::DevicePath:
    case NamedInterface::Kind::None:
        break;
    }
    return "";
}

const AttachedInterface *FindAttached(const NamedInterface &named,
                                      const std::vector<AttachedInterface> &attached) {
    const std::string name = AttachedName(named);
    if (name.empty() || !named.hidNode.empty())
        return nullptr;
    for (const AttachedInterface &entry : attached) {
        // Plain HID takes the first cable listed; HID=SERIAL skips cables until the serial
        // matches.
        if (entry.name == name && (named.hidSerial.empty() || entry.serial == named.hidSerial))
            return &entry;
    }
    return nullptr;
}
