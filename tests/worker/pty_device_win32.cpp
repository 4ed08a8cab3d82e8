// The pty device's line on Windows: a null-modem COM pair, the device on
// one port, the worker on the other.

#include "pty_device.h"

#include <cstdio>
#include <cstdlib>

#include "tests/com_pair/com_pair_win32.h"

struct PtyDevice::Line {
    explicit Line(const std::string &name) : port(name) {}
    ComLine port;
};

void PtyDevice::OpenLine() {
    ComPairNames pair;
    if (!ComPairFromEnvironment(&pair)) {
        fprintf(stderr, "KYVA_TEST_SERIAL_PAIR names no COM pair\n");
        std::abort();
    }
    line_ = std::make_shared<Line>(pair.device);
    if (!line_->port.IsOpen())
        std::abort();
    path_ = pair.host;
}

void PtyDevice::CloseLine() {
    line_->port.Close();
}

int PtyDevice::ReadLine(uint8_t *buffer, size_t size, int timeout_ms) {
    const int n = line_->port.ReadSome(buffer, static_cast<uint32_t>(size), timeout_ms);
    return n > 0 ? n : 0;
}

void PtyDevice::WriteLine(const uint8_t *data, size_t size) {
    line_->port.Write(std::vector<uint8_t>(data, data + size));
}
