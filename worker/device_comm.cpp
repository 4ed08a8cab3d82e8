// CDeviceComm: construction, the worker's start and stop, the state
// queries and the post of a request to the worker's queue.

#include "worker/device_comm.h"

namespace {
// Start and Stop wait for the worker for up to 10 s. Stop polls every
// 10 ms; Start looks every 1 ms, because the update's first request waits
// for it (see Start).
constexpr uint32_t kWaitMs = 10000;
constexpr int kWaitPolls = 1000;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kReadyPollMs = 1;
} // namespace

CDeviceComm::CDeviceComm() {
    std::lock_guard<PlatMutex> lock(Mutex);
    dev_port_reset(&Port);
    link_channel_init(&Channel, nullptr, nullptr, ChannelBuffers[0], ChannelBuffers[1],
                      ChannelBuffers[2], LINK_RING_SIZE);
    dev_transport_init(&Transport, &Channel);
}

CDeviceComm::~CDeviceComm() {
    Stop(COMM_EXIT_SILENT);
    // A worker that outlasted Stop's wait still uses this object; its own
    // read and write time-outs bound how long it takes to end.
    std::shared_ptr<PlatThread> thread;
    {
        std::lock_guard<PlatMutex> lock(Mutex);
        thread = Thread;
    }
    if (thread)
        thread->WaitEnded(-1);
    dev_port_release_events(&Port);
}

int CDeviceComm::Start(PlatOwner *owner, FILE *trace, int32_t useHid, const void *settings) {
    if (!owner || !settings || !IsIdle())
        return 0;
    std::shared_ptr<PlatThread> thread;
    {
        std::lock_guard<PlatMutex> lock(Mutex);
        SerialSettings = {};
        HidSettings = {};
        OwnerWnd = owner;
        UseHid = useHid;
        Trace = trace;
        if (UseHid)
            HidSettings = *static_cast<const dev_hid_settings *>(settings);
        else
            SerialSettings = *static_cast<const dev_serial_settings *>(settings);
        // The worker waits for Mutex before its start-up, so it cannot
        // finish before Thread is stored.
        thread = PlatThread::Start(&DeviceCommThread, this);
        Thread = thread;
    }
    if (!thread)
        return 0;
    // The worker takes Mutex as soon as it runs and holds it until its
    // start-up (the port's open) is over, and IsReady waits for Mutex: so
    // once the worker runs, the next look wakes with its start-up's end.
    // The short sleep only covers the moment before the worker runs.
    const uint32_t started = plat_tick_ms();
    for (;;) {
        if (IsReady())
            return 1;
        // A worker that has ended can never become ready (a failed open
        // ends the run at once): give the same answer without the wait.
        if (thread->HasEnded())
            return 0;
        if (plat_tick_ms() - started >= kWaitMs)
            break;
        plat_sleep_ms(kReadyPollMs);
    }
    Stop(COMM_EXIT_CLOSE);
    return 0;
}

int CDeviceComm::RequestStop(int32_t code) {
    if (!IsRunning())
        return 0;
    {
        std::lock_guard<PlatMutex> lock(Mutex);
        if (code < 0)
            NotifyEnabled = false;
        StopCode = code;
        StopAsked = true;
        // A worker blocked in a read or write hears of the stop now, not
        // when the wait times out. Under Mutex: the port is not being
        // opened or closed meanwhile.
        dev_port_wake(&Port);
    }
    PostExit(code);
    return 1;
}

int CDeviceComm::Stop(int32_t code) {
    if (!RequestStop(code))
        return 0;
    std::shared_ptr<PlatThread> thread;
    {
        std::lock_guard<PlatMutex> lock(Mutex);
        thread = Thread;
    }
    for (int i = 0; i < kWaitPolls; ++i) {
        if (!IsRunning())
            return 1;
        // Like a 10 ms sleep, but returns as soon as the worker has ended.
        if (thread)
            thread->WaitEnded(static_cast<int>(kPollMs));
        else
            plat_sleep_ms(kPollMs);
    }
    return 0;
}

int CDeviceComm::IsReady() {
    std::lock_guard<PlatMutex> lock(Mutex);
    return Thread && Running && Accepting && NotifyEnabled;
}

int CDeviceComm::IsRunning() {
    std::lock_guard<PlatMutex> lock(Mutex);
    return Thread && Running;
}

int CDeviceComm::IsIdle() {
    return !IsRunning();
}

int CDeviceComm::IsAccepting() {
    std::lock_guard<PlatMutex> lock(Mutex);
    return Thread && Running && Accepting;
}

int CDeviceComm::PostRequest(uint32_t type, uintptr_t param) {
    std::shared_ptr<PlatThread> thread;
    {
        std::lock_guard<PlatMutex> lock(Mutex);
        if (!Thread || !Running)
            return 0;
        // Our own reference: the thread object stays valid even if the
        // worker ends and lets go of it while we retry.
        thread = Thread;
    }
    if (QueuedRequests.fetch_add(1) >= WORKER_QUEUE_LIMIT) {
        QueuedRequests--;
        return 0; // full: the caller frees the record
    }
    for (;;) {
        if (thread->Post(WM_DEVCOMM_REQUEST, type, param))
            return 1;
        // A queue that refuses for good (the worker is ending or has ended)
        // will never take it; before it exists, retry every 1 ms.
        if (thread->RefusesPosts()) {
            QueuedRequests--;
            return 0;
        }
        plat_sleep_ms(1);
    }
}
