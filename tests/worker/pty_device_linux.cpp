// The pty device's line on Linux: a pseudo-terminal, the device on the
// master side, the worker on the slave path.

#include "pty_device.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct PtyDevice::Line {
    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up
};

void PtyDevice::OpenLine() {
    line_ = std::make_shared<Line>();
    line_->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_->master < 0 || grantpt(line_->master) != 0 || unlockpt(line_->master) != 0)
        std::abort();
    path_ = ptsname(line_->master);
    line_->slave = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_->slave < 0)
        std::abort();
    termios tio{};
    tcgetattr(line_->slave, &tio);
    cfmakeraw(&tio); // no echo before the worker sets the line up itself
    tcsetattr(line_->slave, TCSANOW, &tio);
}

void PtyDevice::CloseLine() {
    close(line_->slave);
    close(line_->master);
}

int PtyDevice::ReadLine(uint8_t *buffer, size_t size, int timeout_ms) {
    pollfd pfd{line_->master, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0)
        return 0;
    const ssize_t n = read(line_->master, buffer, size);
    return n > 0 ? static_cast<int>(n) : 0;
}

void PtyDevice::WriteLine(const uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(line_->master, data + done, size - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        if (n > 0)
            done += static_cast<size_t>(n);
    }
}
