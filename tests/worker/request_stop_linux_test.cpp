// RequestStop hands the stop to the worker and returns without waiting for
// it. To show that without timing anything, the worker is held in a write
// to its trace stream (a stream of our own, fopencookie) while the owner
// asks it to stop; released, it ends the run as an abort.

#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

#include "pty_device.h"
#include "run_fixture.h"
#include "worker/device_comm.h"

namespace {

// A trace stream that, once armed, holds the first writer of a transport
// step's line until it is released.
class GatedTrace {
  public:
    GatedTrace() {
        cookie_io_functions_t io = {};
        io.write = &GatedTrace::Write;
        stream_ = fopencookie(this, "w", io);
        if (stream_)
            setvbuf(stream_, nullptr, _IOLBF, 0);
    }
    ~GatedTrace() {
        if (stream_)
            fclose(stream_);
    }
    FILE *Stream() { return stream_; }

    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
    }
    // True once a writer is held; false after timeout_ms.
    bool WaitHeld(int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        changed_.notify_all();
    }

  private:
    static ssize_t Write(void *cookie, const char *data, size_t size) {
        auto *self = static_cast<GatedTrace *>(cookie);
        std::unique_lock<std::mutex> lock(self->mutex_);
        if (self->armed_ && std::string(data, size).find("thread-data") != std::string::npos) {
            self->held_ = true;
            self->changed_.notify_all();
            self->changed_.wait(lock, [self] { return !self->armed_; });
        }
        return static_cast<ssize_t>(size);
    }

    FILE *stream_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
};

class RequestStopRun : public RunFixture {};

TEST_F(RequestStopRun, ReturnsWhileTheWorkerRunsAndTheRunEndsAsAborted) {
    PtyDevice device(SilentAfterSignature);
    GatedTrace trace; // outlives the worker (the fixture waits for it)
    ASSERT_NE(trace.Stream(), nullptr);
    EXPECT_EQ(comm.RequestStop(COMM_EXIT_ABORT), 0) << "no worker runs";

    dev_serial_settings settings = SerialSettings(device.Path());
    ASSERT_EQ(comm.Start(&owner, trace.Stream(), 0, &settings), 1);
    UpdateDriver driver(comm, Pattern(3000));
    driver.Begin();
    Notice n;
    for (int i = 0; i < 2; ++i) { // the lock's and the signature's answers
        ASSERT_TRUE(TakeNotice(owner, &n, kWaitMs));
        driver.Handle(n);
    }
    // Both chunks wait for answers that never come.
    trace.Arm();
    ASSERT_TRUE(trace.WaitHeld(kWaitMs));

    EXPECT_EQ(comm.RequestStop(COMM_EXIT_ABORT), 1);
    EXPECT_TRUE(comm.IsRunning()) << "the worker is held: the call did not wait for it";
    trace.Release();

    std::vector<Notice> after = UntilExit();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.size(), 1u) << "nothing but WndExit after the stop";
    const WndExit &exit = after.back().exit;
    EXPECT_EQ(after.back().type, NOTIFY_EXIT);
    EXPECT_EQ(exit.Open, DEV_OPEN_OK);
    EXPECT_EQ(exit.ThreadResult, THREAD_EXIT_REQUEST);
    EXPECT_EQ(exit.ExitStatus, COMM_EXIT_ABORT);
    WaitIdle();
    // The port was let go: the next run opens it.
    ASSERT_EQ(comm.Start(&owner, nullptr, 0, &settings), 1);
    EXPECT_EQ(comm.Stop(COMM_EXIT_CLOSE), 1);
    const std::vector<Notice> second = UntilExit();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back().exit.Open, DEV_OPEN_OK);
    EXPECT_EQ(second.back().exit.ExitStatus, COMM_EXIT_CLOSE);
}

} // namespace
