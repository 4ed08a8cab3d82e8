// A controller with a queue owner, and the checks that whole runs share.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "update_driver.h"
#include "worker/device_comm.h"

constexpr int kWaitMs = 20000; // only a broken worker ever waits this long

// An image with escape bytes in it.
std::vector<uint8_t> Pattern(size_t size);

void ExpectExit(const Notice &n, int32_t open, int32_t response, int32_t dev_func_error,
                int32_t thread_result, int32_t exit_status);

// The notifications of an update that completed: WndData for the lock,
// WndSign with the device's signature, a WndData per chunk, the last
// WndData with result -1, then WndExit {0, -1, 0, 1, 0}.
void ExpectCompletedUpdate(const std::vector<Notice> &notices, size_t size,
                           const std::string &signature);

class RunFixture : public ::testing::Test {
  protected:
    void TearDown() override { WaitIdle(); }

    // The worker posts WndExit just before its clean-up; a new Start needs
    // the clean-up done.
    void WaitIdle();
    // Notices up to and including WndExit.
    std::vector<Notice> UntilExit();
    // Runs an update as the dialog does; notices up to and including WndExit.
    std::vector<Notice> Update(const std::vector<uint8_t> &image, int32_t idle_limit = 3000);

    PlatQueueOwner owner; // outlives comm, whose worker posts to it
    CDeviceComm comm;
};
