// DeviceCommThread: one update run on the worker thread. It opens the
// port, fills the channel's two transmit slots from the request queue,
// drives the transport one step at a time while no slot is free (or once
// it has decided to stop), turns answers and failures into notifications
// and ends with WndExit.

#include <cstdarg>

#include "worker/device_comm.h"
#include "worker/records.h"
#include "worker/step_clock.h"

namespace {

// After Stop with a code of 0 or more, the answers still due get this long
// before the run ends without them; with the step's own waits the owner
// is blocked for well under half a second whatever the device does.
constexpr uint32_t kStopGraceMs = 200;
// The longest wait for a request while a slot is free: as long as a
// transport step waits for the device.
constexpr int kRequestWaitMs = 100;

// Clips a length from a record to its data field: a record posted through
// PostRequest directly might carry any value.
uint16_t RecordLength(int32_t len, size_t capacity) {
    return (len > 0 && static_cast<size_t>(len) <= capacity) ? static_cast<uint16_t>(len) : 0;
}

class WorkerRun {
  public:
    explicit WorkerRun(CDeviceComm &comm) : comm_(comm) {}

    void Run() {
        if (!StartUp()) {
            CleanUp();
            return;
        }
        for (;;) {
            RunPasses();
            CheckStop();
            if (!(must_exit_ && eot_))
                TransportStep();
            EndStopGrace();
            if (must_exit_) {
                std::lock_guard<PlatMutex> lock(comm_.Mutex);
                comm_.Accepting = false;
            }
            if (!is_msg_ && must_exit_ && eot_)
                break;
        }
        DropLeftRequests();
        Trace("WndExit: ret=%d DevFuncError=%d ThreadResult=%d ExitStatus=%d\n", ret_,
              dev_func_error_, thread_result_, exit_status_);
        comm_.NotifyExit(comm_.OpenResult, ret_, dev_func_error_, thread_result_, exit_status_);
        Trace("thread is stopped Open=%d Response=%d, Thread=%d (isMsg=%d,MustExit=%d,eot=%d)\n",
              comm_.OpenResult, ret_, thread_result_, is_msg_, must_exit_, eot_);
        CleanUp();
    }

  private:
    void Trace(const char *format, ...) __attribute__((format(gnu_printf, 2, 3))) {
        if (!trace_)
            return;
        va_list args;
        va_start(args, format);
        std::vfprintf(trace_, format, args);
        va_end(args);
    }

    void ResetReplies() {
        comm_.ReadReply.value = 0;
        comm_.ReadReply.length = 0;
        comm_.SignReply.length = 0;
        comm_.ReadReply.stream = trace_;
    }

    // False when there is no owner to run for.
    bool StartUp() {
        {
            std::lock_guard<PlatMutex> lock(comm_.Mutex);
            if (!comm_.OwnerWnd)
                return false;
            trace_ = comm_.Trace;
            dev_port_reset(&comm_.Port);
            link_channel_reset(&comm_.Channel);
            dev_transport_begin_run(&comm_.Transport);
            comm_.Resends = 0;
            comm_.Running = true;
            comm_.NotifyEnabled = true;
            comm_.Accepting = true;
            comm_.StopAsked = false;
            ResetReplies();
            Trace("thread opened %s\n", comm_.UseHid ? "HID" : "uart");
            // Held through the open, so that the owner's queries wait for it.
            if (comm_.UseHid)
                comm_.OpenResult = dev_port_open_hid_selected(
                    &comm_.Port, trace_, comm_.HidSettings.vendor_id, comm_.HidSettings.product_id,
                    comm_.HidSettings.node, comm_.HidSettings.serial);
            else
                comm_.OpenResult = dev_port_open_serial(
                    &comm_.Port, trace_, comm_.SerialSettings.path, comm_.SerialSettings.baud,
                    static_cast<uint32_t>(comm_.SerialSettings.rts));
        }
        last_tick_ = plat_tick_ms();
        if (comm_.OpenResult != DEV_OPEN_OK) {
            eot_ = true;
            must_exit_ = true;
        }
        plat_sleep_ms(1);
        return true;
    }

    // Stop from the owner: taken like an exit request, but without waiting
    // for a free slot, which a device that never answers would withhold.
    // Looked at when the passes find the queue empty or no slot free.
    void CheckStop() {
        if (stop_seen_ || !comm_.StopAsked.load())
            return;
        stop_seen_ = true;
        stop_tick_ = plat_tick_ms();
        stop_code_ = comm_.StopCode.load();
        Trace("thread-stop: %d\n", stop_code_);
        if (thread_result_ == 0) {
            thread_result_ = THREAD_EXIT_REQUEST;
            exit_status_ = stop_code_;
        }
        must_exit_ = true;
    }

    // After a stop the run ends without waiting for the device: after one
    // more transport step for a negative code (what was taken still goes
    // out), otherwise once the answers still due have had kStopGraceMs.
    void EndStopGrace() {
        if (stop_seen_ && !eot_ && (stop_code_ < 0 || plat_tick_ms() - stop_tick_ >= kStopGraceMs))
            eot_ = true;
    }

