/*
 * Opens a pseudo-terminal master and publishes its slave's name in path for the host; path stays
 * empty if any setup step fails. Write and Read use the master until Close gives it up.
 */
#include "tests/transport/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

struct SerialDevice::Line {
    int master = -1;
};

namespace {

bool wait_readable(int fd, int timeout_ms) {
    pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN);
}

} // namespace

SerialDevice::SerialDevice() : line_(std::make_shared<Line>()) {
    line_->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (line_->master >= 0 && grantpt(line_->master) == 0 && unlockpt(line_->master) == 0 &&
        ptsname_r(line_->master, name, sizeof name) == 0) {
        path = name;
    }
}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::CanHangUp() const {
    return true;
}

void SerialDevice::Close() {
    if (line_->master >= 0)
        close(line_->master);
    // The reset lets the destructor call Close again after an explicit one without closing a
    // descriptor number that has since been reused.
    line_->master = -1;
}

void SerialDevice::Write(const Bytes &bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(line_->master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

Bytes SerialDevice::Read(int timeout_ms) const {
    Bytes out;
    int wait = timeout_ms;
    uint8_t buf[1024];
    while (wait_readable(line_->master, wait)) {
        const ssize_t n = read(line_->master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
        // timeout_ms covers only the wait for the first bytes; from then on, 20 ms of silence ends
        // the read.
        wait = 20;
    }
    return out;
}
