// Threads, message queues, the lock and the clock that the worker, the
// controller and the dialog take from the system.
//
// Messages are (id, wparam, lparam) triples; a record passed in lparam
// belongs to the sender until the post succeeds, to the receiver after.
// Everything here is built on the C++ standard library alone, except the
// timer resolution (fine_timer_*.cpp).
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

// A thread-safe FIFO of messages; any thread may call any member. Posting
// never blocks; Take never waits; Wait and WaitQueued are for loops that
// have nothing else to do.
class PlatQueue {
  public:
    PlatQueue();
    ~PlatQueue();
    PlatQueue(const PlatQueue &) = delete;
    PlatQueue &operator=(const PlatQueue &) = delete;

    // False once closed.
    bool Post(const plat_message &message);
    // Takes the oldest message whose id equals `id`, without waiting.
    // out may be null: the message is then dropped.
    bool Take(uint32_t id, plat_message *out);
    // Takes the oldest message of any id, waiting up to timeout_ms
    // (-1: forever). False on time-out, or when closed and empty.
    bool Wait(plat_message *out, int timeout_ms);
    // Waits up to timeout_ms (-1: forever) until a message with this id is
    // queued, without taking it. False on time-out or when closed.
    bool WaitQueued(uint32_t id, int timeout_ms);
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

// An owner whose own loop drains Queue (Wait, then handle the message).
class PlatQueueOwner : public PlatOwner {
  public:
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override {
        return Queue.Post({id, wparam, lparam});
    }
    PlatQueue Queue;
};

// A worker thread with its own message queue. The queue exists only once
// the thread has called TakeMessage, WaitMessage or CreateQueue for the
// first time; posts before that are refused, as are posts once the thread
// has closed its queue or ended. Messages leave in the order they came.
class PlatThread {
  public:
    using Proc = unsigned (*)(void *param);

    // Starts proc(param) at once; null when no thread could be started.
    // The returned object stays valid as long as someone holds it; the
    // running thread holds it too until it ends.
    static std::shared_ptr<PlatThread> Start(Proc proc, void *param);

    // From any thread: queue a message for this thread. False when refused.
    bool Post(uint32_t id, uintptr_t wparam, uintptr_t lparam);
    // True once posts are refused for good (queue closed or thread ended).
    bool RefusesPosts() const;
    // True once proc has returned.
    bool HasEnded() const;
    // Waits until proc has returned; false when timeout_ms (>= 0) ran out.
    // -1 waits without a time-out. Never call it from the thread itself.
    bool WaitEnded(int timeout_ms);

    // The calls below act on the calling thread's own queue and do nothing
    // (or give false) on a thread that PlatThread::Start did not create.

    // Creates the queue (idempotent).
    static void CreateQueue();
    // Takes one message with this id, never waits. Creates the queue.
    static bool TakeMessage(uint32_t id, plat_message *out);
    // Waits up to timeout_ms until a message with this id is queued, and
    // wakes at once when one is posted. Creates the queue; takes nothing.
    static bool WaitMessage(uint32_t id, int timeout_ms);
    // Refuses all further posts; what is queued can still be taken, so the
    // thread can free the records that are left before it ends.
    static void CloseQueue();

    ~PlatThread();

  private:
    PlatThread();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The controller's lock: no time-out, not recursive.
using PlatMutex = std::mutex;

// While it lives, the system's timers run at 1 ms resolution (Windows:
// timeBeginPeriod(1), undone by timeEndPeriod(1) when it goes, on every way
// out of its scope); elsewhere they are fine already and it does nothing.
class PlatFineTimer {
  public:
    PlatFineTimer();
    ~PlatFineTimer();
    PlatFineTimer(const PlatFineTimer &) = delete;
    PlatFineTimer &operator=(const PlatFineTimer &) = delete;

  private:
    bool granted_;
};

// Milliseconds as a 32-bit count that wraps (about every 49.7 days).
uint32_t plat_tick_ms();
// Gives up the processor for at least ms milliseconds.
void plat_sleep_ms(uint32_t ms);