    bool TakeRequest(plat_message *message) {
        if (!PlatThread::TakeMessage(WM_DEVCOMM_REQUEST, message))
            return false;
        comm_.QueuedRequests--;
        return true;
    }

    // Takes requests while a slot is free; leaves when none is free or once
    // the run is to stop (a request taken then is dropped).
    void RunPasses() {
        for (;;) {
            bool tx_free = link_claim_slot(&comm_.Channel, 0) != nullptr;
            plat_message message{};
            is_msg_ = tx_free && TakeRequest(&message);
            Trace("thread-pass: tx-free=%d isMsg=%d\n", tx_free, is_msg_);
            if (!tx_free || must_exit_) {
                if (is_msg_)
                    worker_free_request(static_cast<uint32_t>(message.wparam), message.lparam);
                return;
            }
            if (is_msg_) {
                Dispatch(static_cast<uint32_t>(message.wparam), message.lparam);
                if (thread_result_ != 0)
                    must_exit_ = true;
                continue;
            }
            // The queue is empty: whatever was posted before a stop is taken.
            CheckStop();
            if (must_exit_)
                return;
            // Instead of a blind 1 ms sleep: wakes at once when a request
            // comes (a stop posts one too), else looks again after a step's time.
            PlatThread::WaitMessage(WM_DEVCOMM_REQUEST, kRequestWaitMs);
        }
    }

    // Claims the free slot and hands out the next sequence number.
    link_slot *Claim(uint8_t *seq) {
        *seq = comm_.RequestSeq++;
        return link_claim_slot(&comm_.Channel, 1);
    }

    // One request from the dialog: the exit request sets the run's ending;
    // every other one is encoded into the free slot. The record is freed
    // here, once taken.
    void Dispatch(uint32_t type, uintptr_t param) {
        const bool has_record = type != REQ_STRPARSE_GET && type != REQ_BINSEG_SIGN && type <= 7;
        if (has_record && param == 0)
            return;
        switch (type) {
        case REQ_EXIT:
            TakeExit(*reinterpret_cast<to_th_exit *>(param));
            break;
        case REQ_STRPARSE_COPY:
            EncodeInfo(*reinterpret_cast<to_th_strparse_copy *>(param));
            break;
        case REQ_STRPARSE_GET:
            EncodeRead();
            break;
        case REQ_STRPARSE_SET:
            EncodeWrite(*reinterpret_cast<to_th_strparse_set *>(param));
            break;
        case REQ_BINSEQ_LOCK:
            EncodeLock(*reinterpret_cast<to_th_binseq_lock *>(param));
            break;
        case REQ_BINSEQ_PARSE:
            EncodeChunk(*reinterpret_cast<to_th_binseq_parse *>(param));
            break;
        case REQ_JUMP:
            EncodeJump(*reinterpret_cast<to_th_jump *>(param));
            break;
        case REQ_BINSEG_SIGN:
            EncodeSign();
            break;
        default:
            Trace("thread-msg: unknown(%u)\n", type);
            thread_result_ = param ? THREAD_BAD_REQUEST_RECORD : THREAD_BAD_REQUEST_NO_RECORD;
            return; // not ours to free
        }
        worker_free_request(type, param);
    }

    void TakeExit(const to_th_exit &r) {
        Trace("thread-msg: to_th_exit(%d)\n", r.code);
        thread_result_ = THREAD_EXIT_REQUEST;
        exit_status_ = r.code;
        if (r.code < 0) {
            std::lock_guard<PlatMutex> lock(comm_.Mutex);
            comm_.OwnerWnd = nullptr;
        }
    }

    void EncodeInfo(const to_th_strparse_copy &r) {
        Trace("thread-msg: to_th_strparse_copy(%d,0x%08x)\n", r.Rx, r.Mask);
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_info(&slot->ring, &slot->handler, &slot->status, seq, static_cast<uint8_t>(r.Rx),
                      r.Mask);
    }

    void EncodeRead() {
        Trace("thread-msg: to_th_strparse_get()\n");
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_read(&slot->ring, &slot->handler, &slot->handler_data, &comm_.ReadReply,
                      &slot->status, seq);
    }

    void EncodeWrite(const to_th_strparse_set &r) {
        Trace("thread-msg: to_th_strparse_set(%d,%d,%d)\n", r.percent, r.last, r.len);
        if (r.last)
            must_exit_ = true;
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_write(&slot->ring, &slot->handler, &slot->status, seq,
                       static_cast<uint8_t>(r.last), static_cast<uint8_t>(r.percent),
                       RecordLength(r.len, sizeof r.data), r.data);
    }

    void EncodeLock(const to_th_binseq_lock &r) {
        Trace("thread-msg: to_th_binseq_lock(%d,%d,%d)\n", r.lock, r.exit, r.idle_limit);
        if (r.exit)
            must_exit_ = true;
        if (r.idle_limit >= 0)
            dev_transport_set_idle_limit(&comm_.Transport, r.idle_limit);
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_lock(&slot->ring, &slot->handler, &slot->status, seq, r.lock);
    }

