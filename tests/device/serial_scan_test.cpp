// The serial-port scan over a /dev and /sys laid out in a temp folder.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/serial_scan_linux.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds small dev and sys trees in a temp folder and runs dev_scan_serial_ports_in on them, so
// the result does not depend on the machine's own ports. A test adds nodes with device and
// sysfs_port, then compares the lines from scan, which join COM number, label and path relative to
// the root. The nodes are ordinary files, so they can be listed by name but answer no serial
// ioctl.
class SerialScan : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        root = dir.Path();
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys/class/tty");
    }
    void device(const std::string &name) { std::ofstream(root / "dev" / name).put('x'); }
    // A UART that sysfs knows; with `driver` it is bound to that driver.
    void sysfs_port(const std::string &name, const char *driver = nullptr) {
        const fs::path dir = root / "sys/class/tty" / name / "device";
        fs::create_directories(dir);
        // Mirrors sysfs, where a bound device has a driver link whose target is named after the
        // driver.
        if (driver) {
            fs::create_directories(root / "drivers" / driver);
            fs::create_directory_symlink(root / "drivers" / driver, dir / "driver");
        }
    }
    std::vector<std::string> scan(int max = 16) {
        std::vector<dev_serial_entry> entries(max);
        const std::string dev = (root / "dev").string();
        const std::string sys = (root / "sys").string();
        const int n = dev_scan_serial_ports_in(entries.data(), max, dev.c_str(), sys.c_str());
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back(std::to_string(entries[i].com) + " " + entries[i].label + " " +
                            fs::path(entries[i].path).lexically_relative(root).string());
        return lines;
    }
    TempDir dir;
    fs::path root;
};

TEST_F(SerialScan, ListsUartsFirstThenUsbAndAcmDevices) {
    for (const char *name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyS3", "ttyUSB1", "ttyUSB0",
                             "ttyACM0", "ttySx", "tty0", "null"})
        device(name);
    sysfs_port("ttyS0");
    sysfs_port("ttyS2", "some_uart");
    sysfs_port("ttyS10");
    // Registered by the 8250 driver without a UART behind it (the device
    // node here answers no TIOCGSERIAL).
    sysfs_port("ttyS3", "serial8250");

    // ttyS1 is missing because sysfs has no entry for it, and ttySx, tty0 and null because of
    // their names. Order goes by number, not by text or creation. USB and ACM devices need no
    // sysfs entry here and carry com 0.
    const std::vector<std::string> expected = {
        "1 COM1 dev/ttyS0",      "3 COM3 dev/ttyS2",      "11 COM11 dev/ttyS10",
        "0 ttyACM0 dev/ttyACM0", "0 ttyUSB0 dev/ttyUSB0", "0 ttyUSB1 dev/ttyUSB1",
    };
    EXPECT_EQ(scan(), expected);
    // Room for two keeps the first two of the sorted list.
    EXPECT_EQ(scan(2), std::vector<std::string>(expected.begin(), expected.begin() + 2));
}

TEST_F(SerialScan, NothingToListOrNowhereToList) {
    EXPECT_TRUE(scan().empty());
    dev_serial_entry entry;
    EXPECT_EQ(dev_scan_serial_ports_in(&entry, 1, "/nonexistent-kyva", "/sys"), 0);
    // A null array or no room gives 0, even with real folders to scan.
    EXPECT_EQ(dev_scan_serial_ports_in(nullptr, 1, "/dev", "/sys"), 0);
    EXPECT_EQ(dev_scan_serial_ports_in(&entry, 0, "/dev", "/sys"), 0);
}

} // namespace
