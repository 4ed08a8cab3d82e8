// Threads, message queues, the lock and the clock that the worker, the
// controller and the dialog take from the system.
//
// Messages are (id, wparam, lparam) triples; a record passed in lparam
// belongs to the sender until the post succeeds, to the receiver after.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

enum : uint32_t {
    WM_DEVCOMM_NOTIFY = 2324,  // worker -> owner: wparam type 0..4, lparam record
    WM_DEVCOMM_REQUEST = 2325, // owner -> worker: wparam type 0..7, lparam record
};

struct plat_message {
    uint32_t id;
    uintptr_t wparam;
    uintptr_t lparam;
};

// A thread-safe FIFO of messages. Posting never blocks; taking never waits
// unless asked to (plat_queue_wait is for an owner's event loop, not the worker).
class PlatQueue {
  public:
    PlatQueue();
    ~PlatQueue();
    PlatQueue(const PlatQueue &) = delete;
    PlatQueue &operator=(const PlatQueue &) = delete;

    // False once closed.
    bool Post(const plat_message &message);
    // Takes the oldest message whose id equals `id`, without waiting.
    bool Take(uint32_t id, plat_message *out);
    // Takes the oldest message of any id, waiting up to timeout_ms (-1: forever).
    bool Wait(plat_message *out, int timeout_ms);
    // Refuses further posts and wakes waiters; messages already queued can
    // still be taken (their records are the taker's to free).
    void Close();
    bool IsClosed() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Receives notifications for the owner (the dialog's window). The console
// front end serves it with a PlatQueue it drains on the main thread, the
// GTK front end by handing each message to the GTK main loop.
class PlatOwner {
  public:
    virtual ~PlatOwner() = default;
    // True when queued; the owner handles it later on its own thread.
    virtual bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) = 0;
};

// A worker thread with its own message queue. The queue exists only once
// the thread has called PlatThread::TakeMessage (or CreateQueue) for the
// first time; posts before that are refused, as are posts after it ended.
class PlatThread {
  public:
    using Proc = unsigned (*)(void *param);

    // Starts proc(param) at once; null when no thread could be started.
    // The returned object stays valid as long as someone holds it; the
    // running thread holds it too until it ends.
    static std::shared_ptr<PlatThread> Start(Proc proc, void *param);

    // From any thread: queue a message for this thread.
    bool Post(uint32_t id, uintptr_t wparam, uintptr_t lparam);
    // True once proc has returned.
    bool HasEnded() const;
    // Waits until proc has returned; false when timeout_ms (>= 0) ran out.
    bool WaitEnded(int timeout_ms);

    // On the thread itself: creates its queue (idempotent).
    static void CreateQueue();
    // On the thread itself: takes one message with this id, never waits.
    // Creates the queue on first use.
    static bool TakeMessage(uint32_t id, plat_message *out);

    ~PlatThread();

  private:
    PlatThread();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The controller's lock: no time-out, not recursive.
using PlatMutex = std::mutex;

// Milliseconds as a 32-bit count that wraps.
uint32_t plat_tick_ms();
// Gives up the processor for at least ms milliseconds.
void plat_sleep_ms(uint32_t ms);
