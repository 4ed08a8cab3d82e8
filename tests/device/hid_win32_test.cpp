// The HID open on Windows through SetupAPI and the HID services. Wine
// presents a virtual mouse and keyboard as HID devices (vendor 0x845E),
// which stand in for the cable here; on a system without them the tests
// that need one are skipped.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "device/device.h"

namespace {

constexpr uint32_t WINE_VENDOR = 0x845E;
constexpr uint32_t WINE_MOUSE = 0x0001;

HANDLE win(dev_handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool HandleOpen(dev_handle handle) {
    DWORD flags = 0;
    return dev_handle_valid(handle) && GetHandleInformation(win(handle), &flags);
}

class HidWin32 : public ::testing::Test {
  protected:
    void TearDown() override {
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    dev_port port;
};

TEST_F(HidWin32, NoMatchLeavesTheRecordClosed) {
    const struct {
        const char *what;
        uint32_t vendor, product;
    } cases[] = {
        {"no such vendor", 0x1209, 3},
        {"right vendor, other product", WINE_VENDOR, 0x7777},
        {"IDs compare as 16 bits only when they fit", WINE_VENDOR | 0x10000, WINE_MOUSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dev_port_open_hid(&port, nullptr, c.vendor, c.product), DEV_OPEN_HID_NOT_FOUND);
        EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
        EXPECT_FALSE(dev_handle_valid(port.DeviceHandle));
        EXPECT_FALSE(dev_handle_valid(port.ReadHandle));
        EXPECT_FALSE(dev_handle_valid(port.WriteHandle));
        EXPECT_EQ(port.Caps.InputReportByteLength, 0);
        EXPECT_EQ(port.Caps.OutputReportByteLength, 0);
    }
}

TEST_F(HidWin32, RefusesMissingOrOpenRecord) {
    EXPECT_EQ(dev_port_open_hid(nullptr, nullptr, WINE_VENDOR, WINE_MOUSE),
              DEV_OPEN_HID_BAD_PARAMS);
    port.InterfaceType = DEV_IF_SERIAL;
    EXPECT_EQ(dev_port_open_hid(&port, nullptr, WINE_VENDOR, WINE_MOUSE), DEV_OPEN_HID_BAD_PARAMS);
    EXPECT_FALSE(dev_handle_valid(port.DeviceHandle));
    port.InterfaceType = DEV_IF_CLOSED;
}

TEST_F(HidWin32, MatchOpensThreeHandlesWithTheDevicesReportLengths) {
    if (dev_port_open_hid(&port, nullptr, WINE_VENDOR, WINE_MOUSE) != DEV_OPEN_HID_OK)
        GTEST_SKIP() << "no HID device 845E:0001 (Wine's own mouse) on this system: this Wine "
                        "offers the tests no HID device, so the match is tested on Linux, "
                        "against the virtual HID device";
    EXPECT_EQ(port.InterfaceType, DEV_IF_HID);
    EXPECT_EQ(std::string(port.DevicePath).rfind("\\\\?\\hid#vid_845e&pid_0001", 0), 0u)
        << port.DevicePath;
    const dev_handle handles[] = {port.DeviceHandle, port.ReadHandle, port.WriteHandle};
    for (dev_handle h : handles)
        EXPECT_TRUE(HandleOpen(h));
    EXPECT_NE(port.DeviceHandle, port.ReadHandle);
    EXPECT_NE(port.DeviceHandle, port.WriteHandle);
    EXPECT_NE(port.ReadHandle, port.WriteHandle);
    // A mouse: generic desktop page, mouse usage, input reports, no output.
    EXPECT_EQ(port.Caps.UsagePage, 1);
    EXPECT_EQ(port.Caps.Usage, 2);
    EXPECT_GT(port.Caps.InputReportByteLength, 1);
    EXPECT_EQ(port.Caps.OutputReportByteLength, 0);
    EXPECT_TRUE(dev_handle_valid(port.hReadEventObject));

    // Nobody moves the mouse: one input report's read runs out its wait.
    uint8_t report[512];
    int32_t total = -77;
    EXPECT_EQ(dev_port_read(&port, nullptr, report, port.Caps.InputReportByteLength, &total, 1, 50),
              -1);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(WaitForSingleObject(win(port.hReadEventObject), 0), WAIT_TIMEOUT);

    // An open record refuses a second open and keeps its handles.
    EXPECT_EQ(dev_port_open_hid(&port, nullptr, WINE_VENDOR, WINE_MOUSE), DEV_OPEN_HID_BAD_PARAMS);
    EXPECT_EQ(port.DeviceHandle, handles[0]);

    dev_port_close(&port);
    for (dev_handle h : handles)
        EXPECT_FALSE(HandleOpen(h));
    EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
}

} // namespace
