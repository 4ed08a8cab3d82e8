// Port names as users type them: one reading for every platform.
#include <gtest/gtest.h>

#include "device/device.h"

namespace {

// Windows numbers its ports up to COM256; on Linux COMn is the PC UART
// /dev/ttyS(n-1), up to COM99.
#ifdef _WIN32
const int32_t kCom100 = 100, kCom256 = 256;
#else
const int32_t kCom100 = 0, kCom256 = 0;
#endif

TEST(SerialComNumber, NamesAsUsersTypeThem) {
    const struct {
        const char *name;
        int32_t com;
    } cases[] = {
        {"COM1", 1},
        {"COM3", 3},
        {"com3", 3},
        {"Com12", 12},
        {"COM3:", 3},
        {"\\\\.\\COM3", 3},
        {"\\\\.\\com10:", 10},
        {"COM99", 99},
        {"COM100", kCom100},
        {"COM256", kCom256},
        {"COM257", 0},
        {"COM1000", 0},
        {"COM0", 0},
        {"COM05", 0},
        {"COM3x", 0},
        {"COM3::", 0},
        {"COM 3", 0},
        {"COM", 0},
        {"COM:", 0},
        {"COM-1", 0},
        {"xCOM3", 0},
        {"\\\\?\\COM3", 0},
        {"\\\\.\\", 0},
        {"/dev/ttyS0", 0},
        {"HID", 0},
        {"", 0},
        {"COM99999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dev_serial_com_number(c.name), c.com) << c.name;
    EXPECT_EQ(dev_serial_com_number(nullptr), 0);
}

} // namespace
