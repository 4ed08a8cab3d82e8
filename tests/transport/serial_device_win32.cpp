/*
 * Forwards reads and writes to a ComLine on the pair's device port; path receives the host's port
 * name only if that port opened.
 */
#include "tests/transport/serial_device.h"

#include "tests/com_pair/com_pair_win32.h"

struct SerialDevice::Line {
    explicit Line(const std::string &name) : port(name) {}
    ComLine port;
};

SerialDevice::SerialDevice() {
    ComPairNames pair;
    if (!ComPairFromEnvironment(&pair))
        return;
    line_ = std::make_shared<Line>(pair.device);
    if (line_->port.IsOpen())
        path = pair.host;
}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::CanHangUp() const {
    return false;
}

void SerialDevice::Close() {
    // line_ stays null when no pair was found, and the destructor still comes through here.
    if (line_)
        line_->port.Close();
}

void SerialDevice::Write(const Bytes &bytes) const {
    line_->port.Write(bytes);
}

Bytes SerialDevice::Read(int timeout_ms) const {
    return line_->port.Read(timeout_ms);
}
