// The device's side of the link, independent of the interface: it takes the
// host's bytes, finds the request frames, decides each answer (with the
// faults it was asked to play) and queues the answer bytes with the time
// they fall due. It also collects the image from the data chunks.
//
// One thread uses an instance (the simulator's serving loop); Image() may be
// read once that loop has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "tools/kyvasim/sim_options.h"

class SimDevice {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SimDevice(const SimOptions &options);
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    // Bytes from the host, as they arrived at `now`.
    void Receive(const uint8_t *bytes, size_t count, Clock::time_point now);
    // Takes up to max answer bytes that are due by `now`.
    size_t TakeDue(Clock::time_point now, uint8_t *out, size_t max);
    // When the next queued byte falls due; Clock::time_point::max() when none.
    Clock::time_point NextDue() const;
    // Part of a request has arrived and the rest is awaited.
    bool MidRequest() const { return link_ring_used(&rx_) > 0; }
    // The answer to the connection unlock has been taken out in full.
    bool UnlockDelivered() const { return unlock_delivered_; }
    // Requests seen in this session (a resend counts once).
    int RequestCount() const { return next_index_; }

    const std::vector<uint8_t> &Image() const { return image_; }
    // Writes the image to the --image-out file, if one was given.
    bool SaveImage() const;

  private:
    struct Pending {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        bool unlock;
    };

    void DetectFrames(Clock::time_point now);
    void HandleRequest(const std::vector<uint8_t> &body, Clock::time_point now);
    void Execute(int index, const std::vector<uint8_t> &body);
    void Queue(std::vector<uint8_t> bytes, size_t request_bytes, bool unlock,
               Clock::time_point now);
    Clock::duration WireTime(size_t bytes) const;
    void Chatter(Clock::time_point now);

    const SimOptions &options_;
    uint8_t rx_storage_[4096];
    link_ring rx_;
    link_parser parser_;
    Clock::time_point frame_start_;

    std::vector<uint8_t> last_body_; // the previous request, to know a resend
    int next_index_ = 0;
    int index_ = -1;
    int sessions_ = 0; // connection locks seen
    std::map<int, int> refused_;
    int last_data_index_ = -1;

    std::vector<uint8_t> stale_copy_; // --stale: goes before the next answer
    bool early_acked_ = false;        // this request's early acknowledgement has gone
    bool chattering_ = false;         // silent now, and --chatter
    Clock::time_point next_chatter_;

    std::deque<Pending> pending_;
    bool unlock_delivered_ = false;
    std::vector<uint8_t> image_;
};
