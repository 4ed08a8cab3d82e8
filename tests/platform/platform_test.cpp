// Queues, worker threads and the clock: the rules the controller relies on.

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// Must differ from the WM_DEVCOMM ids used here, so that taking by id has something to pass over.
constexpr uint32_t kOther = 77;

TEST(PlatQueue, TakesOnlyTheGivenIdInPostingOrderWithoutWaiting) {
    PlatQueue q;
    plat_message m{};
    EXPECT_FALSE(q.Take(WM_DEVCOMM_REQUEST, &m)); // empty: returns at once
    ASSERT_TRUE(q.Post({kOther, 9, 9}));
    ASSERT_TRUE(q.Post({WM_DEVCOMM_REQUEST, 1, 10}));
    ASSERT_TRUE(q.Post({WM_DEVCOMM_REQUEST, 2, 20}));
    ASSERT_TRUE(q.Take(WM_DEVCOMM_REQUEST, &m));
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, 10u);
    ASSERT_TRUE(q.Take(WM_DEVCOMM_REQUEST, &m));
    EXPECT_EQ(m.wparam, 2u);
    EXPECT_FALSE(q.Take(WM_DEVCOMM_REQUEST, &m));
    // Wait takes whatever id is next, unlike Take; with a timeout of 0 it succeeds only because
    // the message is already queued.
    ASSERT_TRUE(q.Wait(&m, 0)); // the other id is still there
    EXPECT_EQ(m.id, kOther);
}

TEST(PlatQueue, ClosedQueueRefusesPostsButGivesUpWhatIsQueued) {
    PlatQueue q;
    ASSERT_TRUE(q.Post({WM_DEVCOMM_NOTIFY, 0, 5}));
    q.Close();
    EXPECT_TRUE(q.IsClosed());
    EXPECT_FALSE(q.Post({WM_DEVCOMM_NOTIFY, 0, 6}));
    plat_message m{};
    // No time limit is given, yet this returns at once, because the message posted before the
    // close is still delivered.
    ASSERT_TRUE(q.Wait(&m, -1));
    EXPECT_EQ(m.lparam, 5u);
    EXPECT_FALSE(q.Wait(&m, -1)); // closed and empty: no endless wait
    EXPECT_FALSE(q.WaitQueued(WM_DEVCOMM_NOTIFY, -1));
}

TEST(PlatQueue, WaitTimesOutWhenEmptyAndWakesOnPostFromAnotherThread) {
    PlatQueue q;
    plat_message m{};
    EXPECT_FALSE(q.Wait(&m, 1));
    // The post may land before or after the wait below begins; the wait has to return the message
    // in both cases.
    std::thread poster([&q] { q.Post({WM_DEVCOMM_NOTIFY, 3, 4}); });
    ASSERT_TRUE(q.Wait(&m, -1));
    EXPECT_EQ(m.wparam, 3u);
    poster.join();
}

// A worker that waits for a go signal before creating its queue, then
// collects request messages until one with wparam 0 arrives.
struct Collector {
    // Holds the worker back before CreateQueue, so the test can see a post refused while no queue
    // exists.
    std::atomic<bool> go{false};
    std::atomic<bool> queue_ready{false};
    // Not atomic: the worker alone fills it, and the test reads it only after WaitEnded.
    std::vector<uintptr_t> taken;

    static unsigned Run(void *param) {
        auto *self = static_cast<Collector *>(param);
        while (!self->go.load())
            std::this_thread::yield();
        PlatThread::CreateQueue();
        self->queue_ready.store(true);
        for (;;) {
            plat_message m{};
            // TakeMessage returns at once, so the queue is tried first and the worker sleeps only
            // when it found nothing. After waking it loops back to take the message, since the
            // wait does not hand it over.
            if (!PlatThread::TakeMessage(WM_DEVCOMM_REQUEST, &m)) {
                PlatThread::WaitMessage(WM_DEVCOMM_REQUEST, -1);
                continue;
            }
            // The end mark is checked before the push, so 0 never appears in `taken`.
            if (m.wparam == 0)
                return 0;
            self->taken.push_back(m.wparam);
        }
    }
};

