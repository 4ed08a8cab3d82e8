// The worker's notification builders: each fills a record and posts it to
// the owner, or frees it when the owner cannot take it.

#include <cstring>

#include "worker/device_comm.h"
#include "worker/records.h"

namespace {

// The owner to post to, or null while notifications are off. Read under
// Mutex: the owner's thread may switch them off at any time.
PlatOwner *NotifyTarget(CDeviceComm &comm) {
    std::lock_guard<PlatMutex> lock(comm.Mutex);
    return comm.NotifyEnabled ? comm.OwnerWnd : nullptr;
}

// Posts under Mutex, after looking again: Stop with a negative code switches
// notifications off under Mutex, so once it has done that no post starts,
// however long the builder took since its first look.
template <typename Record> int PostRecord(CDeviceComm &comm, uint32_t type, Record *record) {
    {
        std::lock_guard<PlatMutex> lock(comm.Mutex);
        if (comm.NotifyEnabled && comm.OwnerWnd &&
            comm.OwnerWnd->PostNotify(WM_DEVCOMM_NOTIFY, type, reinterpret_cast<uintptr_t>(record)))
            return 1;
    }
    std::free(record);
    return 0;
}

void CopyStatus(link_status *to, const link_status *from) {
    link_status_reset(to);
    if (from)
        *to = *from;
}

} // namespace

int CDeviceComm::CanNotify() {
    return NotifyTarget(*this) != nullptr;
}

int CDeviceComm::NotifyExit(int32_t Open, int32_t Response, int32_t DevFuncError,
                            int32_t ThreadResult, int32_t ExitStatus) {
    if (!CanNotify())
        return 0;
    auto *record = worker_new_record<WndExit>();
    if (!record)
        return 0;
    record->Open = Open;
    record->Response = Response;
    record->DevFuncError = DevFuncError;
    record->ThreadResult = ThreadResult;
    record->ExitStatus = ExitStatus;
    return PostRecord(*this, NOTIFY_EXIT, record);
}

int CDeviceComm::NotifyNext(int32_t value) {
    if (!CanNotify())
        return 0;
    auto *record = worker_new_record<WndNext>();
    if (!record)
        return 0;
    record->value = value;
    return PostRecord(*this, NOTIFY_NEXT, record);
}

int CDeviceComm::NotifyData(int32_t result, const link_status *status, int32_t eos,
                            const uint8_t *data, int32_t len) {
    if (!CanNotify())
        return 0;
    auto *record = worker_new_record<WndData>();
    if (!record)
        return 0;
    record->result = result;
    CopyStatus(&record->status, status);
    record->eos = eos;
    if (data && len > 0 && len <= static_cast<int32_t>(sizeof record->data)) {
        std::memcpy(record->data, data, static_cast<size_t>(len));
        record->len = len;
    }
    return PostRecord(*this, NOTIFY_DATA, record);
}

int CDeviceComm::NotifyError(int32_t result, const link_status *status) {
    if (!CanNotify())
        return 0;
    auto *record = worker_new_record<WndError>();
    if (!record)
        return 0;
    record->result = result;
    CopyStatus(&record->status, status);
    return PostRecord(*this, NOTIFY_ERROR, record);
}

int CDeviceComm::NotifySign(int32_t result, const link_status *status, const uint8_t *signature,
                            uint16_t sig_len) {
    if (!CanNotify())
        return 0;
    auto *record = worker_new_record<WndSign>();
    if (!record)
        return 0;
    record->result = result;
    CopyStatus(&record->status, status);
    if (signature && sig_len != 0) {
        std::memcpy(record->signature, signature, sizeof record->signature);
        record->signature[sizeof record->signature - 1] = 0; // reads as a text
        record->sig_len = sig_len;
    }
    return PostRecord(*this, NOTIFY_SIGN, record);
}
