// Plays the dialog's part in worker tests: it keeps two requests
// outstanding (the lock and the signature check, then one chunk per
// answer, then the final unlock with the exit flag) and records every
// notification the worker posts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker/device_comm.h"

// One notification, copied out of its record (which has been freed).
struct Notice {
    uint32_t type = 0;
    WndExit exit{};
    WndData data{};
    WndError error{};
    WndSign sign{};

    int32_t Result() const;
    std::string Text() const; // status text of data, sign or error
};

// Takes the next notification from the owner's queue, waiting up to
// timeout_ms; false when none came.
bool TakeNotice(PlatQueueOwner &owner, Notice *out, int timeout_ms);

// Everything still queued, without waiting.
std::vector<Notice> DrainNotices(PlatQueueOwner &owner);

class UpdateDriver {
  public:
    UpdateDriver(CDeviceComm &comm, std::vector<uint8_t> image) : comm_(comm), image_(image) {}

    // Posts the two start requests: lock on with this idle limit, then the
    // signature check.
    void Begin(int32_t idle_limit = 3000);
    // Posts what the dialog would post for this notification.
    void Handle(const Notice &notice);
    // Handles notifications until WndExit (true) or until none came for
    // timeout_ms (false). Every notice taken is appended to notices.
    bool RunToExit(PlatQueueOwner &owner, std::vector<Notice> *notices, int timeout_ms = 20000);

    static constexpr uint32_t kChunk = 200;

  private:
    CDeviceComm &comm_;
    std::vector<uint8_t> image_;
    uint32_t sent_ = 0;
    bool final_pending_ = true;
};

// Serial settings for a path at 115200 baud, RTS low.
dev_serial_settings SerialSettings(const std::string &path);
