// The attached interfaces on Windows: the serial ports that the window
// lists, without USB details (SetupAPI's are not read yet), and the cable
// as the window offers it.
#include "app/attached/attached.h"

#include "app/dialog/interface_list.h"

std::vector<AttachedInterface> ListAttached(int32_t, const std::string &, const std::string &) {
    std::vector<AttachedInterface> list;
    std::vector<std::string> paths;
    for (const InterfaceEntry &item : BuildInterfaceList(dev_scan_serial_ports, &paths)) {
        if (item.itemData == ITEM_HID_CABLE)
            continue;
        AttachedInterface entry;
        entry.name =
            item.itemData <= ITEM_MAX_COM ? "COM" + std::to_string(item.itemData) : item.path;
        entry.label = item.label;
        entry.path = item.path;
        list.push_back(entry);
    }
    return list;
}
