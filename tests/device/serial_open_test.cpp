// Serial open on pseudo-terminals: results, exclusive use, line settings and
// the record's handles and events.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "device/device.h"
#include "device/serial_linux.h"
#include "other_user.h"
#include "pty_pair.h"
#include "tests/support/machine.h"

namespace {

// F_GETFD fails on a number that is not open. It can't tell whose descriptor it is, so a check
// that something was closed must come before anything else is opened and takes the number.
bool fd_open(dev_handle fd) {
    return fcntl(static_cast<int>(fd), F_GETFD) != -1;
}

// Opens the slave side of a pseudo-terminal through the port and looks at the record, the
// descriptor and the line settings that result. Each test starts with a closed record and a free
// terminal, and TearDown closes the port and then releases its events, which outlive a close.
// Tests that need a second holder open their own record and have to close and release it
// themselves. Since an open record refuses another open, tests that open repeatedly close in
// between.
class SerialOpen : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override {
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    int open_port(int32_t baud = 115200, uint32_t rts = 0) {
        return dev_port_open_serial(&port, nullptr, pty.slave_path(), baud, rts);
    }
    PtyPair pty;
    dev_port port;
};

TEST_F(SerialOpen, FailedOpensLeaveTheRecordClosed) {
    struct Case {
        const char *path;
        int32_t baud;
        int expected;
    };
    // Kept in a named string because the table below stores plain pointers into it.
    const std::string pts = pty.slave_path();
    const Case cases[] = {
        {nullptr, 115200, DEV_OPEN_BAD_PARAMS},
        {"", 115200, DEV_OPEN_BAD_PARAMS},
        {"/dev/kyva-no-such-port", 115200, DEV_OPEN_FAILED},
        {"COM98", 115200, DEV_OPEN_FAILED},     // /dev/ttyS97 does not exist
        {"/dev/null", 115200, DEV_OPEN_FAILED}, // not a tty: no exclusive use
        {pts.c_str(), 12345, DEV_OPEN_SET_STATE},
        {pts.c_str(), 0, DEV_OPEN_SET_STATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // The same record goes through all the cases. Had one failure left it open, the next would
        // answer DEV_OPEN_IN_USE instead of its own result.
        EXPECT_EQ(dev_port_open_serial(&port, nullptr, c.path, c.baud, 0), c.expected);
        EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
        EXPECT_EQ(port.ReadHandle, DEV_NO_HANDLE);
        EXPECT_EQ(port.WriteHandle, DEV_NO_HANDLE);
    }
    EXPECT_EQ(dev_port_open_serial(nullptr, nullptr, pty.slave_path(), 115200, 0),
              DEV_OPEN_BAD_PARAMS);
    // The failed opens left the port free.
    EXPECT_EQ(open_port(), DEV_OPEN_OK);
}

// A failed open keeps why and which device, so that the user can be told;
// a successful one clears both.
TEST_F(SerialOpen, FailedOpenKeepsTheSystemErrorAndTheDevice) {
    dev_port holder;
    ASSERT_EQ(dev_port_open_serial(&holder, nullptr, pty.slave_path(), 115200, 0), DEV_OPEN_OK);
    // The bad rate needs a terminal that nobody holds; on the busy one the open would fail with
    // EBUSY before the rate mattered.
    PtyPair other;
    ASSERT_TRUE(other.ok());
    const std::string busy = pty.slave_path();
    const std::string free_pts = other.slave_path();
    const struct {
        const char *path;
        int32_t baud;
        int result;
        int32_t error;
        const char *device;
    } cases[] = {
        {"/dev/ttyUSB97", 115200, DEV_OPEN_FAILED, ENOENT, "/dev/ttyUSB97"},
        {"COM98", 115200, DEV_OPEN_FAILED, ENOENT, "/dev/ttyS97"},
        {busy.c_str(), 115200, DEV_OPEN_FAILED, EBUSY, busy.c_str()},
        {"/dev/null", 115200, DEV_OPEN_FAILED, ENOTTY, "/dev/null"},
        {free_pts.c_str(), 12345, DEV_OPEN_SET_STATE, EINVAL, free_pts.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dev_port_open_serial(&port, nullptr, c.path, c.baud, 0), c.result);
        EXPECT_EQ(port.OpenError, c.error) << strerror(port.OpenError);
        // The device is the path that was tried, not the name given: COM98 is reported as
        // /dev/ttyS97.
        EXPECT_STREQ(port.DevicePath, c.device);
    }
    ASSERT_EQ(dev_port_open_serial(&port, nullptr, free_pts.c_str(), 115200, 0), DEV_OPEN_OK);
    EXPECT_EQ(port.OpenError, 0);
    dev_port_close(&port);
    // Closing alone is not relied on to forget the device; the empty path is expected after the
    // reset.
    dev_port_reset(&port);
    EXPECT_EQ(port.OpenError, 0);
    EXPECT_STREQ(port.DevicePath, "");
    dev_port_close(&holder);
    dev_port_release_events(&holder);
}

// An ordinary user on a root-owned 0600 port: the open says permission.
TEST_F(SerialOpen, PortOfAnotherUserIsRefusedForPermission) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Root);
    ASSERT_EQ(chown(pty.slave_path(), 0, 0), 0);
    ASSERT_EQ(chmod(pty.slave_path(), 0600), 0);
    // Root passes the 0600 mode unhindered, so the open has to run under another user. Only 0
    // means that the check held: a failed user switch gives 100 and a crash -1, and both fail the
    // test.
    EXPECT_EQ(RunAsNobody([&] {
                  dev_port other;
                  return dev_port_open_serial(&other, nullptr, pty.slave_path(), 115200, 0) ==
                             DEV_OPEN_FAILED &&
                         other.OpenError == EACCES;
              }),
              0);
}

