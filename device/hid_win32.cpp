// HID open on Windows: the HID interface class through SetupAPI, the device
// picked by HidD_GetAttributes, its report lengths from HidP_GetCaps, and
// separate handles for reading and writing so that a read and a write can
// be outstanding together.
#include <cstdio>
#include <cstdlib>

#include <windows.h>
// After windows.h. The HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include "device/device.h"
#include "device/handle_win32.h"
#include "device/hid_descriptor.h"
#include "device/port_handles.h"

namespace {

HANDLE open_path(const char *path, DWORD access, DWORD flags, FILE *trace, const char *label) {
    SetLastError(0);
    const HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    dev_trace_last_error(label, trace);
    return dev_win_handle(dev_from_win_handle(handle));
}

bool ids_match(HANDLE query, uint32_t vendor_id, uint32_t product_id, FILE *trace) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    SetLastError(0);
    if (!HidD_GetAttributes(query, &attributes)) {
        dev_trace_last_error("HidD_GetAttributes: ", trace);
        return false;
    }
    return attributes.VendorID == vendor_id && attributes.ProductID == product_id;
}

// Caps from the device's preparsed data; all zero when it cannot be had.
void read_caps(HANDLE query, dev_port *port, FILE *trace) {
    port->Caps = {};
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    SetLastError(0);
    if (!HidD_GetPreparsedData(query, &preparsed)) {
        dev_trace_last_error("HidD_GetPreparsedData: ", trace);
        return;
    }
    HIDP_CAPS caps{};
    if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        port->Caps.Usage = caps.Usage;
        port->Caps.UsagePage = caps.UsagePage;
        port->Caps.InputReportByteLength = caps.InputReportByteLength;
        port->Caps.OutputReportByteLength = caps.OutputReportByteLength;
        port->Caps.FeatureReportByteLength = caps.FeatureReportByteLength;
    } else if (trace) {
        fprintf(trace, "HidP_GetCaps failed\n");
    }
    HidD_FreePreparsedData(preparsed);
}

// The first device asked for that could not be opened is the one the
// user hears about.
void refused(dev_port *port, const char *path, int32_t error, DWORD system_error = 0) {
    if (port->OpenError != 0)
        return;
    port->OpenError = error;
    port->OpenSystemError = static_cast<int32_t>(system_error);
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", path);
}
// The cable's serial number is `serial` (compared as ASCII, which USB
// serial numbers are in practice).
bool serial_matches(HANDLE query, const char *serial, FILE *trace) {
    if (!serial || !*serial)
        return true;
    wchar_t wide[128] = {};
    SetLastError(0);
    if (!HidD_GetSerialNumberString(query, wide, sizeof wide - sizeof wide[0])) {
        dev_trace_last_error("HidD_GetSerialNumberString: ", trace);
        return false;
    }
    size_t i = 0;
    for (; serial[i] && wide[i]; ++i) {
        if (wchar_t(static_cast<unsigned char>(serial[i])) != wide[i])
            return false;
    }
    return !serial[i] && !wide[i];
}

// Opens one interface when it is the device asked for and usable; the port
// stays closed and nothing stays open otherwise.
bool try_open(dev_port *port, FILE *trace, const char *path, uint32_t vendor_id,
              uint32_t product_id, const char *serial) {
    // No access: enough for the attribute and capability queries, and
    // granted even while another program has the device open.
    const HANDLE query = open_path(path, 0, 0, trace, "CreateFile(query): ");
    if (!query)
        return false;
    if (!ids_match(query, vendor_id, product_id, trace) || !serial_matches(query, serial, trace)) {
        CloseHandle(query);
        return false;
    }
    read_caps(query, port, trace);
    if (!dev_hid_caps_usable(port->Caps, path, trace)) {
        CloseHandle(query);
        refused(port, path, ENOTSUP);
        return false;
    }
    const HANDLE writer =
        open_path(path, GENERIC_WRITE, FILE_FLAG_OVERLAPPED, trace, "CreateFile(write): ");
    const DWORD writer_error = GetLastError();
    const HANDLE reader =
        open_path(path, GENERIC_READ, FILE_FLAG_OVERLAPPED, trace, "CreateFile(read): ");
    // Without either handle no run could end well; refuse the device.
    if (!writer || !reader) {
        const DWORD error = writer ? GetLastError() : writer_error;
        refused(port, path, dev_open_error_from_win(error), error);
        if (writer)
            CloseHandle(writer);
        if (reader)
            CloseHandle(reader);
        CloseHandle(query);
        return false;
    }
    // Reports the driver queued before this run (the answer an earlier run
    // left) answer nothing we will send.
    if (!HidD_FlushQueue(reader))
        dev_trace_last_error("HidD_FlushQueue: ", trace);
    dev_port_adopt_hid(port, trace, path, dev_from_win_handle(query), dev_from_win_handle(writer),
                       dev_from_win_handle(reader));
    return true;
}

// The path of the interface at this index: 1 found (path filled), 0 the
// index holds nothing usable, -1 the list has ended.
int interface_path(HDEVINFO set, const GUID &guid, DWORD index, FILE *trace,
                   SP_DEVICE_INTERFACE_DETAIL_DATA_A **detail) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data))
        return -1;
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return 0;
    *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(calloc(1, size));
    if (!*detail)
        return 0;
    // The size of the fixed part, as the structure is declared for this build.
    (*detail)->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, *detail, size, nullptr, nullptr)) {
        dev_trace_last_error("SetupDiGetDeviceInterfaceDetail: ", trace);
        return 0;
    }
    return 1;
}

} // namespace

int dev_port_open_hid(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id) {
    return dev_port_open_hid_selected(port, trace, vendor_id, product_id, nullptr, nullptr);
}

int dev_port_open_hid_selected(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id,
                               const char *node, const char *serial) {
    if (!port || port->InterfaceType != DEV_IF_CLOSED)
        return DEV_OPEN_HID_BAD_PARAMS;
    port->DeviceHandle = DEV_NO_HANDLE;
    port->OpenError = 0;
    port->OpenSystemError = 0;
    port->DevicePath[0] = '\0';
    GUID guid;
    HidD_GetHidGuid(&guid);
    SetLastError(0);
    const HDEVINFO set =
        SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        dev_trace_last_error("SetupDiGetClassDevs: ", trace);
        port->OpenError = ENODEV;
        return DEV_OPEN_HID_NOT_FOUND;
    }
    bool opened = false;
    for (DWORD index = 0; !opened; ++index) {
        SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail = nullptr;
        const int found = interface_path(set, guid, index, trace, &detail);
        // Device paths differ in case between the system's calls.
        const bool named =
            !node || !*node || (found > 0 && _stricmp(detail->DevicePath, node) == 0);
        if (found > 0 && named)
            opened = try_open(port, trace, detail->DevicePath, vendor_id, product_id, serial);
        free(detail);
        if (found < 0)
            break;
    }
    SetupDiDestroyDeviceInfoList(set);
    if (opened)
        port->OpenError = port->OpenSystemError = 0;
    else if (port->OpenError == 0)
        port->OpenError = ENODEV; // no cable with these IDs
    if (!opened)
        port->Caps = {};
    return opened ? DEV_OPEN_HID_OK : DEV_OPEN_HID_NOT_FOUND;
}
