/*
 * Serves one device over the transport that options_.hid selects, then saves the image however
 * serving ended; a failed save overrides the status.
 */
#include "tools/kyvasim/sim_server.h"

static_assert(std::atomic<bool>::is_always_lock_free, "Stop() is called from signal handlers");

// Device and transport get the member copy, so options_ must be initialised first.
SimServer::SimServer(const SimOptions &options)
    : options_(options), device_(options_),
      transport_(options_.hid ? SimMakeHidTransport(options_) : SimMakeSerialTransport(options_)) {}

SimServer::~SimServer() = default;

bool SimServer::Open(std::string *error) {
    return transport_->Open(error);
}

std::string SimServer::Where() const {
    return transport_->Where();
}

int SimServer::Run() {
    const int status = transport_->Serve(device_, stop_);
    if (!device_.SaveImage()) {
        return SIM_EXIT_FAILED;
    }
    return status;
}
