// HID open, reads and writes against virtual hidraw devices.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "device/device.h"
#include "other_user.h"
#include "vhid_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr uint16_t VID = 0x1209;
constexpr uint16_t PID = 3;

// F_GETFD changes nothing and fails on a closed descriptor, so it serves as a plain test for an
// open one.
bool fd_open(dev_handle fd) {
    return fcntl(static_cast<int>(fd), F_GETFD) != -1;
}

class HidPort : public VhidTest {
  protected:
    // Also runs after tests that closed the port themselves or never got it open, so both calls
    // have to accept such a port. They come before the base class takes its own part down.
    void TearDown() override {
        dev_port_close(&port);
        dev_port_release_events(&port);
        VhidTest::TearDown();
    }
    // The ids are 32 bits wide, as in dev_port_open_hid, so a test can pass a value that does not
    // fit a 16-bit USB id.
    int open_port(uint32_t vendor = VID, uint32_t product = PID) {
        return dev_port_open_hid(&port, nullptr, vendor, product);
    }
    dev_port port;
};

// The nodes are added out of order, so order of creation cannot give the right answer. Plain text
// order would put hidraw10 before hidraw2; expecting hidraw2 means the numbers are compared as
// numbers.
TEST_F(HidPort, FindsTheFirstMatchInNameOrder) {
    add("hidraw10", VID, PID); // a match, but after hidraw2
    add("hidraw1", VID, 4);    // wrong product
    add("hidraw2", VID, PID);
    add("hidraw0", 0x1234, PID); // wrong vendor
    add("other", VID, PID);      // not a hidraw node
    ASSERT_EQ(open_port(), DEV_OPEN_HID_OK);
    EXPECT_EQ(port.InterfaceType, DEV_IF_HID);
    EXPECT_EQ(std::string(port.DevicePath), path("hidraw2"));
    // 64 data bytes plus one for the report id, which is counted even though this device does not
    // number its reports.
    EXPECT_EQ(port.Caps.InputReportByteLength, 65);
    EXPECT_EQ(port.Caps.OutputReportByteLength, 65);
    EXPECT_EQ(port.Caps.UsagePage, 0xFF00);
    EXPECT_EQ(port.Caps.Usage, 1);
    EXPECT_FALSE(port.HidNumberedReports);

    // Copied before the close, so the descriptors can still be checked after it.
    const dev_handle handles[] = {port.DeviceHandle, port.WriteHandle, port.ReadHandle};
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[1], handles[2]);
    EXPECT_NE(handles[0], handles[2]);
    EXPECT_TRUE(dev_handle_valid(port.hReadEventObject));
    dev_port_close(&port);
    for (dev_handle fd : handles)
        EXPECT_FALSE(fd_open(fd));
}

TEST_F(HidPort, OpenResults) {
    add("hidraw0", VID, PID);
    const int spare = dup(STDERR_FILENO); // the next free descriptor number
    close(spare);

    EXPECT_EQ(open_port(VID, 4), DEV_OPEN_HID_NOT_FOUND);
    // 0x11209 has VID in its low 16 bits, so a search that cut the id down to 16 bits would
    // wrongly match.
    EXPECT_EQ(open_port(VID + 0x10000u, PID), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
    EXPECT_EQ(port.DeviceHandle, DEV_NO_HANDLE);
    // dup returns the lowest free number. Had a failed open leaked a descriptor, it would have
    // taken this number first.
    EXPECT_EQ(dup(STDERR_FILENO), spare) << "a descriptor was left open";
    close(spare);

    EXPECT_EQ(dev_port_open_hid(nullptr, nullptr, VID, PID), DEV_OPEN_HID_BAD_PARAMS);
    ASSERT_EQ(open_port(), DEV_OPEN_HID_OK);
    const dev_handle reader = port.ReadHandle;
    // Opening a port that is already open is refused, and the reader it holds stays as it was.
    EXPECT_EQ(open_port(), DEV_OPEN_HID_BAD_PARAMS);
    EXPECT_EQ(port.ReadHandle, reader);
}

TEST_F(HidPort, NoDevicesOrNoDirectory) {
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    setenv("KYVA_HID_DIR", "/nonexistent-kyva", 1);
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
}

// A failed search keeps why: no node is the cable, the cable is in use or
// unusable (with its node), or a node could not be read to tell.
TEST_F(HidPort, FailedSearchKeepsTheReason) {
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.OpenError, ENODEV);
    EXPECT_STREQ(port.DevicePath, "");

    add("hidraw0", 0x1234, PID);
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.OpenError, ENODEV);
    EXPECT_STREQ(port.DevicePath, "");

    // The ids match but the reports are too long, so the reason changes from ENODEV to ENOTSUP and
    // the node is named.
    add("hidraw1", VID, PID, descriptor(1000, 1000, 0));
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.OpenError, ENOTSUP);
    EXPECT_EQ(std::string(port.DevicePath), path("hidraw1"));

    add("hidraw2", VID, PID);
    dev_port holder;
    // The holder gets hidraw2, since the search passes over the unusable hidraw1.
    ASSERT_EQ(dev_port_open_hid(&holder, nullptr, VID, PID), DEV_OPEN_HID_OK);
    EXPECT_EQ(port.OpenError, ENOTSUP) << "a port record of its own";
    EXPECT_EQ(holder.OpenError, 0);
    // Now hidraw1 is unusable and hidraw2 is busy; the reason comes from hidraw1, so EBUSY must
    // not replace ENOTSUP.
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.OpenError, ENOTSUP) << "the first node that is the cable tells";
    dev_port_close(&holder);
    dev_port_release_events(&holder);
    ASSERT_EQ(open_port(), DEV_OPEN_HID_OK);
    EXPECT_EQ(port.OpenError, 0);
}

