// The communication controller and its worker thread.
//
// CDeviceComm owns everything one update run needs (link channel, device
// port, transport state, settings, reply records, sequence counter) and the
// worker thread that runs DeviceCommThread. The owner (the dialog, on its
// user-interface thread) starts and stops runs and posts requests; the
// worker posts notifications back through the owner's PlatOwner.
// Requests and notifications are malloc'd records: the sender allocates,
// the receiver frees with free(); the sender frees only a refused post.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "device/device.h"
#include "link/link.h"
#include "platform/platform.h"

// Request types (wparam of WM_DEVCOMM_REQUEST) and their records.
enum : uint32_t {
    REQ_EXIT = 0,
    REQ_STRPARSE_COPY = 1,
    REQ_STRPARSE_GET = 2, // no record: lparam holds 2
    REQ_STRPARSE_SET = 3,
    REQ_BINSEQ_LOCK = 4,
    REQ_BINSEQ_PARSE = 5,
    REQ_JUMP = 6,
    REQ_BINSEG_SIGN = 7, // no record: lparam holds 7
};

struct to_th_exit {
    int32_t code;
};
struct to_th_strparse_copy {
    int32_t Rx;
    uint32_t Mask;
};
struct to_th_strparse_set {
    int32_t percent;
    int32_t last;
    int32_t len;
    uint8_t data[128];
};
struct to_th_binseq_lock {
    uint8_t lock;
    uint8_t exit;
    int32_t idle_limit;
};
struct to_th_binseq_parse {
    int32_t total;
    int32_t end;
    uint8_t eos;
    uint8_t data[256];
    uint16_t len;
};
struct to_th_jump {
    int32_t value;
};

// Notification types (wparam of WM_DEVCOMM_NOTIFY) and their records.
enum : uint32_t {
    NOTIFY_EXIT = 0,
    NOTIFY_NEXT = 1,
    NOTIFY_DATA = 2,
    NOTIFY_ERROR = 3,
    NOTIFY_SIGN = 4,
};

struct WndExit {
    int32_t Open;
    int32_t Response;
    int32_t DevFuncError;
    int32_t ThreadResult;
    int32_t ExitStatus;
};
struct WndNext {
    int32_t value;
};
struct WndData {
    int32_t result;
    link_status status;
    int32_t eos;
    int32_t len;
    uint8_t data[128];
};
struct WndError {
    int32_t result;
    link_status status;
};
struct WndSign {
    int32_t result;
    link_status status;
    uint8_t signature[20];
    uint16_t sig_len;
};

// ThreadResult values in WndExit.
enum comm_thread_result : int32_t {
    THREAD_OPEN_FAILED = 0,
    THREAD_COMPLETED = 1,
    THREAD_EXIT_REQUEST = 2,
    THREAD_TRANSPORT_FAILED = 3,
    THREAD_BAD_REQUEST_RECORD = 5,
    THREAD_BAD_REQUEST_NO_RECORD = 6,
};

// ExitStatus values in WndExit: the code of the stop or exit request that
// ended the run. A negative code stops silently; 2 and above would mean a
// completed run, which nothing in the program requests.
enum comm_exit_status : int32_t {
    COMM_EXIT_SILENT = -1,
    COMM_EXIT_CLOSE = 0,
    COMM_EXIT_ABORT = 1,
    COMM_EXIT_COMPLETE = 2,
};

// Body of the worker thread; the parameter is the controller. Returns 0.
unsigned DeviceCommThread(void *controller);

class CDeviceComm {
  public:
    CDeviceComm();
    // Stop(-1), then waits for a worker that is still finishing.
    ~CDeviceComm();
    CDeviceComm(const CDeviceComm &) = delete;
    CDeviceComm &operator=(const CDeviceComm &) = delete;

    // Owner's thread. settings: dev_hid_settings when useHid, else
    // dev_serial_settings. 1 when the worker started and became ready; 0
    // when refused, or when the worker ended before it was seen ready (a
    // failed open: its WndExit still comes).
    int Start(PlatOwner *owner, FILE *trace, int32_t useHid, const void *settings);
    // Asks the running worker to end and returns at once: the end arrives
    // as WndExit with ExitStatus code (none for a negative code), as any
    // other end does. 1 when a worker was asked, 0 when none runs.
    int RequestStop(int32_t code);
    // RequestStop, then waits: 1 when the worker ended within 10 s.
    int Stop(int32_t code);

    int IsReady();
    int IsRunning();
    int IsIdle();
    int IsAccepting();

    int PostExit(int32_t code);
    // Part of the device's request set; no update sends it.
    int PostStrparseCopy(int32_t Rx, uint32_t Mask);
    // Part of the device's request set; no update sends it.
    int PostStrparseGet();
    // Part of the device's request set; no update sends it.
    int PostStrparseSet(int32_t percent, int32_t last, int32_t len, const uint8_t *data);
    int PostBinseqLock(uint8_t lock, uint8_t exit, int32_t idle_limit);
    int PostBinseqParse(int32_t total, int32_t end, uint8_t eos, const uint8_t *data, uint16_t len);
    // Part of the device's request set; no update sends it.
    int PostJump(int32_t value);
    int PostBinsegSign();
    // Posts WM_DEVCOMM_REQUEST to a running worker; 1 when queued. Retries
    // every 1 ms while the worker's queue does not exist yet, and gives 0 as
    // soon as the worker refuses requests for good (it is ending).
    int PostRequest(uint32_t type, uintptr_t param);

    // Worker's thread.
    int NotifyExit(int32_t Open, int32_t Response, int32_t DevFuncError, int32_t ThreadResult,
                   int32_t ExitStatus);
    // Part of the worker's notification set; no run posts it.
    int NotifyNext(int32_t value);
    int NotifyData(int32_t result, const link_status *status, int32_t eos, const uint8_t *data,
                   int32_t len);
    int NotifyError(int32_t result, const link_status *status);
    int NotifySign(int32_t result, const link_status *status, const uint8_t *signature,
                   uint16_t sig_len);
    int CanNotify();

    // Members, in this order; the worker uses them directly.
    bool Running = false;
    bool NotifyEnabled = false;
    bool Accepting = false;
    PlatMutex Mutex;
    PlatOwner *OwnerWnd = nullptr;
    link_channel Channel;
    dev_port Port;
    dev_transport Transport;
    int32_t UseHid = 0;
    dev_serial_settings SerialSettings = {};
    dev_hid_settings HidSettings = {};
    int32_t OpenResult = 0;
    link_read_data ReadReply = {};
    link_sign_data SignReply = {};
    uint8_t RequestSeq = 0;
    FILE *Trace = nullptr;
    uint8_t ChannelBuffers[3][LINK_RING_SIZE];
    std::shared_ptr<PlatThread> Thread;
    // Set by Stop for the running worker, which looks at them once per
    // cycle: it ends its run whatever the device does, at once for a
    // negative code and after a short grace for the answers still due
    // otherwise. The exit request Stop also posts may wait behind busy
    // transmit slots for as long as the device keeps them busy.
    std::atomic<bool> StopAsked{false};
    std::atomic<int32_t> StopCode{0};
    // Requests posted and not yet taken by the worker; a post to a full
    // queue is refused.
    std::atomic<int32_t> QueuedRequests{0};
    // Refused frames the current (or last) run sent again; the worker
    // stores it after each step, before it posts what the step brought.
    std::atomic<int32_t> Resends{0};
};

// Most requests the worker's queue holds at a time.
constexpr int32_t WORKER_QUEUE_LIMIT = 10000;