TEST_F(SerialOpen, FailuresAreTraced) {
    char *text = nullptr;
    size_t size = 0;
    FILE *trace = open_memstream(&text, &size);
    ASSERT_NE(trace, nullptr);
    dev_port_open_serial(&port, trace, nullptr, 115200, 0);
    dev_port_open_serial(&port, trace, "/dev/kyva-no-such-port", 115200, 0);
    dev_port_open_serial(&port, trace, pty.slave_path(), 12345, 0);
    // The stream's text and size are complete only after the flush that fclose does, and the
    // buffer then belongs to the test, which frees it.
    fclose(trace);
    // One line for each of the three opens, in order. Error code 2 is ENOENT, for the path that
    // does not exist.
    EXPECT_STREQ(text, "serial port internal parameters error!\n"
                       "serial port open failed, error code 2!\n"
                       "serial port set state failed!\n");
    free(text);
}

TEST(SerialDevicePath, ComNamesMapToPcUarts) {
    struct Case {
        const char *name;
        const char *path;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM12", "/dev/ttyS11"},
        {"COM0", "COM0"},
        {"COM1x", "COM1x"},
        {"COM", "COM"},
        {"COM-1", "COM-1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const Case &c : cases) {
        char buf[32];
        // The returned pointer is compared, not buf: names that are no COM port come back with
        // their text unchanged. COM12 becomes /dev/ttyS11, as the UARTs count from 0.
        EXPECT_STREQ(dev_serial_device_path(c.name, buf, sizeof buf), c.path) << c.name;
    }
}

TEST_F(SerialOpen, OpenRecordIsRefusedAndKept) {
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    const dev_handle fd = port.ReadHandle;
    EXPECT_EQ(port.InterfaceType, DEV_IF_SERIAL);
    // One descriptor serves both directions, so a close must not treat the two fields as two
    // descriptors.
    EXPECT_EQ(port.WriteHandle, fd);
    EXPECT_STREQ(port.DevicePath, pty.slave_path());
    EXPECT_EQ(open_port(), DEV_OPEN_IN_USE);
    // Even without a path the answer is in use, not bad parameters: the state of the record is
    // judged before the path.
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, nullptr, 115200, 0), DEV_OPEN_IN_USE);
    EXPECT_EQ(port.ReadHandle, fd);
    EXPECT_TRUE(fd_open(fd));
}

TEST_F(SerialOpen, SecondOpenFailsInThisProcessAndInAnother) {
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    dev_port second;
    EXPECT_EQ(dev_port_open_serial(&second, nullptr, pty.slave_path(), 115200, 0), DEV_OPEN_FAILED);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dev_port other;
        // The result travels as the exit status. _exit ends the child here, so it neither runs the
        // remaining tests nor the parent's clean-up.
        _exit(dev_port_open_serial(&other, nullptr, pty.slave_path(), 115200, 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), DEV_OPEN_FAILED);

    // Free again once closed.
    dev_port_close(&port);
    EXPECT_EQ(dev_port_open_serial(&second, nullptr, pty.slave_path(), 115200, 0), DEV_OPEN_OK);
    dev_port_close(&second);
    dev_port_release_events(&second);
}

