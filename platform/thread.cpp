// PlatThread: a detached std::thread that holds its own PlatThread object
// until it ends, so the object outlives every user that still holds it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "platform/platform.h"

// Runs a caller's function on a detached thread that others can post messages to. The thread's
// lambda holds a shared reference, so the queue and the end flag outlast whichever side lets go
// first. The static calls reach their own queue through a thread-local pointer that is set before
// proc runs and is null on foreign threads. Posts get through only from the first use of the queue
// inside the thread until it is closed; the end is flagged after that closing.
struct PlatThread::Impl {
    PlatQueue queue;
    std::atomic<bool> queue_created{false};
    std::mutex mutex;
    std::condition_variable ended_changed;
    bool ended = false;
};

namespace {
// The PlatThread the calling thread runs in, or null.
thread_local PlatThread *current_thread = nullptr;
} // namespace

PlatThread::PlatThread() : impl_(new Impl) {}
PlatThread::~PlatThread() = default;

std::shared_ptr<PlatThread> PlatThread::Start(Proc proc, void *param) {
    if (!proc)
        return nullptr;
    std::shared_ptr<PlatThread> thread(new PlatThread);
    try {
        std::thread([thread, proc, param] {
            Impl *impl = thread->impl_.get();
            current_thread = thread.get();
            proc(param);
            current_thread = nullptr;
            // Close first, so that no post lands in a queue nobody reads.
            impl->queue.Close();
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                impl->ended = true;
            }
            impl->ended_changed.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // std::thread throws system_error when the system cannot start a thread. The catch covers
        // only the start: an exception leaving proc on the new thread would terminate the process.
        return nullptr;
    }
    return thread;
}

bool PlatThread::Post(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    // A post made right after Start can be refused because the thread has not reached its first
    // queue call yet; the sender then still owns the record.
    if (!impl_->queue_created.load())
        return false;
    return impl_->queue.Post({id, wparam, lparam});
}

bool PlatThread::RefusesPosts() const {
    // Stays false before the queue is created, although Post refuses then too, so a caller can
    // tell "not yet" from "never again".
    return impl_->queue.IsClosed();
}

bool PlatThread::HasEnded() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ended;
}

bool PlatThread::WaitEnded(int timeout_ms) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (timeout_ms < 0) {
        impl_->ended_changed.wait(lock, [this] { return impl_->ended; });
        return true;
    }
    // Gives the flag's value at the end of the wait, so a timeout of 0 merely polls.
    return impl_->ended_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                         [this] { return impl_->ended; });
}

void PlatThread::CreateQueue() {
    if (current_thread)
        current_thread->impl_->queue_created.store(true);
}

bool PlatThread::TakeMessage(uint32_t id, plat_message *out) {
    CreateQueue();
    return current_thread && current_thread->impl_->queue.Take(id, out);
}

bool PlatThread::WaitMessage(uint32_t id, int timeout_ms) {
    CreateQueue();
    return current_thread && current_thread->impl_->queue.WaitQueued(id, timeout_ms);
}

void PlatThread::CloseQueue() {
    if (current_thread)
        current_thread->impl_->queue.Close();
}
