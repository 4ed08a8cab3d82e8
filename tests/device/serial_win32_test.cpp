// The serial port on Windows, over a null-modem COM pair: the open results,
// the line settings and time-outs the port is left with, the port being ours
// alone, the completion events, and timed reads and writes (the loops around
// the passes: io_passes_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "device/device.h"
#include "device/serial_win32.h"
#include "tests/com_pair/com_pair_win32.h"
#include "tests/device/serial_read_cases.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t UNTOUCHED = -77;

HANDLE win(dev_handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

class SerialWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ComPairFromEnvironment(&pair))
            GTEST_SKIP() << "KYVA_TEST_SERIAL_PAIR names no COM pair";
    }
    void TearDown() override {
        for (dev_port *p : {&port, &other}) {
            dev_port_close(p);
            dev_port_release_events(p);
        }
    }
    // The line settings as the driver reports them to a fresh handle.
    DCB DriverState() const {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        const std::string path = "\\\\.\\" + pair.host;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(GetCommState(h, &dcb));
        CloseHandle(h);
        return dcb;
    }
    ComPairNames pair;
    dev_port port;
    dev_port other;
};

TEST(SerialWin32Path, ComNamesBecomeDevicePaths) {
    const struct {
        const char *name;
        const char *path;
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM10", "\\\\.\\COM10"},
        {"com7", "\\\\.\\COM7"},
        {"COM3:", "\\\\.\\COM3"},
        {"\\\\.\\com12", "\\\\.\\COM12"},
        {"COM256", "\\\\.\\COM256"},
        {"COM0", "COM0"},
        {"COM257", "COM257"},
        {"COM3x", "COM3x"},
        {"COM", "COM"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char buf[32];
        EXPECT_STREQ(dev_serial_device_path(c.name, buf, sizeof buf), c.path) << c.name;
    }
}

TEST_F(SerialWin32, OpenResults) {
    EXPECT_EQ(dev_port_open_serial(nullptr, nullptr, pair.host.c_str(), 115200, 0),
              DEV_OPEN_BAD_PARAMS);
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, nullptr, 115200, 0), DEV_OPEN_BAD_PARAMS);
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, "", 115200, 0), DEV_OPEN_BAD_PARAMS);

    EXPECT_EQ(dev_port_open_serial(&port, nullptr, "COM199", 115200, 0), DEV_OPEN_FAILED);
    EXPECT_FALSE(dev_handle_valid(port.ReadHandle));
    EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);

    ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
    EXPECT_EQ(port.InterfaceType, DEV_IF_SERIAL);
    EXPECT_EQ(port.WriteHandle, port.ReadHandle);
    EXPECT_EQ(std::string(port.DevicePath), "\\\\.\\" + pair.host);
    // An open record refuses, and keeps what it has open.
    const dev_handle open = port.ReadHandle;
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, pair.device.c_str(), 115200, 0),
              DEV_OPEN_IN_USE);
    EXPECT_EQ(port.ReadHandle, open);
    EXPECT_EQ(std::string(port.DevicePath), "\\\\.\\" + pair.host);
}

// The DCB a driver reports may hold whatever the last program left: every
// member but DTR is written, so nothing of it survives.
DCB LeftOverState() {
    DCB dcb;
    memset(&dcb, 0xA5, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.fBinary = FALSE;
    dcb.fNull = dcb.fAbortOnError = dcb.fDsrSensitivity = dcb.fErrorChar = TRUE;
    dcb.fParity = dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    return dcb;
}

DCB ExpectedLine(DWORD dtr, uint32_t rts) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 115200;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = dtr;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    return dcb;
}

TEST(SerialWin32Line, LineSettingsWriteEveryMemberButDtr) {
    for (uint32_t rts : {0u, 1u, 0x80000000u}) {
        SCOPED_TRACE(rts);
        DCB dcb = LeftOverState();
        dev_serial_set_line(&dcb, 115200, rts);
        const DCB expected = ExpectedLine(DTR_CONTROL_HANDSHAKE, rts);
        EXPECT_EQ(memcmp(&dcb, &expected, sizeof dcb), 0);
        EXPECT_FALSE(dcb.fNull);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_FALSE(dcb.fDsrSensitivity);
        EXPECT_EQ(dcb.fDtrControl, unsigned(DTR_CONTROL_HANDSHAKE));
    }
}

