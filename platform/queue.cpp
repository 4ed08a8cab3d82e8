// PlatQueue: a deque under a mutex, with a condition variable for waiters.

#include <chrono>
#include <condition_variable>
#include <deque>

#include "platform/platform.h"

// Keeps posted messages oldest first in one list, which takers either search by id or pop from the
// front. The list and the closed flag are touched only with the mutex held, and posting and
// closing both announce themselves on the single condition variable. Closing stops posts, not
// takes, so a drain after Close still finds what was queued before it.
struct PlatQueue::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<plat_message> messages;
    bool closed = false;

    bool HasId(uint32_t id) const {
        for (const plat_message &m : messages) {
            if (m.id == id)
                return true;
        }
        return false;
    }

    // Waits until pred holds; timeout_ms < 0 waits without a time-out.
    template <typename Pred>
    bool WaitUntil(std::unique_lock<std::mutex> &lock, int timeout_ms, Pred pred) {
        if (timeout_ms < 0) {
            changed.wait(lock, pred);
            return true;
        }
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
    }
};

PlatQueue::PlatQueue() : impl_(new Impl) {}
PlatQueue::~PlatQueue() = default;

bool PlatQueue::Post(const plat_message &message) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->closed)
            return false;
        impl_->messages.push_back(message);
    }
    // Waiters may be waiting for different ids, so waking just one could pick a thread whose id
    // did not arrive and leave the right one asleep.
    impl_->changed.notify_all();
    return true;
}

bool PlatQueue::Take(uint32_t id, plat_message *out) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto it = impl_->messages.begin(); it != impl_->messages.end(); ++it) {
        if (it->id == id) {
            if (out)
                *out = *it;
            impl_->messages.erase(it);
            return true;
        }
    }
    return false;
}

bool PlatQueue::Wait(plat_message *out, int timeout_ms) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->WaitUntil(lock, timeout_ms,
                     [this] { return !impl_->messages.empty() || impl_->closed; });
    // Emptiness decides, not the closed flag: a closed queue hands out its remaining messages
    // first and gives false only after the last.
    if (impl_->messages.empty())
        return false;
    if (out)
        *out = impl_->messages.front();
    impl_->messages.pop_front();
    return true;
}

bool PlatQueue::WaitQueued(uint32_t id, int timeout_ms) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->WaitUntil(lock, timeout_ms, [this, id] { return impl_->HasId(id) || impl_->closed; });
    // Looked up again because the wait also ends on closing or time-out; a matching message still
    // queued in a closed queue gives true.
    return impl_->HasId(id);
}

void PlatQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->closed = true;
    }
    impl_->changed.notify_all();
}

bool PlatQueue::IsClosed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->closed;
}
