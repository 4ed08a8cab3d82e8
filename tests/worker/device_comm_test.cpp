// The controller without a device: what it refuses while idle, the bounds
// of its notification records, and the step clock across a wrap.

#include <cstring>
#include <gtest/gtest.h>

#include "update_driver.h"
#include "worker/device_comm.h"
#include "worker/step_clock.h"

namespace {

// Covers a controller that was never started: a refusal shows in the return value 0 alone, with no
// thread made and no notice queued.
TEST(DeviceCommIdle, RefusesStartStopAndRequestsWithoutARunningWorker) {
    CDeviceComm comm;
    PlatQueueOwner owner;
    dev_serial_settings settings = SerialSettings("/dev/null");
    EXPECT_TRUE(comm.IsIdle());
    // Each call leaves out one needed argument and supplies the other, so the two refusals are
    // tested separately.
    EXPECT_EQ(comm.Start(nullptr, nullptr, 0, &settings), 0);
    EXPECT_EQ(comm.Start(&owner, nullptr, 0, nullptr), 0);
    EXPECT_EQ(comm.Thread, nullptr);
    EXPECT_EQ(comm.Stop(0), 0);
    uint8_t data[4] = {};
    EXPECT_EQ(comm.PostExit(0), 0);
    EXPECT_EQ(comm.PostStrparseCopy(1, 2), 0);
    EXPECT_EQ(comm.PostStrparseGet(), 0);
    EXPECT_EQ(comm.PostStrparseSet(1, 0, 4, data), 0);
    EXPECT_EQ(comm.PostBinseqLock(1, 0, 3000), 0);
    EXPECT_EQ(comm.PostBinseqParse(4, 4, 1, data, 4), 0);
    EXPECT_EQ(comm.PostJump(0), 0);
    EXPECT_EQ(comm.PostBinsegSign(), 0);
    EXPECT_EQ(comm.PostRequest(REQ_BINSEG_SIGN, REQ_BINSEG_SIGN), 0);
    EXPECT_FALSE(comm.IsReady() || comm.IsRunning() || comm.IsAccepting());
    EXPECT_TRUE(DrainNotices(owner).empty());
}

// The notification builders, called as the worker calls them, with the
// controller set up as a running worker leaves it.
class Notifying : public ::testing::Test {
  protected:
    void SetUp() override { Enable(true); }
    void TearDown() override {
        // Members are destroyed in reverse order, so the owner goes before comm. Clearing the
        // pointer here keeps comm from holding a dead owner.
        Enable(false);
        DrainNotices(owner);
    }
    void Enable(bool on) {
        std::lock_guard<PlatMutex> lock(comm.Mutex);
        comm.OwnerWnd = on ? &owner : nullptr;
        comm.NotifyEnabled = on;
    }
    // Empties the queue, so call it after exactly one post. With nothing queued the check fails
    // and a default Notice comes back, which avoids reading an empty vector.
    Notice Only() {
        std::vector<Notice> notices = DrainNotices(owner);
        EXPECT_EQ(notices.size(), 1u);
        return notices.empty() ? Notice() : notices[0];
    }

