// Serial-port scan on Windows: the ports that exist, whatever their number.
// Device setup's Ports class gives each its friendly name ("USB Serial
// Device (COM12)"); the SERIALCOMM key adds the ports that no device-setup
// entry stands for (some virtual port drivers, Wine's ports).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <windows.h>

// After windows.h, whose types it uses.
#include <setupapi.h>
// After setupapi.h, which it needs.
#include <devguid.h>

#include "device/device.h"

namespace {

// What the scan found, before it is sorted into the caller's entries.
struct found_port {
    int32_t com;
    char label[sizeof dev_serial_entry{}.label];
};

struct found_ports {
    found_port ports[DEV_SERIAL_LAST_COM];
    int count = 0;

    void add(const char *name, const char *friendly) {
        const int32_t com = dev_serial_com_number(name);
        if (com == 0 || count == DEV_SERIAL_LAST_COM)
            return;
        for (int i = 0; i < count; ++i) {
            if (ports[i].com == com)
                return;
        }
        found_port &port = ports[count++];
        port.com = com;
        snprintf(port.label, sizeof port.label, "%s", friendly && *friendly ? friendly : name);
    }
};

// A registry string value as text; false when it is not one.
bool read_string(HKEY key, const char *value, char *text, DWORD size) {
    DWORD type = 0;
    DWORD bytes = size - 1;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE *>(text), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text[bytes] = '\0';
    return true;
}

void scan_ports_class(found_ports *found) {
    const HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key =
            SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (reinterpret_cast<HANDLE>(key) == INVALID_HANDLE_VALUE)
            continue;
        char name[64];
        const bool named = read_string(key, "PortName", name, sizeof name);
        RegCloseKey(key);
        if (!named)
            continue; // a parallel port (LPTn) has a PortName too, and is skipped by add
        char friendly[sizeof found_port{}.label] = "";
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE *>(friendly),
                                               sizeof friendly - 1, nullptr))
            friendly[0] = '\0';
        found->add(name, friendly);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void scan_serialcomm(found_ports *found) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char value[256];
        DWORD value_size = sizeof value;
        char name[64];
        DWORD name_size = sizeof name - 1;
        DWORD type = 0;
        const LONG status = RegEnumValueA(key, i, value, &value_size, nullptr, &type,
                                          reinterpret_cast<BYTE *>(name), &name_size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        name[name_size] = '\0';
        found->add(name, nullptr);
    }
    RegCloseKey(key);
}

} // namespace

int dev_scan_serial_ports(dev_serial_entry *entries, int max) {
    if (!entries || max <= 0)
        return 0;
    found_ports found;
    scan_ports_class(&found);
    scan_serialcomm(&found);
    std::sort(found.ports, found.ports + found.count,
              [](const found_port &a, const found_port &b) { return a.com < b.com; });
    const int count = std::min(found.count, max);
    for (int i = 0; i < count; ++i) {
        dev_serial_entry &entry = entries[i];
        entry.com = found.ports[i].com;
        snprintf(entry.path, sizeof entry.path, "\\\\.\\COM%d", static_cast<int>(entry.com));
        snprintf(entry.label, sizeof entry.label, "%s", found.ports[i].label);
    }
    return count;
}
