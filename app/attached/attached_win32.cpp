// The attached interfaces on Windows, from SetupAPI: the HID cable when a
// HID interface with its IDs is present, then the serial ports that the
// window lists (the Ports class, and the SERIALCOMM key for ports that no
// device-setup entry stands for, as under Wine), each with the USB identity
// in its device instance id.
#include "app/attached/attached.h"

#include <map>

#include <windows.h>
// After windows.h. The HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}
// After windows.h, whose types it uses.
#include <setupapi.h>
// After setupapi.h, which they need.
#include <cfgmgr32.h>
#include <devguid.h>

#include "app/text/wide_text.h"
#include "device/device.h"

namespace {

// Longest USB string descriptor: 126 UTF-16 units and the terminator.
enum { USB_STRING_UNITS = 127 };
// As many serial ports as the window lists.
enum { MAX_PORTS = 128 };

// The port name ("COM12") in a Ports-class device's registry key.
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA *device) {
    const HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (reinterpret_cast<HANDLE>(key) == INVALID_HANDLE_VALUE)
        return "";
    char name[64];
    DWORD type = 0;
    DWORD bytes = sizeof name - 1;
    const bool named = RegQueryValueExA(key, "PortName", nullptr, &type,
                                        reinterpret_cast<BYTE *>(name), &bytes) == ERROR_SUCCESS &&
                       type == REG_SZ;
    RegCloseKey(key);
    name[named ? bytes : 0] = '\0';
    return name;
}

std::string RegistryText(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property) {
    char text[256];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                           reinterpret_cast<BYTE *>(text), sizeof text - 1,
                                           nullptr) ||
        type != REG_SZ)
        return "";
    text[sizeof text - 1] = '\0';
    return text;
}

struct PortSetup {
    std::string instanceId;
    std::string friendlyName;
    std::string driver;
};

// The device-setup entries of the Ports class by COM number. Ports that
// only the SERIALCOMM key knows have none.
std::map<int32_t, PortSetup> PortSetups() {
    std::map<int32_t, PortSetup> ids;
    const HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ids;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const int32_t com = dev_serial_com_number(PortName(set, &device).c_str());
        char id[MAX_DEVICE_ID_LEN + 1];
        if (com != 0 && SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr))
            ids[com] = {id, RegistryText(set, &device, SPDRP_FRIENDLYNAME),
                        RegistryText(set, &device, SPDRP_SERVICE)};
    }
    SetupDiDestroyDeviceInfoList(set);
    return ids;
}

// The entry for the HID interface at `path` when it has the cable's IDs.
bool CableAt(const char *path, int32_t vendorId, AttachedInterface *entry) {
    // No access: enough for the attributes and the serial number, and
    // granted even while another program has the device open.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    const bool match = HidD_GetAttributes(handle, &attributes) &&
                       attributes.VendorID == unsigned(vendorId) &&
                       attributes.ProductID == DEV_HID_PRODUCT_ID;
    wchar_t serial[USB_STRING_UNITS + 1] = L"";
    if (match && !HidD_GetSerialNumberString(handle, serial, sizeof serial - sizeof serial[0]))
        serial[0] = L'\0';
    CloseHandle(handle);
    if (!match)
        return false;
    entry->hid = true;
    entry->name = "HID";
    entry->label = "USB HID Device Cable";
    entry->path = path;
    entry->vendorId = UsbIdText(attributes.VendorID);
    entry->productId = UsbIdText(attributes.ProductID);
    entry->serial = Utf8FromWide(serial);
    return true;
}

void AddHidCables(int32_t vendorId, std::vector<AttachedInterface> *list) {
    GUID guid;
    HidD_GetHidGuid(&guid);
    const HDEVINFO set =
        SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            continue;
        // Room for the detail record and its path, suitably aligned.
        std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(storage.data());
        detail->cbSize = sizeof *detail;
        AttachedInterface entry;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr) &&
            CableAt(detail->DevicePath, vendorId, &entry))
            list->push_back(entry);
    }
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace

std::vector<AttachedInterface> ListAttached(int32_t vendorId, const std::string &,
                                            const std::string &) {
    std::vector<AttachedInterface> list;
    AddHidCables(vendorId, &list);
    const std::map<int32_t, PortSetup> setups = PortSetups();
    dev_serial_entry ports[MAX_PORTS] = {};
    const int count = dev_scan_serial_ports(ports, MAX_PORTS);
    for (int i = 0; i < count && i < MAX_PORTS; i++) {
        const bool com = ports[i].com >= 1 && ports[i].com <= DEV_SERIAL_LAST_COM;
        AttachedInterface entry;
        entry.path.assign(ports[i].path, strnlen(ports[i].path, sizeof ports[i].path));
        if (!com && entry.path.empty())
            continue;
        entry.name = com ? "COM" + std::to_string(ports[i].com) : entry.path;
        entry.label = SerialPortLabel(ports[i]);
        const auto setup = com ? setups.find(ports[i].com) : setups.end();
        if (setup != setups.end()) {
            UsbIdentityFromInstanceId(setup->second.instanceId, &entry);
            entry.friendlyName = setup->second.friendlyName;
            entry.driver = setup->second.driver;
        }
        list.push_back(entry);
    }
    return list;
}