TEST_F(HidPort, CableInUseIsTold) {
    add("hidraw0", VID, PID);
    dev_port holder;
    ASSERT_EQ(dev_port_open_hid(&holder, nullptr, VID, PID), DEV_OPEN_HID_OK);
    // Both ports belong to this one process, so the refusal has to work between two opens in a
    // process and not just between programs.
    EXPECT_EQ(open_port(), DEV_OPEN_HID_NOT_FOUND);
    EXPECT_EQ(port.OpenError, EBUSY);
    EXPECT_EQ(std::string(port.DevicePath), path("hidraw0"));
    dev_port_close(&holder);
    dev_port_release_events(&holder);
}

// As an ordinary user, a node that cannot be read may be the cable: the
// search says so and names it, rather than that no cable is there.
TEST_F(HidPort, UnreadableNodeIsToldAsPermission) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Root);
    vhid *device = add("hidraw0", VID, PID);
    ASSERT_NE(device, nullptr);
    const std::string dir = path("");
    // Lets the other user enter the directory, so that the refusal comes from the node itself.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(RunAsNobody([&] {
                  dev_port other;
                  return dev_port_open_hid(&other, nullptr, VID, PID) == DEV_OPEN_HID_NOT_FOUND &&
                         other.OpenError == EACCES &&
                         std::string(other.DevicePath) == path("hidraw0");
              }),
              0);
}

TEST_F(HidPort, UnusableReportLengthsAreRefusedAndTheSearchGoesOn) {
    struct Case {
        uint16_t in, out;
        uint8_t id;
        bool usable;
        uint16_t in_len, out_len;
    };
    // The expected lengths include the id byte. 511 in and 66 out give 512 and 67, the longest
    // accepted; one data byte more on either side, 512 in or 67 out, is refused. A refused device
    // leaves both lengths at 0.
    const Case cases[] = {
        {64, 64, 0, true, 65, 65},
        {64, 64, 7, true, 65, 65},
        {511, 66, 0, true, 512, 67},
        {512, 64, 0, false, 0, 0},
        {64, 67, 0, false, 0, 0},
        {1000, 1000, 0, false, 0, 0},
        // No input or no output report: it cannot carry the exchange.
        {0, 64, 0, false, 0, 0},
        {64, 0, 0, false, 0, 0},
        {0, 0, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << "/" << c.out << " id " << int(c.id));
        vhid *device = add("hidraw0", VID, PID, descriptor(c.in, c.out, c.id));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(open_port(), c.usable ? DEV_OPEN_HID_OK : DEV_OPEN_HID_NOT_FOUND);
        EXPECT_EQ(port.Caps.InputReportByteLength, c.in_len);
        EXPECT_EQ(port.Caps.OutputReportByteLength, c.out_len);
        // Set only when the open succeeded and the descriptor carries a report id, as in the row
        // with id 7.
        EXPECT_EQ(port.HidNumberedReports, c.usable && c.id != 0);
        dev_port_close(&port);
        if (!c.usable) { // a usable one behind it is found
            add("hidraw1", VID, PID);
            EXPECT_EQ(open_port(), DEV_OPEN_HID_OK);
            EXPECT_EQ(std::string(port.DevicePath), path("hidraw1"));
            dev_port_close(&port);
        }
        // Clears this row's devices, since the next row adds its own hidraw0.
        stop_all();
    }
}