// What the open hands to SetCommState, recorded on its way.
DCB g_written;
int g_writes;
BOOL WINAPI RecordState(HANDLE handle, DCB *dcb) {
    g_written = *dcb;
    ++g_writes;
    return SetCommState(handle, dcb);
}

TEST_F(SerialWin32, OpenWritesTheWholeLineState) {
    // The port as another program left it: bytes dropped, reads stopped
    // by line errors, deaf without DSR.
    {
        const std::string path = "\\\\.\\" + pair.host;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB dirty{};
        dirty.DCBlength = sizeof dirty;
        ASSERT_TRUE(GetCommState(h, &dirty));
        dirty.fNull = dirty.fAbortOnError = dirty.fDsrSensitivity = TRUE;
        SetCommState(h, &dirty);
        CloseHandle(h);
    }
    const DWORD dtr = DriverState().fDtrControl;
    g_writes = 0;
    dev_serial_write_state = RecordState;
    const int opened = dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0);
    dev_serial_write_state = SetCommState;
    ASSERT_EQ(opened, DEV_OPEN_OK);
    ASSERT_EQ(g_writes, 1);
    const DCB expected = ExpectedLine(dtr, 0);
    EXPECT_EQ(memcmp(&g_written, &expected, sizeof expected), 0);

    // A refused state is the set-state result, and the port is closed again.
    dev_port_close(&port);
    dev_serial_write_state = [](HANDLE, DCB *) -> BOOL { return FALSE; };
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0),
              DEV_OPEN_SET_STATE);
    dev_serial_write_state = SetCommState;
    EXPECT_FALSE(dev_handle_valid(port.ReadHandle));
    EXPECT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
}

TEST_F(SerialWin32, LineSettingsAndTimeOuts) {
    for (uint32_t rts : {0u, 1u, 0x80000000u}) {
        SCOPED_TRACE(rts);
        const DCB before = DriverState();
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, rts),
                  DEV_OPEN_OK);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(win(port.ReadHandle), &dcb));
        EXPECT_EQ(dcb.BaudRate, 115200u);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        // DTR stays as the driver had it. (RTS is not read back: Wine
        // reports a pseudo-terminal's RTS as off whatever was set; the
        // DCB it was given is checked in OpenWritesTheWholeLineState.)
        EXPECT_EQ(dcb.fDtrControl, before.fDtrControl);

        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(win(port.ReadHandle), &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
        dev_port_close(&port);
    }
}

TEST_F(SerialWin32, PortIsOursAloneUntilClosed) {
    ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
    // Wine shares a serial device whatever the share mode; Windows does not.
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        EXPECT_EQ(dev_port_open_serial(&other, nullptr, pair.host.c_str(), 115200, 0),
                  DEV_OPEN_FAILED);
        EXPECT_FALSE(dev_handle_valid(other.ReadHandle));
    }
    // Close closes the one shared handle: the port is free again.
    const HANDLE closed = win(port.ReadHandle);
    dev_port_close(&port);
    EXPECT_EQ(port.InterfaceType, DEV_IF_CLOSED);
    EXPECT_FALSE(dev_handle_valid(port.ReadHandle));
    EXPECT_FALSE(dev_handle_valid(port.WriteHandle));
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(closed, &flags));
    EXPECT_EQ(dev_port_open_serial(&other, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
}

TEST_F(SerialWin32, EventsOutliveCloseAndBelongToTheirPort) {
    ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
    const dev_handle read_event = port.hReadEventObject;
    const dev_handle write_event = port.hWriteEventObject;
    ASSERT_TRUE(dev_handle_valid(read_event));
    ASSERT_TRUE(dev_handle_valid(write_event));
    EXPECT_NE(read_event, write_event);
    EXPECT_EQ(port.ReadOverlapped.hEvent, read_event);
    EXPECT_EQ(port.WriteOverlapped.hEvent, write_event);
    // Created signalled.
    EXPECT_EQ(WaitForSingleObject(win(read_event), 0), WAIT_OBJECT_0);

    // A second port has events of its own, not the same named objects.
    ASSERT_EQ(dev_port_open_serial(&other, nullptr, pair.device.c_str(), 115200, 0), DEV_OPEN_OK);
    ResetEvent(win(other.hReadEventObject));
    EXPECT_EQ(WaitForSingleObject(win(read_event), 0), WAIT_OBJECT_0);

    dev_port_close(&port);
    ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
    EXPECT_EQ(port.hReadEventObject, read_event);
    EXPECT_EQ(port.hWriteEventObject, write_event);

    // A reset of a closed record lets its events go; the next open makes new ones.
    dev_port_close(&port);
    dev_port_reset(&port);
    EXPECT_FALSE(dev_handle_valid(port.hReadEventObject));
    ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
    EXPECT_TRUE(dev_handle_valid(port.hReadEventObject));
    EXPECT_TRUE(dev_handle_valid(port.hWriteEventObject));
}

class SerialIoWin32 : public SerialWin32 {
  protected:
    void SetUp() override {
        SerialWin32::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, pair.host.c_str(), 115200, 0), DEV_OPEN_OK);
        device = std::make_unique<ComLine>(pair.device);
        ASSERT_TRUE(device->IsOpen());
    }
    // Sends from the device and waits until the host's driver has the bytes.
    void FromDevice(const Bytes &bytes) {
        ASSERT_TRUE(device->Write(bytes));
        for (int i = 0; i < 500; ++i) {
            COMSTAT stat{};
            DWORD errors = 0;
            ASSERT_TRUE(ClearCommError(win(port.ReadHandle), &errors, &stat));
            if (stat.cbInQue >= bytes.size())
                return;
            Sleep(2);
        }
        FAIL() << "the bytes never reached the host";
    }
    std::unique_ptr<ComLine> device;
};

