// --list shows what is attached: a USB serial adapter with its USB identity
// and by-id name from a /dev and /sys laid out like the system's, and the
// HID cable only while a device with its IDs is plugged in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/attached/attached.h"
#include "tests/device/vhid_fixture.h"

namespace fs = std::filesystem;

namespace {

class FakeSystem {
  public:
    FakeSystem() {
        char pattern[] = "/tmp/kyva-attached-XXXXXX";
        root_ = mkdtemp(pattern) ? pattern : "";
    }
    ~FakeSystem() {
        if (!root_.empty())
            fs::remove_all(root_);
    }
    std::string Dev() const { return root_ + "/dev"; }
    std::string Sys() const { return root_ + "/sys"; }
    // A USB serial adapter: its node, the USB device above its tty in
    // sysfs, and (when byId is not empty) its stable name.
    void AddUsbSerial(const std::string &tty, const std::string &usbDir, const std::string &byId) {
        fs::create_directories(Dev());
        // The unnamed stream creates an empty regular file and closes it at once; it takes the
        // place of the device node.
        std::ofstream(Dev() + "/" + tty);
        const std::string usb = Sys() + "/devices/pci0000:00/" + usbDir;
        // For ttyUSB0 on 1-1 this ends in 1-1/1-1:1.0/ttyUSB0, so the identity files written below
        // lie two levels above the directory that the class link points to.
        const std::string device = usb + "/" + usbDir + ":1.0/" + tty;
        fs::create_directories(device);
        std::ofstream(usb + "/idVendor") << "0403\n";
        std::ofstream(usb + "/idProduct") << "6001\n";
        std::ofstream(usb + "/product") << "FT232R USB UART\n";
        // The last character of the tty name makes the serial distinct: ttyUSB0 gives A10K0 and
        // ttyUSB1 gives A10K1. The name must not be empty.
        std::ofstream(usb + "/serial") << "A10K" + tty.substr(tty.size() - 1) + "\n";
        fs::create_directories(Sys() + "/class/tty/" + tty);
        fs::create_directory_symlink(device, Sys() + "/class/tty/" + tty + "/device");
        if (!byId.empty()) {
            fs::create_directories(Dev() + "/serial/by-id");
            // The target is relative to the link's own directory: two levels up from serial/by-id
            // is the device root, where the node lies.
            fs::create_symlink("../../" + tty, Dev() + "/serial/by-id/" + byId);
        }
    }

    // A PC UART that sysfs knows, bound to no driver.
    void AddUart(const std::string &tty) {
        fs::create_directories(Dev());
        std::ofstream(Dev() + "/" + tty);
        fs::create_directories(Sys() + "/class/tty/" + tty + "/device");
    }

  private:
    std::string root_;
};

TEST(AttachedList, UsbSerialAdaptersWithTheirIdentityAndStableName) {
    unsetenv("KYVA_HID_DIR");
    FakeSystem system;
    const std::string byId = "usb-FTDI_FT232R_USB_UART_A10K0-if00-port0";
    system.AddUsbSerial("ttyUSB0", "1-1", byId);
    system.AddUsbSerial("ttyUSB1", "1-2", "");
    const std::vector<AttachedInterface> list = ListAttached(0x1209, system.Dev(), system.Sys());
    // An assertion that stops the test, since the checks below index both entries.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, system.Dev() + "/ttyUSB0");
    // The files end in a newline and the expected values do not, so these checks also cover the
    // trimming.
    EXPECT_EQ(list[0].vendorId, "0403");
    EXPECT_EQ(list[0].productId, "6001");
    EXPECT_EQ(list[0].product, "FT232R USB UART");
    EXPECT_EQ(list[0].serial, "A10K0");
    EXPECT_EQ(list[0].byId, system.Dev() + "/serial/by-id/" + byId);
    EXPECT_EQ(list[1].serial, "A10K1");
    EXPECT_EQ(list[1].byId, "");

    const std::string text = AttachedText(list);
    EXPECT_NE(text.find("(USB 0403:6001 FT232R USB UART, serial A10K0)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n              " + system.Dev() + "/serial/by-id/" + byId + "\n"),
              std::string::npos)
        << text;
    const std::string json = AttachedJson(list);
    EXPECT_NE(json.find("\"kind\":\"serial\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"vendor_id\":\"0403\",\"product_id\":\"6001\""), std::string::npos);
    // Only the second adapter lacks a stable name, so this matches the end of its object: null
    // instead of an empty string, followed by a newline.
    EXPECT_NE(json.find("\"by_id\":null}\n"), std::string::npos) << json;
}

// A UART by its COM name, as the window lists it; an adapter by its path.
TEST(AttachedList, UartsByTheirComNameAndAdaptersByTheirPath) {
    unsetenv("KYVA_HID_DIR");
    FakeSystem system;
    system.AddUart("ttyS2");
    system.AddUsbSerial("ttyUSB0", "1-1", "");
    const std::vector<AttachedInterface> list = ListAttached(0x1209, system.Dev(), system.Sys());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "COM3");
    EXPECT_EQ(list[0].label, "Serial RS232 Port: COM3");
    EXPECT_EQ(list[0].path, system.Dev() + "/ttyS2");
    EXPECT_EQ(list[1].name, system.Dev() + "/ttyUSB0");
    EXPECT_EQ(list[1].label, "Serial Port");
}

TEST(AttachedList, NothingAttachedSaysSo) {
    unsetenv("KYVA_HID_DIR");
    FakeSystem system;
    const std::vector<AttachedInterface> list = ListAttached(0x1209, system.Dev(), system.Sys());
    EXPECT_TRUE(list.empty());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(AttachedText(list).rfind("No interface attached", 0), 0u);
    EXPECT_EQ(AttachedJson(list), "");
}

class AttachedCableTest : public VhidTest {};

TEST_F(AttachedCableTest, TheCableOnlyWhilePluggedIn) {
    FakeSystem system;
    // Lists afresh on each call, so every count reflects the devices present at that moment.
    const auto cables = [&] {
        int count = 0;
        for (const AttachedInterface &entry : ListAttached(0x1209, system.Dev(), system.Sys()))
            count += entry.hid && entry.name == "HID" ? 1 : 0;
        return count;
    };
    EXPECT_EQ(cables(), 0);
    add("hidraw0", 0x1209, 0x0004); // another product of the vendor
    add("hidraw1", 0x1234, 0x0003); // another vendor
    // Each device so far matches only one of the two IDs, which must not be enough.
    EXPECT_EQ(cables(), 0);
    add("hidraw2", 0x1209, 0x0003);
    const std::vector<AttachedInterface> list = ListAttached(0x1209, system.Dev(), system.Sys());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].path, path("hidraw2"));
    EXPECT_EQ(list[0].vendorId + ":" + list[0].productId, "1209:0003");
    stop_all();
    EXPECT_EQ(cables(), 0);
}

} // namespace
