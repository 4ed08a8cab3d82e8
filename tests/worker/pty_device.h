// A device on the far side of a serial line, for worker tests: it reads
// request frames from its end, records them and answers each as the test's
// policy says (acknowledge, refuse, fail, garble, or stay silent). The
// worker opens Path() as its serial port. The line is a pseudo-terminal on
// Linux (pty_device_linux.cpp) and a null-modem COM pair on Windows
// (pty_device_win32.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DeviceRequest {
    uint8_t seq;
    uint8_t cmd;
    std::vector<uint8_t> params; // unescaped, after the command code
};

struct DeviceAnswer {
    bool silent = false; // send nothing
    uint8_t type = 1;    // 1 executed, 0/2 refused, 3+ not an answer
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};

// The signature the device reports by default: 20 bytes.
extern const char kDeviceSignature[21];

// Acknowledges everything with code 0; the signature request gets the
// 20-byte signature as its payload.
DeviceAnswer AcknowledgeAll(const DeviceRequest &request);
// Answers the lock and the signature check as AcknowledgeAll, then nothing
// more: a device that stops answering once the image is on its way.
DeviceAnswer SilentAfterSignature(const DeviceRequest &request);

class PtyDevice {
  public:
    using Policy = std::function<DeviceAnswer(const DeviceRequest &request)>;

    explicit PtyDevice(Policy policy = AcknowledgeAll);
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    // The port the worker opens, for dev_serial_settings.path.
    const std::string &Path() const { return path_; }

    std::vector<DeviceRequest> Requests();
    // Bytes received from the host so far, frames or not.
    size_t BytesReceived();
    // The image: data of every acknowledged data-chunk request, in order.
    std::vector<uint8_t> Image();
    void ClearImage();
    // Waits until at least count requests have come; false after timeout_ms.
    bool WaitRequests(size_t count, int timeout_ms);
    // True when a frame arrived whose check byte was wrong.
    bool SawBadFrame();

  private:
    // The platform's end of the line: open (sets path_), close, read what
    // has come within timeout_ms (0: nothing), write all.
    struct Line;
    void OpenLine();
    void CloseLine();
    int ReadLine(uint8_t *buffer, size_t size, int timeout_ms);
    void WriteLine(const uint8_t *data, size_t size);

    void Serve();
    void Feed(uint8_t byte);
    void OnFrame(const std::vector<uint8_t> &body);
    void Send(const DeviceRequest &request, const DeviceAnswer &answer);

    Policy policy_;
    std::shared_ptr<Line> line_; // shared: Line is complete only in the platform file
    std::string path_;
    std::thread server_;
    bool stop_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceRequest> requests_;
    std::vector<uint8_t> image_;
    size_t bytes_received_ = 0;
    bool bad_frame_ = false;

    // Frame splitting state (server thread only).
    bool escape_ = false;
    bool in_frame_ = false;
    std::vector<uint8_t> body_;
};