    CDeviceComm comm;
    PlatQueueOwner owner;
};

TEST_F(Notifying, DataCopiesReplyBytesOnlyWithinItsRecord) {
    uint8_t bytes[LINK_PAYLOAD_MAX];
    // Byte i holds i + 1, so the first 128 bytes run from 1 to 128 and none could pass for a
    // zeroed record.
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    // 128 bytes is the longest reply stored. One more stores nothing at all, not the first 128.
    // The notice is still posted in every row, with its result and eos.
    struct {
        const uint8_t *data;
        int32_t len;
        int32_t stored;
    } cases[] = {{bytes, 0, 0},   {bytes, 1, 1},   {bytes, 128, 128},
                 {bytes, 129, 0}, {nullptr, 5, 0}, {bytes, -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        ASSERT_EQ(comm.NotifyData(7, nullptr, 3, c.data, c.len), 1);
        Notice n = Only();
        EXPECT_EQ(n.type, NOTIFY_DATA);
        EXPECT_EQ(n.data.result, 7);
        EXPECT_EQ(n.data.eos, 3);
        EXPECT_EQ(n.data.len, c.stored);
        // With a stored length of 0 this compares no bytes; for those rows the check on len does
        // the work.
        EXPECT_EQ(std::memcmp(n.data.data, bytes, static_cast<size_t>(c.stored)), 0);
    }
}

TEST_F(Notifying, StatusIsCopiedWholeOrLeftEmpty) {
    link_status status{};
    link_status_append(&status, "Connection: %s - Success\r\n", "Enabled!");
    status.code = 5;
    status.percent = 40;
    ASSERT_EQ(comm.NotifyError(-3, &status), 1);
    Notice n = Only();
    EXPECT_EQ(n.error.result, -3);
    EXPECT_STREQ(n.error.status.text, status.text);
    EXPECT_EQ(n.error.status.length, status.length);
    EXPECT_EQ(n.error.status.code, 5);
    EXPECT_EQ(n.error.status.percent, 40u);

    // Without a status the record must hold an empty one, with nothing left from the notice before
    // it.
    ASSERT_EQ(comm.NotifyData(0, nullptr, 0, nullptr, 0), 1);
    n = Only();
    EXPECT_STREQ(n.data.status.text, "");
    EXPECT_EQ(n.data.status.length, 0);
    EXPECT_EQ(n.data.status.code, 0);
}

TEST_F(Notifying, SignatureReadsAsATextOfAtMost19Characters) {
    // Exactly 20 characters without a terminator. sig_len still says 20, but the text ends at S
    // because the T gives way to the terminator.
    const uint8_t sig[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                             'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'};
    ASSERT_EQ(comm.NotifySign(0, nullptr, sig, 20), 1);
    Notice n = Only();
    EXPECT_EQ(n.type, NOTIFY_SIGN);
    EXPECT_EQ(n.sign.sig_len, 20);
    EXPECT_STREQ(reinterpret_cast<const char *>(n.sign.signature), "ABCDEFGHIJKLMNOPQRS");

    // Either a zero length or a null pointer gives an empty signature; with the null pointer the
    // passed 20 must not reach sig_len.
    struct {
        const uint8_t *sig;
        uint16_t len;
    } empty[] = {{sig, 0}, {nullptr, 20}};
    for (const auto &c : empty) {
        ASSERT_EQ(comm.NotifySign(0, nullptr, c.sig, c.len), 1);
        n = Only();
        EXPECT_EQ(n.sign.sig_len, 0);
        EXPECT_EQ(n.sign.signature[0], 0);
    }
}

TEST_F(Notifying, ExitAndNextCarryTheirFields) {
    // Five different values, so two fields swapped on the way would fail a check.
    ASSERT_EQ(comm.NotifyExit(3, -6, 9, 2, 1), 1);
    Notice n = Only();
    EXPECT_EQ(n.type, NOTIFY_EXIT);
    EXPECT_EQ(n.exit.Open, 3);
    EXPECT_EQ(n.exit.Response, -6);
    EXPECT_EQ(n.exit.DevFuncError, 9);
    EXPECT_EQ(n.exit.ThreadResult, 2);
    EXPECT_EQ(n.exit.ExitStatus, 1);

    // Read straight from the queue: lparam is a heap record that belongs to the receiver, which
    // has to free it.
    ASSERT_EQ(comm.NotifyNext(42), 1);
    plat_message m{};
    ASSERT_TRUE(owner.Queue.Wait(&m, 0));
    EXPECT_EQ(m.wparam, NOTIFY_NEXT);
    EXPECT_EQ(reinterpret_cast<WndNext *>(m.lparam)->value, 42);
    std::free(reinterpret_cast<void *>(m.lparam));
}

TEST_F(Notifying, NothingIsPostedOrLeftBehindWhenTheOwnerCannotTakeIt) {
    uint8_t sig[20] = {};
    // Each builder returns 1 when it posts, so a sum of 0 means that none of the five did.
    auto post_all = [&] {
        return comm.NotifyExit(0, 0, 0, 0, 0) + comm.NotifyNext(1) +
               comm.NotifyData(0, nullptr, 0, sig, 1) + comm.NotifyError(-2, nullptr) +
               comm.NotifySign(0, nullptr, sig, 20);
    };
    {
        // OwnerWnd stays set here, which shows that the flag alone stops the posting.
        std::lock_guard<PlatMutex> lock(comm.Mutex);
        comm.NotifyEnabled = false;
    }
    EXPECT_EQ(comm.CanNotify(), 0);
    EXPECT_EQ(post_all(), 0);
    // Enabled again so that the second round gets past the flag and is refused by the queue
    // itself.
    Enable(true);
    EXPECT_EQ(comm.CanNotify(), 1);
    owner.Queue.Close(); // refuses: each record must be freed again (LeakSanitizer)
    EXPECT_EQ(post_all(), 0);
    EXPECT_TRUE(DrainNotices(owner).empty());
}

TEST(StepClock, ElapsedIsZeroWhenTheTickWrappedOrStoodStill) {
    struct {
        uint32_t last, now;
        int32_t elapsed;
    } cases[] = {
        {100, 150, 50},
        {150, 150, 0},
        {0xFFFFFFF0u, 5, 0},         // wrapped
        {0, 0xFFFFFFFFu, INT32_MAX}, // never negative
    };
    for (const auto &c : cases) {
        uint32_t last = c.last;
        // The last tick moves to now even when the result is 0. From 0xFFFFFFF0 to 5 is really 21
        // ticks but counts as 0, and the next step is measured from 5. A difference too large for
        // int32_t is capped at INT32_MAX.
        EXPECT_EQ(worker_step_elapsed(&last, c.now), c.elapsed) << c.last << " -> " << c.now;
        EXPECT_EQ(last, c.now);
    }
}

} // namespace