    void EncodeChunk(const to_th_binseq_parse &r) {
        Trace("thread-msg: to_th_binseq_parse(%d,%d,%d,%u)\n", r.total, r.end, r.eos, r.len);
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_data(&slot->ring, &slot->handler, &slot->status, static_cast<uint32_t>(r.total),
                      static_cast<uint32_t>(r.end), seq, r.eos, r.data,
                      RecordLength(r.len, sizeof r.data));
    }

    void EncodeJump(const to_th_jump &r) {
        Trace("thread-msg: to_th_jump(%d)\n", r.value);
        must_exit_ = true;
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_start(&slot->ring, &slot->handler, &slot->status, seq,
                       static_cast<uint32_t>(r.value));
    }

    void EncodeSign() {
        Trace("thread-msg: to_th_binseg_sign()\n");
        uint8_t seq = 0;
        link_slot *slot = Claim(&seq);
        link_req_sign(&slot->ring, &slot->handler, &slot->handler_data, &comm_.SignReply,
                      &slot->status, seq);
    }

    void TransportStep() {
        link_slot *resp = nullptr;
        link_slot *in_flight = link_slot_in_flight(&comm_.Channel);
        if (in_flight && !in_flight->busy)
            in_flight = nullptr;
        ResetReplies();
        int32_t elapsed = worker_step_elapsed(&last_tick_, plat_tick_ms());
        ret_ = dev_transport_poll(&comm_.Transport, &comm_.Port, trace_, &write_dt_, &rx_state_,
                                  &resp, elapsed);
        comm_.Resends = comm_.Transport.resends;
        Trace("thread-data: ret=%d (MustExit=%d,eot=%d)\n", ret_, must_exit_, eot_);
        // A stop wakes the step's wait, which then reports a failure: the
        // stop, not the failure, is what ended the run.
        if (ret_ < DEV_POLL_FINISHED)
            CheckStop();
        if (ret_ <= DEV_POLL_FINISHED)
            eot_ = true;
        if (thread_result_ == 0) {
            if (resp && ret_ >= DEV_POLL_FINISHED) {
                if (comm_.SignReply.length != 0)
                    comm_.NotifySign(ret_, &resp->status, comm_.SignReply.bytes,
                                     comm_.SignReply.length);
                else
                    comm_.NotifyData(ret_, &resp->status, comm_.ReadReply.value,
                                     comm_.ReadReply.bytes, comm_.ReadReply.length);
                if (ret_ == DEV_POLL_FINISHED)
                    thread_result_ = THREAD_COMPLETED;
            }
            if (ret_ < DEV_POLL_FINISHED) {
                comm_.NotifyError(ret_, in_flight ? &in_flight->status : nullptr);
                if (ret_ == DEV_POLL_DEVICE_FAILED && in_flight)
                    dev_func_error_ = in_flight->status.code;
                thread_result_ = THREAD_TRANSPORT_FAILED;
            }
            if (thread_result_ != 0)
                must_exit_ = true;
        }
    }

    // Refuses further requests and frees the records of those still queued,
    // so that a request posted in the last moments of a run is not lost
    // with its record: its builder sees the refusal and frees it itself.
    void DropLeftRequests() {
        PlatThread::CloseQueue();
        plat_message message{};
        while (TakeRequest(&message))
            worker_free_request(static_cast<uint32_t>(message.wparam), message.lparam);
    }

    // Nothing of the controller may be touched after this: its owner may
    // destroy it as soon as Thread is none.
    void CleanUp() {
        std::lock_guard<PlatMutex> lock(comm_.Mutex);
        dev_port_close(&comm_.Port);
        comm_.OwnerWnd = nullptr;
        comm_.Thread = nullptr;
        comm_.Running = false;
        comm_.NotifyEnabled = false;
        comm_.Accepting = false;
    }

    CDeviceComm &comm_;
    FILE *trace_ = nullptr;
    bool must_exit_ = false;
    bool eot_ = false;
    bool is_msg_ = false;
    bool stop_seen_ = false;
    uint32_t stop_tick_ = 0;
    int32_t stop_code_ = 0;
    int32_t thread_result_ = 0;
    int32_t exit_status_ = 0;
    int32_t dev_func_error_ = 0;
    int32_t ret_ = 0;
    int32_t write_dt_ = 0;
    int32_t rx_state_ = 0;
    uint32_t last_tick_ = 0;
};

} // namespace

unsigned DeviceCommThread(void *controller) {
    if (!controller)
        return 0;
    // The queue exists from the start, so the owner's first posts need no retry.
    PlatThread::CreateQueue();
    // For whatever still waits on the clock while the run lasts.
    PlatFineTimer fine_timer;
    WorkerRun(*static_cast<CDeviceComm *>(controller)).Run();
    return 0;
}
