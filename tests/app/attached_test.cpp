// The USB identity that a Windows device instance id carries, as --list
// shows it beside a serial port.
#include <gtest/gtest.h>

#include "app/attached/attached.h"

namespace {

struct InstanceIdRow {
    const char *id;
    bool usb;
    const char *vendor;
    const char *product;
    const char *serial;
};

// clang-format off
const InstanceIdRow kRows[] = {
    // A USB serial adapter with a serial number, in the case Windows gives.
    {"USB\\VID_0403&PID_6001\\A10K0QZP",                    true,  "0403", "6001", "A10K0QZP"},
    // Without a serial number Windows makes up the last part, with '&'.
    {"USB\\VID_067B&PID_2303\\5&2A3E61C8&0&2",              true,  "067b", "2303", ""},
    // One interface of a composite device: the IDs, no serial number.
    {"USB\\VID_2E8A&PID_000A&MI_00\\6&1B2C3D4E&0&0000",     true,  "2e8a", "000a", ""},
    // FTDI's own bus: the IDs; what follows is the driver's, not the device's.
    {"FTDIBUS\\VID_0403+PID_6001+A10K0QZPA\\0000",          true,  "0403", "6001", ""},
    // A PC UART, a Bluetooth port, and ids that only look like USB ones.
    {"ACPI\\PNP0501\\1",                                   false, "",     "",     ""},
    {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1&0&000000000000_0000000A", false, "", "", ""},
    {"USB\\VID_12&PID_6001\\X",                            false, "",     "",     ""},
    {"USB\\VID_0403&PID_60G1\\X",                          false, "",     "",     ""},
    {"USB\\PID_6001&VID_0403",                             true,  "0403", "6001", ""},
    {"USBVID_0403&PID_6001",                               false, "",     "",     ""},
    {"",                                                   false, "",     "",     ""},
};
// clang-format on

TEST(UsbIdentityFromInstanceId, IdsAndSerialNumberWhereTheIdHasThem) {
    for (const InstanceIdRow &row : kRows) {
        AttachedInterface entry;
        EXPECT_EQ(UsbIdentityFromInstanceId(row.id, &entry), row.usb) << row.id;
        EXPECT_EQ(entry.vendorId, row.vendor) << row.id;
        EXPECT_EQ(entry.productId, row.product) << row.id;
        EXPECT_EQ(entry.serial, row.serial) << row.id;
    }
}

} // namespace
