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
