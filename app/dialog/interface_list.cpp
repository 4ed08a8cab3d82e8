#include "app/dialog/interface_list.h"

#include <cstring>

namespace {
enum { MAX_SCANNED = 128 };
}

std::vector<InterfaceEntry> BuildInterfaceList(PortScanFn scan, std::vector<std::string> *paths) {
    std::vector<InterfaceEntry> list;
    list.push_back({"USB HID Device Cable", ITEM_HID_CABLE, ""});
    if (!scan || !paths)
        return list;
    dev_serial_entry found[MAX_SCANNED] = {};
    int count = scan(found, MAX_SCANNED);
    if (count > MAX_SCANNED)
        count = MAX_SCANNED;
    for (int i = 0; i < count; i++) {
        const dev_serial_entry &entry = found[i];
        std::string path(entry.path, strnlen(entry.path, sizeof entry.path));
        if (entry.com >= 1 && entry.com <= ITEM_MAX_COM) {
            list.push_back({SerialPortLabel(entry), entry.com, path});
        } else if (!path.empty()) {
            // Not a PC UART: the list names the device by its path, and the
            // item data leads back to it through the caller's table.
            list.push_back({SerialPortLabel(entry), PATH_ITEM_BASE + int32_t(paths->size()), path});
            paths->push_back(path);
        }
    }
    return list;
}

void DescribeInterfaces(const std::vector<AttachedInterface> &attached,
                        std::vector<InterfaceEntry> *list) {
    for (InterfaceEntry &entry : *list) {
        for (const AttachedInterface &found : attached) {
            if (entry.itemData == ITEM_HID_CABLE ? !found.hid
                                                 : found.hid || found.path != entry.path)
                continue;
            entry.attached = entry.itemData == ITEM_HID_CABLE || !found.vendorId.empty();
            std::string detail = found.product;
            if (!found.serial.empty())
                detail += (detail.empty() ? "serial " : ", serial ") + found.serial;
            if (entry.itemData != ITEM_HID_CABLE && !detail.empty())
                entry.label += " (" + detail + ")";
            break;
        }
    }
}

int DefaultInterface(const std::vector<InterfaceEntry> &list) {
    int adapter = -1;
    int port = -1;
    for (size_t i = 0; i < list.size(); i++) {
        const bool cable = list[i].itemData == ITEM_HID_CABLE;
        if (cable && list[i].attached)
            return int(i);
        if (!cable && list[i].attached && adapter < 0)
            adapter = int(i);
        if (!cable && port < 0)
            port = int(i);
    }
    return adapter >= 0 ? adapter : port >= 0 ? port : 0;
}
