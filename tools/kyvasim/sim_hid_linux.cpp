// The simulator's USB side: a virtual hidraw node with 64-byte reports and
// no report IDs, and the device's half of the report handshake.
//
// Host report: report ID, sequence S, acknowledge A, payload length, payload.
// Device report: echo E, one spare byte, payload length, payload.
// A host report with A != S asks for an answer; the device answers it with
// E = S and the answer bytes that are due, no sooner than one report
// interval after its previous report, and at once without payload when the
// report brought only part of a request. A = S means the host has taken in the
// report that echoed S, so nothing is owed until it sends again.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/kyvasim/sim_server.h"
#include "tools/vhid/vhid.h"

namespace {

using Clock = SimDevice::Clock;

constexpr int kReportBytes = VHID_STANDARD_REPORT; // without the report ID
constexpr int kHostHead = 4;                       // ID, S, A, length
constexpr int kDeviceHead = 3;                     // E, spare, length
constexpr size_t kDevicePayload = kReportBytes - kDeviceHead;
constexpr int kMaxWaitMs = 10;
// How long --once waits for the host to take the unlock answer in.
constexpr auto kLinger = std::chrono::seconds(1);

class HidTransport : public SimTransport {
  public:
    explicit HidTransport(const SimOptions &options) : options_(options) {}
    ~HidTransport() override {
        vhid_stop(device_);
        if (made_dir_) {
            rmdir(dir_.c_str());
        }
    }

    bool Open(std::string *error) override {
        if (options_.hid_dir.empty()) {
            const char *tmp = getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kyvasim-XXXXXX";
            if (!mkdtemp(&pattern[0])) {
                *error =
                    "cannot create a directory for the HID device: " + std::string(strerror(errno));
                return false;
            }
            dir_ = pattern;
            made_dir_ = true;
        } else {
            dir_ = options_.hid_dir;
            if (mkdir(dir_.c_str(), 0700) == 0) {
                made_dir_ = true;
            } else if (errno != EEXIST) {
                *error = dir_ + ": " + strerror(errno);
                return false;
            }
        }
        uint8_t descriptor[VHID_MAX_DESCRIPTOR];
        const size_t length = vhid_standard_descriptor(descriptor, sizeof descriptor);
        const vhid_config config = {dir_.c_str(),       options_.hid_name.c_str(),
                                    options_.vendor_id, options_.product_id,
                                    descriptor,         length};
        device_ = vhid_start(&config);
        if (!device_) {
            *error = "cannot serve a virtual HID device in " + dir_ + " (is FUSE available?)";
            return false;
        }
        vhid_set_serial(device_, options_.hid_serial.c_str());
        return true;
    }

    std::string Where() const override { return "hid " + dir_; }

    int Serve(SimDevice &device, const std::atomic<bool> &stop) override {
        const auto interval = std::chrono::milliseconds(options_.interval_ms);
        Clock::time_point next_report = Clock::now();
        Clock::time_point linger_end = Clock::time_point::max();
        int owed = -1;      // sequence byte of the host report to answer
        int last_echo = -1; // sequence byte of our last report with payload
        while (!stop.load() && Clock::now() < linger_end) {
            uint8_t report[kHostHead + kReportBytes];
            const int n =
                vhid_read_output(device_, report, sizeof report, WaitMs(device, owed, next_report));
            if (n < 0) {
                break; // unplugged
            }
            if (n >= kHostHead) {
                const uint8_t seq = report[1];
                const uint8_t ack = report[2];
                int length = report[3] & 63;
                length = length < n - kHostHead ? length : n - kHostHead;
                device.Receive(report + kHostHead, size_t(length), Clock::now());
                if (options_.stall_writes_from >= 0 &&
                    device.RequestCount() >= options_.stall_writes_from) {
                    vhid_refuse_writes(device_);
                }
                owed = options_.echo_only || ack != seq ? seq : -1;
                if (options_.once && device.UnlockDelivered() && ack == seq && seq == last_echo) {
                    break; // the host has taken the unlock answer in
                }
            }
            const Clock::time_point now = Clock::now();
            if (owed >= 0 && now >= next_report) {
                uint8_t answer[kReportBytes] = {};
                answer[0] = static_cast<uint8_t>(owed);
                size_t bytes = 0;
                if (!options_.echo_only) {
                    bytes = device.TakeDue(now, answer + kDeviceHead, kDevicePayload);
                }
                // A piece of a longer request is echoed at once, so that the
                // host sends the next piece; a whole request waits for its answer.
                if (options_.echo_only || bytes > 0 || device.MidRequest()) {
                    answer[2] = static_cast<uint8_t>(bytes);
                    vhid_push_input(device_, answer, sizeof answer);
                    last_echo = owed;
                    owed = -1;
                    next_report = now + interval;
                }
            }
            if (options_.once && device.UnlockDelivered() &&
                linger_end == Clock::time_point::max()) {
                linger_end = Clock::now() + kLinger;
            }
        }
        return SIM_EXIT_OK;
    }

  private:
    // Waits for the next host report no longer than until something may be
    // sent to a host that is owed an answer.
    int WaitMs(const SimDevice &device, int owed, Clock::time_point next_report) const {
        // An echo without payload (echo-only, or a piece of a longer
        // request) is due at the next report slot; an answer when its bytes are.
        Clock::time_point wake = next_report;
        if (!options_.echo_only && !device.MidRequest()) {
            wake = std::max(wake, device.NextDue());
        }
        if (owed < 0 || wake == Clock::time_point::max()) {
            return kMaxWaitMs;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        return left < 0 ? 0 : (left > kMaxWaitMs ? kMaxWaitMs : int(left));
    }

    const SimOptions &options_;
    std::string dir_;
    bool made_dir_ = false;
    vhid *device_ = nullptr;
};

} // namespace

std::unique_ptr<SimTransport> SimMakeHidTransport(const SimOptions &options) {
    return std::make_unique<HidTransport>(options);
}
