// Timed serial reads and writes on a pseudo-terminal: what the line gives
// each read, time-outs, a vanished peer and a cancelled wait (the loops
// around the passes, and the calls that move nothing: io_passes_test.cpp).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/device.h"
#include "pty_pair.h"
#include "serial_read_cases.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int32_t UNTOUCHED = -77;

class SerialIo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, pty.slave_path(), 115200, 0), DEV_OPEN_OK);
    }
    void TearDown() override {
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    void from_device(const std::vector<uint8_t> &bytes) {
        ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // The bytes travel through the line discipline; wait until they are
        // readable so that a read sees them at once.
        pollfd fd = {static_cast<int>(port.ReadHandle), POLLIN, 0};
        ASSERT_EQ(poll(&fd, 1, 5000), 1);
    }
    PtyPair pty;
    dev_port port;
};

TEST_F(SerialIo, ReadResultsAndTotals) {
    for (const SerialReadCase &c : SerialReadCases()) {
        SCOPED_TRACE(c.what);
        tcflush(static_cast<int>(port.ReadHandle), TCIFLUSH);
        if (!c.sent.empty())
            from_device(c.sent);
        uint8_t buf[64] = {};
        int32_t total = UNTOUCHED;
        const auto start = steady_clock::now();
        EXPECT_EQ(dev_port_read(&port, nullptr, buf, c.length, &total, c.until_full, 100),
                  c.expected);
        // The 1 ms line time-outs end it long before the 100 ms wait would.
        EXPECT_LT(steady_clock::now() - start, milliseconds(90));
        ASSERT_EQ(total, c.total);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + total),
                  std::vector<uint8_t>(c.sent.begin(), c.sent.begin() + total));
    }
}

TEST_F(SerialIo, AnswerReadEndsWhenTheAnswerIsWhole) {
    // The probe stands in for the detector: whole once `whole_at` bytes are in.
    struct Probe {
        uint32_t whole_at;
        uint32_t last_count;
    };
    const dev_answer_probe missing = [](void *data, const uint8_t *, uint32_t count) -> int32_t {
        Probe *probe = static_cast<Probe *>(data);
        probe->last_count = count;
        return count >= probe->whole_at ? 0 : int32_t(probe->whole_at - count);
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> sent;
        uint32_t whole_at;
        int expected;
        int32_t total;
    };
    const Case cases[] = {
        {"whole: ends at once, without an empty pass", {1, 2, 3, 4, 5}, 5, 1, 5},
        {"not whole: the line's silence ends it", {1, 2, 3, 4, 5}, 8, 0, 5},
        {"idle line: completes empty at the time-out", {}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tcflush(static_cast<int>(port.ReadHandle), TCIFLUSH);
        if (!c.sent.empty())
            from_device(c.sent);
        Probe probe = {c.whole_at, 0};
        uint8_t buf[16] = {};
        int32_t total = UNTOUCHED;
        EXPECT_EQ(
            dev_port_read_answer(&port, nullptr, buf, sizeof buf, &total, 20, missing, &probe),
            c.expected);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(probe.last_count, uint32_t(c.total)) << "asked with every byte so far";
    }
}

TEST_F(SerialIo, ReadLongerThanTheWaitTimesOut) {
    // A 200-byte read may last 201 ms on the line; the 20 ms wait ends first.
    uint8_t buf[200];
    int32_t total = UNTOUCHED;
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, 20), -1);
    EXPECT_EQ(total, 0);
    // The port is clean for the next call.
    from_device({7, 8});
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 2, &total, 1, 100), 1);
    EXPECT_EQ(total, 2);
}

TEST_F(SerialIo, WriteDeliversEveryByte) {
    std::vector<uint8_t> frame(300);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    EXPECT_EQ(dev_port_write(&port, nullptr, frame.data(), uint32_t(frame.size()), 100), 1);
    std::vector<uint8_t> got;
    while (got.size() < frame.size()) {
        uint8_t buf[512];
        const ssize_t n = read(pty.master(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, frame);
}

TEST_F(SerialIo, WriteToAStuckLineTimesOut) {
    // Nobody reads the master side: its buffer fills and the wait runs out.
    const std::vector<uint8_t> lots(1 << 20, 0x55);
    EXPECT_EQ(dev_port_write(&port, nullptr, lots.data(), uint32_t(lots.size()), 20), -1);
}

TEST_F(SerialIo, VanishedPeerFailsReadAndWritePromptly) {
    pty.close_master();
    uint8_t buf[16];
    int32_t total = UNTOUCHED;
    const auto start = steady_clock::now();
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, 1000), -2);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(dev_port_write(&port, nullptr, buf, sizeof buf, 1000), -2);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
}

// A pass that the system fails leaves the system's code in the port, so
// that the user can be told why.
TEST_F(SerialIo, SystemCodeOfAFailedPassStaysWithThePort) {
    EXPECT_EQ(port.IoSystemError, 0);
    // The port's descriptor becomes one that cannot be written: write()
    // fails with EBADF.
    const int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(dup2(readOnly, int(port.WriteHandle)), 0);
    close(readOnly);
    const uint8_t byte = 1;
    EXPECT_EQ(dev_port_write(&port, nullptr, &byte, 1, 100), -2);
    EXPECT_EQ(port.IoSystemError, EBADF);
}

TEST_F(SerialIo, SignalledEventEndsAWaitAndIsResetAfterwards) {
    // A 4000-byte read on an idle line would wait about 4 s.
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done)
            eventfd_write(static_cast<int>(port.hReadEventObject), 1);
    });
    std::vector<uint8_t> buf(4000);
    int32_t total = UNTOUCHED;
    const auto start = steady_clock::now();
    const int result =
        dev_port_read(&port, nullptr, buf.data(), uint32_t(buf.size()), &total, 1, 10000);
    done = true;
    canceller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(total, 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));

    // The next read finds the event reset and waits for the line as usual.
    eventfd_write(static_cast<int>(port.hReadEventObject), 1);
    from_device({1, 2, 3});
    EXPECT_EQ(dev_port_read(&port, nullptr, buf.data(), 3, &total, 1, 100), 1);
    EXPECT_EQ(total, 3);
}

} // namespace
