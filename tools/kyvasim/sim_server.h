// The device simulator: a SimDevice served over a serial line (a new
// pseudo-terminal or a given tty) or over a virtual HID device.
//
// Open, Where, Run and the destructor belong to one thread; Stop may be
// called from any thread and from a signal handler. Tests run Run() on a
// thread of their own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tools/kyvasim/sim_device.h"
#include "tools/kyvasim/sim_options.h"

// One interface the simulator serves.
class SimTransport {
  public:
    virtual ~SimTransport() = default;
    virtual bool Open(std::string *error) = 0;
    // What the host needs: "serial PATH" or "hid DIR".
    virtual std::string Where() const = 0;
    // Serves until stop is set or, with --once, the unlock has been answered
    // and the host has had it. Returns an exit status.
    virtual int Serve(SimDevice &device, const std::atomic<bool> &stop) = 0;
};

std::unique_ptr<SimTransport> SimMakeSerialTransport(const SimOptions &options);
std::unique_ptr<SimTransport> SimMakeHidTransport(const SimOptions &options);

class SimServer {
  public:
    explicit SimServer(const SimOptions &options);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    bool Open(std::string *error);
    std::string Where() const;
    int Run();
    void Stop() { stop_.store(true); }
    const SimDevice &Device() const { return device_; }

  private:
    SimOptions options_;
    SimDevice device_;
    std::unique_ptr<SimTransport> transport_;
    std::atomic<bool> stop_{false};
};
