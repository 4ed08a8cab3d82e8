// The virtual hidraw node as a host program sees it through its file.
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vhid_fixture.h"

namespace {

// The node is opened by path as a host program would, while the test plays the hardware through
// `device`. That pointer is borrowed from the list in VhidTest, so it dangles once stop_all or
// TearDown has run.
class VhidFile : public VhidTest {
  protected:
    void SetUp() override {
        VhidTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check a device
        // would still be started on a machine without FUSE.
        if (IsSkipped())
            return;
        device = add("hidraw0", 0xABCD, 0x8003);
        ASSERT_NE(device, nullptr);
    }
    int open_node(int flags) { return open(path("hidraw0").c_str(), flags | O_CLOEXEC); }
    vhid *device = nullptr;
};

// Closes the node on every way out of a test, also when an ASSERT returns early; a failed open
// (-1) is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

TEST_F(VhidFile, AnswersTheHidrawIoctls) {
    Fd node{open_node(O_RDONLY)};
    ASSERT_GE(node.fd, 0);
    hidraw_devinfo info{};
    ASSERT_EQ(ioctl(node.fd, HIDIOCGRAWINFO, &info), 0);
    // The kernel's struct holds these ids as signed 16-bit numbers: 0xABCD comes back as -21555
    // and matches only after the cast.
    EXPECT_EQ(uint16_t(info.vendor), 0xABCD);
    EXPECT_EQ(uint16_t(info.product), 0x8003);
    int size = 0;
    ASSERT_EQ(ioctl(node.fd, HIDIOCGRDESCSIZE, &size), 0);
    const std::vector<uint8_t> expected = standard();
    ASSERT_EQ(size_t(size), expected.size());
    hidraw_report_descriptor descriptor{};
    // The caller says in `size` how many descriptor bytes it wants, so this must be set before the
    // ioctl.
    descriptor.size = uint32_t(size);
    ASSERT_EQ(ioctl(node.fd, HIDIOCGRDESC, &descriptor), 0);
    EXPECT_EQ(std::vector<uint8_t>(descriptor.value, descriptor.value + size), expected);
    EXPECT_EQ(ioctl(node.fd, HIDIOCGFEATURE(4), descriptor.value), -1);
}

TEST_F(VhidFile, KeepsReportBoundariesBothWays) {
    Fd node{open_node(O_RDWR | O_NONBLOCK)};
    ASSERT_GE(node.fd, 0);
    uint8_t buf[128];
    EXPECT_EQ(read(node.fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);

    const uint8_t a[3] = {1, 2, 3}, b[5] = {4, 5, 6, 7, 8};
    EXPECT_EQ(vhid_push_input(device, a, sizeof a), 1);
    EXPECT_EQ(vhid_push_input(device, b, sizeof b), 1);
    EXPECT_EQ(read(node.fd, buf, sizeof buf), 3);
    // Of the report 4 5 6 7 8 this takes 4 and 5 and the rest is discarded, so the read after it
    // finds an empty queue, not 6 7 8.
    EXPECT_EQ(read(node.fd, buf, 2), 2); // a short read truncates the report
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(read(node.fd, buf, sizeof buf), -1);

    EXPECT_EQ(write(node.fd, a, sizeof a), 3);
    EXPECT_EQ(write(node.fd, b, sizeof b), 5);
    // The two writes must arrive as 3 and 5 bytes, not as 8 in one piece.
    EXPECT_EQ(vhid_read_output(device, buf, sizeof buf, 1000), 3);
    EXPECT_EQ(vhid_read_output(device, buf, sizeof buf, 1000), 5);
    EXPECT_EQ(buf[4], 8);
    // With nothing queued and no time to wait the result is 0; -1 is what an unplugged device
    // gives.
    EXPECT_EQ(vhid_read_output(device, buf, sizeof buf, 0), 0);
}

TEST_F(VhidFile, EachReaderGetsItsOwnCopyAndNobodyGetsOldReports) {
    const uint8_t early[1] = {9};
    EXPECT_EQ(vhid_push_input(device, early, 1), 0); // nobody listens: dropped
    Fd first{open_node(O_RDONLY | O_NONBLOCK)};
    Fd second{open_node(O_RDONLY | O_NONBLOCK)};
    Fd writer{open_node(O_WRONLY)};
    const uint8_t report[2] = {7, 7};
    // The result counts the nodes that got the report: three are open, but the write-only one is
    // no reader.
    EXPECT_EQ(vhid_push_input(device, report, 2), 2);
    uint8_t buf[8];
    EXPECT_EQ(read(first.fd, buf, sizeof buf), 2);
    EXPECT_EQ(read(second.fd, buf, sizeof buf), 2);
    EXPECT_EQ(read(first.fd, buf, sizeof buf), -1);
}

TEST_F(VhidFile, PollAndBlockingReadWakeWhenAReportComes) {
    // Both nodes are opened before the push, because a report reaches only the nodes open at that
    // moment.
    Fd polled{open_node(O_RDONLY | O_NONBLOCK)};
    Fd blocking{open_node(O_RDONLY)};
    pollfd idle = {polled.fd, POLLIN, 0};
    EXPECT_EQ(poll(&idle, 1, 0), 0);

    std::thread device_side([&] {
        const uint8_t report[4] = {1, 2, 3, 4};
        // Both are waiting or about to; each gets the report either way.
        vhid_push_input(device, report, sizeof report);
    });
    uint8_t buf[16];
    EXPECT_EQ(read(blocking.fd, buf, sizeof buf), 4);
    pollfd ready = {polled.fd, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 5000), 1);
    EXPECT_TRUE(ready.revents & POLLIN);
    device_side.join();
    EXPECT_EQ(read(polled.fd, buf, sizeof buf), 4);
}

TEST_F(VhidFile, UnplugWhileOpenCutsTheUserOffAndRemovesTheFile) {
    Fd node{open_node(O_RDWR)};
    ASSERT_GE(node.fd, 0);
    std::thread waiting_read([&] {
        uint8_t buf[8];
        EXPECT_EQ(read(node.fd, buf, sizeof buf), -1);
    });
    // The wait of 10 seconds is there to be cut short: the unplug must end it with -1, whether it
    // comes before or during the call.
    std::thread waiting_device([&] {
        uint8_t buf[8];
        EXPECT_EQ(vhid_read_output(device, buf, sizeof buf, 10000), -1);
    });
    vhid_unplug(device);
    waiting_read.join();
    waiting_device.join();
    pollfd gone = {node.fd, POLLIN, 0};
    EXPECT_EQ(poll(&gone, 1, 1000), 1);
    EXPECT_TRUE(gone.revents & (POLLERR | POLLHUP));
    const uint8_t report[1] = {1};
    EXPECT_EQ(write(node.fd, report, 1), -1);
    // Unplugging does not free the device, so it can still be called here and answers -1; the
    // fixture stops it later.
    EXPECT_EQ(vhid_push_input(device, report, 1), -1);
    struct stat st;
    EXPECT_NE(stat(path("hidraw0").c_str(), &st), 0);
}

TEST(Vhid, RefusesBadConfigurations) {
    const uint8_t descriptor[1] = {0xC0};
    // Each configuration has a single fault, so a null result can be laid to that one: a missing
    // folder, a slash in the name, a descriptor one byte over the limit.
    const vhid_config no_dir = {"/nonexistent-kyva", "hidraw0", 1, 2, descriptor, 1};
    const TempDir dir;
    const vhid_config slash = {dir.Path().c_str(), "a/b", 1, 2, descriptor, 1};
    const vhid_config too_long = {dir.Path().c_str(),     "hidraw0", 1, 2, descriptor,
                                  VHID_MAX_DESCRIPTOR + 1};
    EXPECT_EQ(vhid_start(nullptr), nullptr);
    EXPECT_EQ(vhid_start(&no_dir), nullptr);
    EXPECT_EQ(vhid_start(&slash), nullptr);
    EXPECT_EQ(vhid_start(&too_long), nullptr);
    uint8_t small[8];
    EXPECT_EQ(vhid_standard_descriptor(small, sizeof small), 0u);
    EXPECT_EQ(vhid_make_descriptor(small, sizeof small, 0, 1, 0), 0u);
    vhid_stop(nullptr);
}

} // namespace
