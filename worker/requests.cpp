// The owner's request builders: each fills a record and posts it to the
// worker, or frees it when the post is refused.

#include <cstring>

#include "worker/device_comm.h"
#include "worker/records.h"

namespace {

// Posts a filled record; frees it when the worker does not take it.
template <typename Record> int PostRecord(CDeviceComm &comm, uint32_t type, Record *record) {
    int posted = comm.PostRequest(type, reinterpret_cast<uintptr_t>(record));
    // Once the post succeeds the worker owns the record and may already have freed it, so nothing
    // here may touch it afterwards.
    if (!posted)
        std::free(record);
    return posted;
}

template <typename Record> Record *NewRequest(CDeviceComm &comm) {
    // Only spares a useless allocation: the run may stop accepting between this look and the post,
    // so PostRecord still has to handle a refusal.
    if (!comm.IsAccepting())
        return nullptr;
    return worker_new_record<Record>();
}

} // namespace

void worker_free_request(uint32_t type, uintptr_t param) {
    switch (type) {
    case REQ_EXIT:
    case REQ_STRPARSE_COPY:
    case REQ_STRPARSE_SET:
    case REQ_BINSEQ_LOCK:
    case REQ_BINSEQ_PARSE:
    case REQ_JUMP:
        std::free(reinterpret_cast<void *>(param));
        break;
    // REQ_STRPARSE_GET and REQ_BINSEG_SIGN carry their own type number as the parameter, not a
    // pointer, so it must never reach free().
    default:
        break;
    }
}

// A negative code makes the worker clear OwnerWnd when it takes the request, so no WndExit
// follows; with 0 or more the owner still gets one.
int CDeviceComm::PostExit(int32_t code) {
    auto *record = NewRequest<to_th_exit>(*this);
    if (!record)
        return 0;
    record->code = code;
    return PostRecord(*this, REQ_EXIT, record);
}

// The worker narrows Rx to eight bits, so 256 would be sent as 0.
int CDeviceComm::PostStrparseCopy(int32_t Rx, uint32_t Mask) {
    auto *record = NewRequest<to_th_strparse_copy>(*this);
    if (!record)
        return 0;
    record->Rx = Rx;
    record->Mask = Mask;
    return PostRecord(*this, REQ_STRPARSE_COPY, record);
}

int CDeviceComm::PostStrparseGet() {
    return IsAccepting() ? PostRequest(REQ_STRPARSE_GET, REQ_STRPARSE_GET) : 0;
}

int CDeviceComm::PostStrparseSet(int32_t percent, int32_t last, int32_t len, const uint8_t *data) {
    auto *record = NewRequest<to_th_strparse_set>(*this);
    if (!record)
        return 0;
    record->percent = percent;
    record->last = last;
    // Data that is missing or too long is left out whole, not cut: the request still goes out,
    // with len 0.
    if (data && len > 0 && len <= static_cast<int32_t>(sizeof record->data)) {
        std::memcpy(record->data, data, static_cast<size_t>(len));
        record->len = len;
    }
    return PostRecord(*this, REQ_STRPARSE_SET, record);
}

// A nonzero exit makes this the run's last encoded request; a negative idle_limit leaves the
// transport's limit as it is.
int CDeviceComm::PostBinseqLock(uint8_t lock, uint8_t exit, int32_t idle_limit) {
    auto *record = NewRequest<to_th_binseq_lock>(*this);
    if (!record)
        return 0;
    record->lock = lock;
    record->exit = exit;
    record->idle_limit = idle_limit;
    return PostRecord(*this, REQ_BINSEQ_LOCK, record);
}

int CDeviceComm::PostBinseqParse(int32_t total, int32_t end, uint8_t eos, const uint8_t *data,
                                 uint16_t len) {
    auto *record = NewRequest<to_th_binseq_parse>(*this);
    if (!record)
        return 0;
    record->total = total;
    record->end = end;
    record->eos = eos;
    if (data && len >= 1 && len <= sizeof record->data) {
        std::memcpy(record->data, data, len);
        record->len = len;
    }
    return PostRecord(*this, REQ_BINSEQ_PARSE, record);
}

// Ends the run too: requests queued behind this one are freed without being sent.
int CDeviceComm::PostJump(int32_t value) {
    auto *record = NewRequest<to_th_jump>(*this);
    if (!record)
        return 0;
    record->value = value;
    return PostRecord(*this, REQ_JUMP, record);
}

int CDeviceComm::PostBinsegSign() {
    return IsAccepting() ? PostRequest(REQ_BINSEG_SIGN, REQ_BINSEG_SIGN) : 0;
}