TEST_F(SerialIoWin32, ReadResultsAndTotals) {
    for (const SerialReadCase &c : SerialReadCases()) {
        SCOPED_TRACE(c.what);
        PurgeComm(win(port.ReadHandle), PURGE_RXCLEAR);
        if (!c.sent.empty())
            FromDevice(c.sent);
        uint8_t buf[64] = {};
        int32_t total = UNTOUCHED;
        EXPECT_EQ(dev_port_read(&port, nullptr, buf, c.length, &total, c.until_full, 100),
                  c.expected);
        ASSERT_EQ(total, c.total);
        EXPECT_EQ(Bytes(buf, buf + total), Bytes(c.sent.begin(), c.sent.begin() + total));
    }
}

TEST_F(SerialIoWin32, ReadLongerThanTheWaitIsCancelledAndLeavesThePortClean) {
    // A 512-byte read may last 513 ms on the line; the 20 ms wait ends first.
    uint8_t buf[512];
    int32_t total = UNTOUCHED;
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, 20), -1);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(WaitForSingleObject(win(port.hReadEventObject), 0), DWORD(WAIT_TIMEOUT));
    // Nothing is left pending: the next read takes what comes next.
    FromDevice({7, 8});
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 2, &total, 1, 100), 1);
    EXPECT_EQ(Bytes(buf, buf + total), Bytes({7, 8}));
}

TEST_F(SerialIoWin32, WriteDeliversEveryByte) {
    for (size_t size : {1, 300, 5000}) {
        SCOPED_TRACE(size);
        Bytes frame(size);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 7);
        // A write of n bytes may take n + 1 ms on the line.
        EXPECT_EQ(dev_port_write(&port, nullptr, frame.data(), uint32_t(frame.size()), 1000), 1);
        EXPECT_EQ(WaitForSingleObject(win(port.hWriteEventObject), 0), DWORD(WAIT_TIMEOUT));
        EXPECT_EQ(device->Read(1000), frame);
    }
}

TEST_F(SerialIoWin32, WriteWaitsForASlowReaderWithinItsDeadline) {
    // Nobody takes bytes at the far end until the line is full...
    const Bytes filler(1 << 20, 0x55);
    EXPECT_EQ(dev_port_write(&port, nullptr, filler.data(), uint32_t(filler.size()), 200), -1);
    // ...and the far end begins to take them only 200 ms later: a frame
    // written meanwhile goes out whole once there is room, before its
    // deadline, instead of ending short on a time-out of the driver's.
    Bytes received;
    std::thread reader([&] {
        Sleep(200);
        uint8_t buf[4096];
        for (int n; (n = device->ReadSome(buf, sizeof buf, 500)) > 0;)
            received.insert(received.end(), buf, buf + n);
    });
    const Bytes frame = {0x9B, 0xA8, 0x01, 0x07, 0x01, 0x07, 0x9B, 0xB7};
    EXPECT_EQ(dev_port_write(&port, nullptr, frame.data(), uint32_t(frame.size()), 1000), 1);
    reader.join();
    ASSERT_GE(received.size(), frame.size());
    EXPECT_EQ(Bytes(received.end() - frame.size(), received.end()), frame);
}

} // namespace