TEST(PlatThread, PostIsRefusedBeforeTheQueueExistsAndAfterTheThreadEnded) {
    Collector c;
    std::shared_ptr<PlatThread> t = PlatThread::Start(&Collector::Run, &c);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->Post(WM_DEVCOMM_REQUEST, 1, 0));
    c.go.store(true);
    while (!c.queue_ready.load())
        std::this_thread::yield();
    // Starts at 2 because 1 was used for the refused post. If that one had been queued after all,
    // `taken` would begin with 1 and differ from the expected 2 to 50.
    for (uintptr_t i = 2; i <= 50; ++i)
        ASSERT_TRUE(t->Post(WM_DEVCOMM_REQUEST, i, 0));
    // Posted last: since messages are taken in posting order, the worker has collected all 49
    // values before it sees the 0 and returns.
    ASSERT_TRUE(t->Post(WM_DEVCOMM_REQUEST, 0, 0));
    ASSERT_TRUE(t->WaitEnded(-1));
    EXPECT_TRUE(t->HasEnded());
    EXPECT_TRUE(t->RefusesPosts());
    EXPECT_FALSE(t->Post(WM_DEVCOMM_REQUEST, 9, 0));
    std::vector<uintptr_t> expected;
    for (uintptr_t i = 2; i <= 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(c.taken, expected);
}

// A worker that closes its own queue with one message still in it, then stays alive until
// `release`, so that a closed queue can be told apart from an ended thread.
struct Closer {
    std::atomic<bool> closed{false};
    std::atomic<bool> release{false};
    bool took_queued = false;

    static unsigned Run(void *param) {
        auto *self = static_cast<Closer *>(param);
        // Waits for the message but leaves it queued; the take after the close depends on that.
        PlatThread::WaitMessage(WM_DEVCOMM_REQUEST, -1);
        PlatThread::CloseQueue();
        self->closed.store(true);
        while (!self->release.load())
            std::this_thread::yield();
        self->took_queued = PlatThread::TakeMessage(WM_DEVCOMM_REQUEST, nullptr);
        return 0;
    }
};

TEST(PlatThread, ClosedQueueRefusesPostsWhileTheThreadStillRuns) {
    Closer c;
    std::shared_ptr<PlatThread> t = PlatThread::Start(&Closer::Run, &c);
    ASSERT_TRUE(t);
    // Posts are refused until the worker has a queue. The loop stops at the first success, so
    // exactly one message is queued.
    while (!t->Post(WM_DEVCOMM_REQUEST, 1, 0))
        std::this_thread::yield();
    // Without this wait the checks below could run before the worker has closed its queue.
    while (!c.closed.load())
        std::this_thread::yield();
    EXPECT_TRUE(t->RefusesPosts());
    EXPECT_FALSE(t->HasEnded());
    EXPECT_FALSE(t->Post(WM_DEVCOMM_REQUEST, 2, 0));
    c.release.store(true);
    ASSERT_TRUE(t->WaitEnded(-1));
    EXPECT_TRUE(c.took_queued); // queued before the close: still there to free
}

// A worker whose starter keeps no handle to it. `done` is its last use of this struct, so the test
// may let the struct go once it reads true.
struct Orphan {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};

    static unsigned Run(void *param) {
        auto *self = static_cast<Orphan *>(param);
        while (!self->go.load())
            std::this_thread::yield();
        // Its own object must still be there: the starter let go of it.
        PlatThread::TakeMessage(WM_DEVCOMM_REQUEST, nullptr);
        PlatThread::CloseQueue();
        self->done.store(true);
        return 0;
    }
};

TEST(PlatThread, RunsOnAfterTheStarterDroppedItsObject) {
    Orphan o;
    // The returned pointer is a temporary that is gone after this statement, and `go` is set only
    // then, so the worker makes its queue calls with no outside owner left.
    ASSERT_TRUE(PlatThread::Start(&Orphan::Run, &o));
    o.go.store(true);
    while (!o.done.load())
        std::this_thread::yield();
    // The main thread has no queue: nothing to take, nothing to wait for.
    EXPECT_FALSE(PlatThread::TakeMessage(WM_DEVCOMM_REQUEST, nullptr));
    EXPECT_FALSE(PlatThread::WaitMessage(WM_DEVCOMM_REQUEST, 0));
    EXPECT_EQ(PlatThread::Start(nullptr, nullptr), nullptr);
}

TEST(PlatClock, SleepLastsAtLeastItsTimeOnTheTick) {
    uint32_t before = plat_tick_ms();
    plat_sleep_ms(20);
    // For example, from 0xFFFFFFF0 to 0x00000004 the subtraction gives 20, although the later tick
    // is the smaller number.
    uint32_t elapsed = plat_tick_ms() - before; // unsigned: right across a wrap
    EXPECT_GE(elapsed, 19u);                    // tick granularity
    EXPECT_LT(elapsed, 10000u);
}

} // namespace