class HidIo : public HidPort {
  protected:
    void SetUp() override {
        HidPort::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // set-up would go on with no virtual device.
        if (IsSkipped())
            return;
        device = add("hidraw0", VID, PID);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(open_port(), DEV_OPEN_HID_OK);
    }
    vhid *device = nullptr;
};

TEST_F(HidIo, ReadDeliversOneReportAfterAReportIdByte) {
    std::vector<uint8_t> report(64);
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = uint8_t(i + 1);
    ASSERT_GT(vhid_push_input(device, report.data(), report.size()), 0);
    // Two reports are queued before the first read, so a read that merged or dropped reports would
    // show.
    ASSERT_GT(vhid_push_input(device, report.data(), report.size()), 0);
    uint8_t buf[65];
    // The filler is not 0, so the zero id byte checked below must have been written by the read.
    memset(buf, 0xEE, sizeof buf);
    int32_t total = -1;
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 100), 1);
    EXPECT_EQ(total, 65);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 65), report);
    // The second report is still there, whole.
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 100), 1);
    EXPECT_EQ(total, 65);
}

TEST_F(HidIo, ReadWithoutAReportTimesOut) {
    uint8_t buf[65];
    int32_t total = -1;
    const auto start = steady_clock::now();
    // -1 is a timeout, as against -2 for a device that failed; the count is set to 0 and not left
    // at its old value.
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 30), -1);
    EXPECT_EQ(total, 0);
    EXPECT_GE(steady_clock::now() - start, milliseconds(30));
    // A report that comes while a read waits ends the wait.
    std::thread device_side([&] {
        uint8_t out[65];
        // The device answers only once it has the host's report, so the answer cannot come before
        // the write.
        ASSERT_GT(vhid_read_output(device, out, sizeof out, 5000), 0);
        const uint8_t answer[64] = {0x42};
        vhid_push_input(device, answer, sizeof answer);
    });
    const uint8_t report[65] = {0, 1};
    ASSERT_EQ(dev_port_write(&port, nullptr, report, sizeof report, 100), 1);
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 5000), 1);
    device_side.join();
    EXPECT_EQ(total, 65);
    EXPECT_EQ(buf[1], 0x42);
}

TEST_F(HidIo, WriteSendsOneReportWithItsReportIdFirst) {
    uint8_t report[65] = {0, 0x05, 0x00, 0x03, 0x9B, 0xA8, 0x00};
    EXPECT_EQ(dev_port_write(&port, nullptr, report, sizeof report, 100), 1);
    report[1] = 0x06;
    // Both reports are written before the device reads either. The device's buffer has room for
    // more than one, so getting 65 bytes each time shows that they stay apart.
    EXPECT_EQ(dev_port_write(&port, nullptr, report, sizeof report, 100), 1);
    uint8_t got[128];
    ASSERT_EQ(vhid_read_output(device, got, sizeof got, 1000), 65);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0x05);
    EXPECT_EQ(got[4], 0x9B);
    ASSERT_EQ(vhid_read_output(device, got, sizeof got, 1000), 65);
    EXPECT_EQ(got[1], 0x06);
}

TEST_F(HidIo, UnpluggedDeviceFailsPromptly) {
    std::thread unplug([&] { vhid_unplug(device); });
    uint8_t buf[65] = {};
    int32_t total = -1;
    const auto start = steady_clock::now();
    // Whether the read was waiting or starts after the unplug, it fails.
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 5000), -2);
    // After the join the unplug is complete, so the next read and write start on a device that is
    // already gone.
    unplug.join();
    EXPECT_EQ(total, 0);
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 65, &total, 1, 5000), -2);
    EXPECT_EQ(dev_port_write(&port, nullptr, buf, 65, 5000), -2);
    // Half of a single call's 5000 ms timeout, so the test fails if even one of the three calls
    // waits its timeout out.
    EXPECT_LT(steady_clock::now() - start, milliseconds(2500));
}

} // namespace
