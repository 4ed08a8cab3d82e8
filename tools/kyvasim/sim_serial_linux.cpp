// The simulator's serial line: the master side of a new pseudo-terminal, or
// a tty it is given, in raw mode, read and written without blocking.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "device/serial_linux.h"
#include "tools/kyvasim/sim_server.h"

namespace {

using Clock = SimDevice::Clock;

// How long --once waits for the host to hang up after the unlock answer.
constexpr auto kLinger = std::chrono::seconds(1);
// Caps the waits in Serve and WriteDue, so that a set stop flag is noticed within about this long
// even when no signal interrupts poll.
constexpr int kIdlePollMs = 10;
constexpr int32_t kTtyBaud = 115200;

// Time until the next answer is due, held between 0 and kIdlePollMs: 3.4 ms left gives 4, an
// answer 5 ms overdue gives 0 and one 50 ms away gives 10.
int poll_timeout_ms(const SimDevice &device) {
    const Clock::time_point due = device.NextDue();
    if (due == Clock::time_point::max()) {
        return kIdlePollMs;
    }
    // The cast drops the fraction of a millisecond; adding one keeps poll from returning just
    // before the answer is due and spinning on a zero timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1;
    return left < 0 ? 0 : (left > kIdlePollMs ? kIdlePollMs : static_cast<int>(left));
}

class SerialTransport : public SimTransport {
  public:
    explicit SerialTransport(const SimOptions &options) : options_(options) {}
    ~SerialTransport() override {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool Open(std::string *error) override {
        return options_.tty.empty() ? OpenPseudoTerminal(error) : OpenTty(error);
    }

    std::string Where() const override { return "serial " + path_; }

    // Each pass waits for input or the next due time, reads before it writes, and then checks for
    // the end. After EINTR the read is skipped, due answers still go out and the loop tests stop
    // again.
    int Serve(SimDevice &device, const std::atomic<bool> &stop) override {
        Clock::time_point linger_end = Clock::time_point::max();
        while (!stop.load() && Clock::now() < linger_end) {
            pollfd pfd = {fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, poll_timeout_ms(device));
            if (ready < 0 && errno != EINTR) {
                return SIM_EXIT_FAILED;
            }
            bool host_gone = false;
            if (ready > 0) {
                host_gone = !ReadFromHost(device) || (pfd.revents & (POLLHUP | POLLERR)) != 0;
            }
            if (!WriteDue(device, stop)) {
                return SIM_EXIT_FAILED;
            }
            if (options_.once && device.UnlockDelivered()) {
                if (host_gone) {
                    break;
                }
                // Set only once, so later passes do not push the end back; a host that keeps the
                // line open is waited for about kLinger, not for ever.
                if (linger_end == Clock::time_point::max()) {
                    linger_end = Clock::now() + kLinger;
                }
            }
            if (host_gone) {
                // No host has the line open: poll would return at once.
                usleep(kIdlePollMs * 1000);
            }
        }
        return SIM_EXIT_OK;
    }

  private:
    bool OpenPseudoTerminal(std::string *error) {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 ||
            ptsname_r(fd_, name, sizeof name) != 0 || !MakeRawNonBlocking(name)) {
            *error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
            return false;
        }
        path_ = name;
        return true;
    }

    // The slave starts in cooked mode with echo on; until the host sets its
    // own line settings it must not echo our answers back to us.
    bool MakeRawNonBlocking(const char *slave_path) {
        const int slave = open(slave_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            return false;
        }
        termios tio{};
        const bool raw = tcgetattr(slave, &tio) == 0 && (cfmakeraw(&tio), true) &&
                         tcsetattr(slave, TCSANOW, &tio) == 0;
        // With this slave closed the master reports a hang-up until a host opens the path; Serve
        // takes that as host_gone and sleeps between polls.
        close(slave);
        // ReadFromHost reads until EAGAIN, so a blocking descriptor would hang it once the input
        // ran out.
        return raw && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0;
    }

    bool OpenTty(std::string *error) {
        path_ = options_.tty;
        fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) {
            *error = path_ + ": " + strerror(errno);
            return false;
        }
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~(CSTOPB | CRTSCTS);
        // A baud of 0 turns off pacing, but a tty still needs a speed, so kTtyBaud stands in; B0
        // is taken as a rate the line cannot have.
        const speed_t speed = dev_serial_speed(options_.baud > 0 ? options_.baud : kTtyBaud);
        if (speed == B0) {
            *error = path_ + ": no line speed of " + std::to_string(options_.baud) + " baud";
            return false;
        }
        if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 ||
            tcsetattr(fd_, TCSANOW, &tio) != 0) {
            *error = path_ + ": cannot set the line: " + strerror(errno);
            return false;
        }
        return true;
    }

    // False when the host has closed its side.
    bool ReadFromHost(SimDevice &device) {
        uint8_t buf[512];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                device.Receive(buf, size_t(n), Clock::now());
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // EAGAIN means the input is drained and the line still open. End of file or another
            // error, such as the EIO a pty master gets once its slave is closed, counts as the
            // host having gone.
            return n < 0 && errno == EAGAIN;
        }
    }

    bool WriteDue(SimDevice &device, const std::atomic<bool> &stop) {
        uint8_t buf[512];
        for (size_t n = device.TakeDue(Clock::now(), buf, sizeof buf); n > 0;
             n = device.TakeDue(Clock::now(), buf, sizeof buf)) {
            size_t done = 0;
            // A write may take only part of the chunk; done keeps the place, and testing stop here
            // lets a shutdown get through while the host reads nothing.
            while (done < n && !stop.load()) {
                const ssize_t w = write(fd_, buf + done, n - done);
                if (w > 0) {
                    done += size_t(w);
                } else if (w < 0 && errno == EAGAIN) {
                    pollfd pfd = {fd_, POLLOUT, 0};
                    poll(&pfd, 1, kIdlePollMs);
                } else if (w < 0 && errno == EIO) {
                    break; // nobody on the line: the answer is lost, as on a wire
                } else if (!(w < 0 && errno == EINTR)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Held by reference, so the options must outlive the transport.
    const SimOptions &options_;
    int fd_ = -1;
    std::string path_;
};

} // namespace

std::unique_ptr<SimTransport> SimMakeSerialTransport(const SimOptions &options) {
    return std::make_unique<SerialTransport>(options);
}
