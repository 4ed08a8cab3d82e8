// The device's end of the serial line that the transport tests' host opens
// with dev_port_open_serial: the master side of a pseudo-terminal on Linux
// (serial_device_linux.cpp), the far port of a null-modem COM pair on
// Windows (serial_device_win32.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class SerialDevice {
  public:
    SerialDevice();
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // The port for the host to open; empty when there is no line.
    std::string path;

    // True when Close() takes the line away from the host (a pseudo-
    // terminal hangs up; a COM pair's far end only goes quiet).
    bool CanHangUp() const;
    void Close();
    void Write(const Bytes &bytes) const;
    // What the host has written, waiting up to timeout_ms for the first byte
    // and taking what follows until the line is quiet.
    Bytes Read(int timeout_ms = 500) const;

  private:
    struct Line;
    std::shared_ptr<Line> line_; // shared: Line is complete only in the platform file
};
