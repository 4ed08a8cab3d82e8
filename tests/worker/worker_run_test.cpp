// Whole runs of the worker against a device on a pseudo-terminal: the image
// arrives intact, the notifications come in order, and every way a run can
// end gives its WndExit (the device faults and the abort are
// worker_fault_test.cpp's, on every kind of device).

#include <gtest/gtest.h>
#include <string>

#include "pty_device.h"
#include "run_fixture.h"
#include "trace_tap.h"
#include "worker/device_comm.h"

namespace {

uint16_t U16(const std::vector<uint8_t> &bytes, size_t at) {
    return static_cast<uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

class PtyRun : public RunFixture {
  protected:
    void StartOn(const std::string &path, FILE *trace = nullptr) {
        settings_ = SerialSettings(path);
        ASSERT_EQ(comm.Start(&owner, trace, 0, &settings_), 1);
    }

    dev_serial_settings settings_{};
};

TEST_F(PtyRun, UpdatesDeliverTheImageWithNotificationsInOrderAndSequenceCarriedOver) {
    PtyDevice device;
    // 51000 bytes: more than 256 requests in one run, so the sequence wraps.
    for (size_t size : {0, 1, 200, 201, 3000, 51000}) {
        SCOPED_TRACE(size);
        device.ClearImage();
        StartOn(device.Path());
        std::vector<uint8_t> image = Pattern(size);
        std::vector<Notice> notices = Update(image);
        WaitIdle();
        EXPECT_EQ(device.Image(), image);

        ExpectCompletedUpdate(notices, size, kDeviceSignature);
    }
    std::vector<DeviceRequest> requests = device.Requests();
    for (size_t i = 0; i < requests.size(); ++i)
        ASSERT_EQ(requests[i].seq, static_cast<uint8_t>(i)) << "request " << i;
    EXPECT_GT(requests.size(), 256u);
    EXPECT_FALSE(device.SawBadFrame());
}

TEST_F(PtyRun, PortThatDoesNotExistEndsTheRunWithItsOpenResultOnly) {
    settings_ = SerialSettings("/dev/kyva-no-such-port");
    // The worker may end before Start sees it ready; either way WndExit comes.
    comm.Start(&owner, nullptr, 0, &settings_);
    comm.PostBinseqLock(1, 0, 3000); // refused or discarded, never sent
    comm.PostBinsegSign();
    std::vector<Notice> notices = UntilExit();
    ASSERT_EQ(notices.size(), 1u);
    ExpectExit(notices[0], DEV_OPEN_FAILED, 0, 0, THREAD_OPEN_FAILED, 0);
    WaitIdle();
}

TEST_F(PtyRun, SecondStartIsRefusedAndSilentStopPostsNoNotificationAtAll) {
    PtyDevice device;
    StartOn(device.Path());
    dev_serial_settings other = SerialSettings("/dev/kyva-other");
    EXPECT_EQ(comm.Start(&owner, nullptr, 0, &other), 0); // a worker runs: nothing changes
    {
        std::lock_guard<PlatMutex> lock(comm.Mutex);
        EXPECT_EQ(std::string(comm.SerialSettings.path), device.Path());
    }
    ASSERT_EQ(comm.PostBinseqLock(1, 0, 3000), 1);
    ASSERT_EQ(comm.Stop(-1), 1);
    EXPECT_TRUE(DrainNotices(owner).empty());
    // What the worker had taken still went out, in the one step it ran
    // after the stop (the device may read it a moment after Stop returned).
    ASSERT_TRUE(device.WaitRequests(1, kWaitMs));
    ASSERT_EQ(device.Requests().size(), 1u);
    EXPECT_EQ(device.Requests()[0].cmd, LINK_CMD_LOCK);
}

// A device that never answers keeps both slots busy, so the worker takes no
// request; the queue fills up to its bound and then refuses. A refused
// post frees its record (the sanitizer build would see a leak), and the
// worker frees those still queued when it ends.
TEST_F(PtyRun, FullRequestQueueRefusesPostsAndFreesTheirRecords) {
    PtyDevice device([](const DeviceRequest &) {
        DeviceAnswer silent;
        silent.silent = true;
        return silent;
    });
    StartOn(device.Path());
    ASSERT_EQ(comm.PostBinseqLock(1, 0, 30000), 1);
    ASSERT_EQ(comm.PostBinsegSign(), 1);
    ASSERT_TRUE(device.WaitRequests(1, kWaitMs)); // both slots are busy now
    const uint8_t chunk[200] = {};
    for (int32_t i = 0; i < WORKER_QUEUE_LIMIT; ++i)
        ASSERT_EQ(comm.PostBinseqParse(1000, 200, 0, chunk, sizeof chunk), 1) << i;
    EXPECT_EQ(comm.PostBinseqParse(1000, 200, 0, chunk, sizeof chunk), 0);
    EXPECT_EQ(comm.PostExit(1), 0);
    EXPECT_EQ(comm.PostBinsegSign(), 0);
    EXPECT_EQ(comm.Stop(-1), 1);
    EXPECT_TRUE(DrainNotices(owner).empty());
    EXPECT_EQ(comm.QueuedRequests.load(), 0);
}

TEST_F(PtyRun, LoneRequestWaitsForASecondOneOrForTheDecisionToStop) {
    struct {
        const char *name;
        int (*second)(CDeviceComm &);
        std::vector<uint8_t> sent; // commands the device receives in the end
        int32_t thread_result;
    } cases[] = {
        // Two requests fill both slots; the run then needs a third to go on,
        // here the final unlock.
        {"signature check",
         [](CDeviceComm &c) { return c.PostBinsegSign(); },
         {LINK_CMD_LOCK, LINK_CMD_SIGN, LINK_CMD_LOCK},
         THREAD_COMPLETED},
        {"exit request",
         [](CDeviceComm &c) { return c.PostExit(0); },
         {LINK_CMD_LOCK},
         THREAD_EXIT_REQUEST},
        {"last write",
         [](CDeviceComm &c) { return c.PostStrparseSet(10, 1, 0, nullptr); },
         {LINK_CMD_LOCK, LINK_CMD_WRITE},
         THREAD_COMPLETED},
        {"unlock with exit",
         [](CDeviceComm &c) { return c.PostBinseqLock(0, 1, -1); },
         {LINK_CMD_LOCK, LINK_CMD_LOCK},
         THREAD_COMPLETED},
        {"jump",
         [](CDeviceComm &c) { return c.PostJump(0x100); },
         {LINK_CMD_LOCK, LINK_CMD_START},
         THREAD_COMPLETED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PtyDevice device;
        TraceTap tap;
        StartOn(device.Path(), tap.Stream());
        ASSERT_EQ(comm.PostBinseqLock(1, 0, 3000), 1);
        size_t taken = tap.WaitFor("thread-msg: to_th_binseq_lock(1,0,3000)", 0, 1, kWaitMs);
        ASSERT_NE(taken, std::string::npos);
        // Twenty empty looks at the queue with a slot free: no step, no byte.
        ASSERT_NE(tap.WaitFor("thread-pass: tx-free=1 isMsg=0", taken, 20, kWaitMs),
                  std::string::npos);
        EXPECT_EQ(tap.Text().find("thread-data"), std::string::npos);
        EXPECT_EQ(device.BytesReceived(), 0u);

        ASSERT_EQ(c.second(comm), 1);
        if (c.sent.size() > 2) {
            ASSERT_TRUE(device.WaitRequests(2, kWaitMs));
            ASSERT_EQ(comm.PostBinseqLock(0, 1, -1), 1);
        }
        std::vector<Notice> notices = UntilExit();
        WaitIdle();
        std::vector<uint8_t> sent;
        for (const DeviceRequest &r : device.Requests())
            sent.push_back(r.cmd);
        EXPECT_EQ(sent, c.sent);
        ExpectExit(notices.back(), 0, -1, 0, c.thread_result, 0);
    }
}

TEST_F(PtyRun, RequestTypeOutsideTheTableEndsTheRunAndIsNotFreed) {
    PtyDevice device;
    void *record = std::malloc(16); // the worker must leave it alone
    struct {
        uint32_t type;
        uintptr_t param;
        int32_t thread_result;
    } cases[] = {
        {8, reinterpret_cast<uintptr_t>(record), THREAD_BAD_REQUEST_RECORD},
        {9, 0, THREAD_BAD_REQUEST_NO_RECORD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        StartOn(device.Path());
        ASSERT_EQ(comm.PostRequest(c.type, c.param), 1);
        std::vector<Notice> notices = UntilExit();
        WaitIdle();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].exit.ThreadResult, c.thread_result);
        EXPECT_EQ(notices[0].exit.Open, 0);
        EXPECT_LE(notices[0].exit.Response, -1);
    }
    EXPECT_TRUE(device.Requests().empty());
    std::free(record);
}

TEST_F(PtyRun, RequestBuildersSendOnlyDataWithinTheirRecords) {
    PtyDevice device;
    StartOn(device.Path());
    std::vector<uint8_t> data = Pattern(257);
    ASSERT_EQ(comm.PostBinseqParse(0, 0, 0, data.data(), 0), 1);
    ASSERT_EQ(comm.PostBinseqParse(256, 256, 0, data.data(), 256), 1);
    ASSERT_EQ(comm.PostBinseqParse(257, 257, 0, data.data(), 257), 1);
    ASSERT_EQ(comm.PostBinseqParse(10, 10, 1, nullptr, 10), 1);
    ASSERT_EQ(comm.PostStrparseSet(50, 0, 128, data.data()), 1);
    ASSERT_EQ(comm.PostStrparseSet(60, 1, 129, data.data()), 1); // last: the run ends
    std::vector<Notice> notices = UntilExit();
    WaitIdle();
    ExpectExit(notices.back(), 0, -1, 0, THREAD_COMPLETED, 0);

    struct {
        uint8_t cmd;
        size_t length_at; // offset of the 16-bit length in the parameters
        uint16_t length;
    } expected[] = {{LINK_CMD_DATA, 1, 0}, {LINK_CMD_DATA, 1, 256},  {LINK_CMD_DATA, 1, 0},
                    {LINK_CMD_DATA, 1, 0}, {LINK_CMD_WRITE, 2, 128}, {LINK_CMD_WRITE, 2, 0}};
    std::vector<DeviceRequest> requests = device.Requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const DeviceRequest &r = requests[i];
        EXPECT_EQ(r.cmd, expected[i].cmd);
        EXPECT_EQ(U16(r.params, expected[i].length_at), expected[i].length);
        std::vector<uint8_t> sent(r.params.begin() + expected[i].length_at + 2, r.params.end());
        EXPECT_EQ(sent, std::vector<uint8_t>(data.begin(), data.begin() + expected[i].length));
    }
    EXPECT_EQ(requests[4].params[1], 50); // percent
    EXPECT_EQ(requests[5].params[0], 1);  // last flag
}

} // namespace
