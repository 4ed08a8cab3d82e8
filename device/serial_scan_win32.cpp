// Serial-port scan on Windows: COM1 to COM31, each one listed when the
// system has a DOS device of that name.
#include <cstdio>

#include <windows.h>

#include "device/device.h"

namespace {
constexpr int LAST_LISTED_COM = 31;
}

int dev_scan_serial_ports(dev_serial_entry *entries, int max) {
    if (!entries || max <= 0)
        return 0;
    int count = 0;
    for (int com = 1; com <= LAST_LISTED_COM && count < max; ++com) {
        char name[16];
        snprintf(name, sizeof name, "COM%d", com);
        char target[MAX_PATH];
        if (QueryDosDeviceA(name, target, sizeof target) == 0)
            continue;
        dev_serial_entry &entry = entries[count++];
        entry.com = com;
        snprintf(entry.path, sizeof entry.path, "\\\\.\\%s", name);
        snprintf(entry.label, sizeof entry.label, "%s", name);
    }
    return count;
}
