// The device simulator served on a thread of this test for the life of the
// object; the caller links kyvasim_core. Opening it is expected to work:
// a test that needs the virtual HID device asks the machine first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tools/kyvasim/sim_server.h"

class SimThread {
  public:
    explicit SimThread(const SimOptions &options) : server_(options) {
        std::string error;
        opened_ = server_.Open(&error);
        EXPECT_TRUE(opened_) << error;
        if (opened_) {
            where_ = server_.Where();
            thread_ = std::thread([this] { status_ = server_.Run(); });
        }
    }
    ~SimThread() {
        server_.Stop();
        if (thread_.joinable())
            thread_.join();
    }
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    bool Opened() const { return opened_; }
    // The path after "serial " or "hid ".
    std::string Path() const { return where_.substr(where_.find(' ') + 1); }
    // Waits for the service to end by itself (--once ends after the unlock);
    // its exit status.
    int WaitEnd() {
        if (thread_.joinable())
            thread_.join();
        return status_;
    }
    const SimDevice &Device() const { return server_.Device(); }

  private:
    SimServer server_;
    bool opened_ = false;
    std::string where_;
    std::thread thread_;
    int status_ = -1;
};