TEST_F(SerialOpen, LineIsRaw8N1WithoutFlowControlAtTheGivenRate) {
    const struct {
        int32_t baud;
        speed_t speed;
    } rates[] = {{115200, B115200}, {9600, B9600}, {230400, B230400}, {921600, B921600}};
    for (const auto &rate : rates) {
        SCOPED_TRACE(rate.baud);
        ASSERT_EQ(open_port(rate.baud, 1), DEV_OPEN_OK);
        termios tio{};
        ASSERT_EQ(tcgetattr(static_cast<int>(port.ReadHandle), &tio), 0);
        EXPECT_EQ(cfgetispeed(&tio), rate.speed);
        EXPECT_EQ(cfgetospeed(&tio), rate.speed);
        // All four settings are masked at once, so equality with CS8 also proves no parity, one
        // stop bit and no RTS/CTS flow control, although the open was given 1 as its last
        // argument.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
        EXPECT_TRUE(tio.c_cflag & CREAD);
        // Any of these would alter binary data: ICRNL turns 0x0D into 0x0A, ISTRIP cuts the eighth
        // bit, and IXON takes 0x11 and 0x13 out of the stream.
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
        // ICANON would hold input back until a line end, and ECHO would send the device its own
        // bytes.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(fcntl(static_cast<int>(port.ReadHandle), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
        EXPECT_EQ(fcntl(static_cast<int>(port.ReadHandle), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        // Without this the next rate would meet an open record and get DEV_OPEN_IN_USE.
        dev_port_close(&port);
    }
}

TEST_F(SerialOpen, LowLatencyRequestIsMadeAndHarmlessOnAPty) {
    char *text = nullptr;
    size_t size = 0;
    FILE *trace = open_memstream(&text, &size);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(dev_port_open_serial(&port, trace, pty.slave_path(), 115200, 0), DEV_OPEN_OK);
    fclose(trace);
    // The trace shows that the request was tried, while the result above shows that the open
    // succeeds whatever the terminal made of it.
    EXPECT_NE(std::string(text).find("TIOCSSERIAL"), std::string::npos) << text;
    free(text);
    EXPECT_EQ(dev_serial_request_low_latency(static_cast<int>(port.ReadHandle), nullptr), 0);
    const uint8_t byte = 0x5A;
    EXPECT_EQ(dev_port_write(&port, nullptr, &byte, 1, 100), 1);
}

// What an earlier run left on the line answers nothing of this run's.
TEST_F(SerialOpen, InputWaitingAtTheOpenIsDiscarded) {
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    dev_port_close(&port); // the earlier run
    const uint8_t left[] = {0x9B, 0xA8, 0x07, 0x01, 0x00, 0x00, 0x00, 0x06, 0x9B, 0xB7};
    // Written while the port is closed, so these bytes wait in the terminal for the next open.
    ASSERT_EQ(write(pty.master(), left, sizeof left), ssize_t(sizeof left));
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    uint8_t buf[16];
    int32_t total = -1;
    // Only the total matters. It starts at -1, so 0 shows that the read set it and found none of
    // the ten old bytes.
    dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, 50);
    EXPECT_EQ(total, 0);
    const uint8_t now = 0x5A;
    ASSERT_EQ(write(pty.master(), &now, 1), 1);
    // Asks for a single byte, so the read is full as soon as it arrives; the 1000 ms are only a
    // limit for a slow machine.
    dev_port_read(&port, nullptr, buf, 1, &total, 1, 1000);
    ASSERT_EQ(total, 1) << "what comes after the open is read";
    EXPECT_EQ(buf[0], now);
}

TEST_F(SerialOpen, CloseClosesTheSharedHandleOnce) {
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    const dev_handle fd = port.ReadHandle;
    dev_port_close(&port);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
    EXPECT_EQ(port.ReadHandle, DEV_NO_HANDLE);
    EXPECT_EQ(port.WriteHandle, DEV_NO_HANDLE);
    EXPECT_EQ(port.DeviceHandle, DEV_NO_HANDLE);
    // A second close finds nothing to close.
    const int unrelated = dup(STDERR_FILENO);
    dev_port_close(&port);
    // dup hands out the lowest free number, which can be the one just closed. A second close that
    // still used the old number would then close this descriptor.
    EXPECT_TRUE(fd_open(unrelated));
    close(unrelated);
}

TEST_F(SerialOpen, EventsLastAcrossReopenAndGoWithReset) {
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    const dev_handle read_event = port.hReadEventObject;
    const dev_handle write_event = port.hWriteEventObject;
    ASSERT_TRUE(dev_handle_valid(read_event));
    ASSERT_TRUE(dev_handle_valid(write_event));
    EXPECT_NE(read_event, write_event);
    // The overlapped records carry the same event handles, not events of their own.
    EXPECT_EQ(port.ReadOverlapped.hEvent, read_event);
    EXPECT_EQ(port.WriteOverlapped.hEvent, write_event);

    dev_port_close(&port);
    EXPECT_TRUE(fd_open(read_event));
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    // The reopen reuses the events it finds in the record; making new ones each time would leak
    // the old pair.
    EXPECT_EQ(port.hReadEventObject, read_event);
    EXPECT_EQ(port.hWriteEventObject, write_event);

    dev_port_close(&port);
    dev_port_reset(&port);
    // Checked before the next open, which could be given the same numbers and make released events
    // look open.
    EXPECT_FALSE(fd_open(read_event));
    EXPECT_FALSE(fd_open(write_event));
    EXPECT_EQ(port.hReadEventObject, DEV_NO_HANDLE);
    EXPECT_EQ(port.DevicePath[0], '\0');
    ASSERT_EQ(open_port(), DEV_OPEN_OK);
    // After a reset the record holds no events, so this open has to create them again.
    EXPECT_TRUE(dev_handle_valid(port.hReadEventObject));
    EXPECT_TRUE(dev_handle_valid(port.hWriteEventObject));
}

} // namespace
