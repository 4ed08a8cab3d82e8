// The owner queue on the GLib main loop: notifications posted by another
// thread reach the handler on the loop's thread, in order, and every
// record is freed exactly once whether it was handled or not (the
// sanitizer build reports a leak or a double free).
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "app/gui/idle_notify_owner.h"
#include "worker/device_comm.h"

namespace {

uintptr_t NewRecord(int32_t value) {
    auto *record = static_cast<WndNext *>(malloc(sizeof(WndNext)));
    record->value = value;
    return reinterpret_cast<uintptr_t>(record);
}

void RunLoopUntilIdle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(IdleNotifyOwner, DeliversOnTheLoopThreadInPostingOrder) {
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<int32_t> values;
    bool otherThread = false;
    CIdleNotifyOwner owner([&](uint32_t type, uintptr_t record) {
        otherThread |= std::this_thread::get_id() != loopThread;
        EXPECT_EQ(type, uint32_t(NOTIFY_NEXT));
        values.push_back(reinterpret_cast<WndNext *>(record)->value);
        free(reinterpret_cast<void *>(record));
    });
    std::thread worker([&] {
        for (int32_t i = 0; i < 100; ++i)
            EXPECT_TRUE(owner.PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_NEXT, NewRecord(i)));
    });
    worker.join();
    RunLoopUntilIdle();
    ASSERT_EQ(values.size(), 100u);
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(values[i], i);
    EXPECT_FALSE(otherThread);
}

TEST(IdleNotifyOwner, FreesWhatWasNeverHandledAndRefusesAfterClose) {
    int handled = 0;
    uintptr_t refused = NewRecord(3);
    {
        CIdleNotifyOwner owner([&](uint32_t, uintptr_t record) {
            ++handled;
            free(reinterpret_cast<void *>(record));
        });
        EXPECT_FALSE(owner.PostNotify(WM_DEVCOMM_REQUEST, NOTIFY_NEXT, refused));
        std::thread worker([&] {
            for (int32_t i = 0; i < 10; ++i)
                owner.PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_NEXT, NewRecord(i));
        });
        worker.join();
        owner.Close();
        EXPECT_FALSE(owner.PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_NEXT, refused));
    } // the queued records were freed by Close, not handled
    RunLoopUntilIdle();
    EXPECT_EQ(handled, 0);
    free(reinterpret_cast<void *>(refused)); // refused posts stay the sender's
}

} // namespace
