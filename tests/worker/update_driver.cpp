// The dialog stand-in of the worker tests.

#include "update_driver.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// For an exit notice this is the poll response, not the thread result or the exit status; an
// unknown type gives 0.
int32_t Notice::Result() const {
    switch (type) {
    case NOTIFY_DATA:
        return data.result;
    case NOTIFY_SIGN:
        return sign.result;
    case NOTIFY_ERROR:
        return error.result;
    case NOTIFY_EXIT:
        return exit.Response;
    default:
        return 0;
    }
}

std::string Notice::Text() const {
    switch (type) {
    case NOTIFY_DATA:
        return data.status.text;
    case NOTIFY_SIGN:
        return sign.status.text;
    case NOTIFY_ERROR:
        return error.status.text;
    default:
        return "";
    }
}

bool TakeNotice(PlatQueueOwner &owner, Notice *out, int timeout_ms) {
    plat_message message{};
    if (!owner.Queue.Wait(&message, timeout_ms))
        return false;
    EXPECT_EQ(message.id, WM_DEVCOMM_NOTIFY);
    *out = Notice();
    out->type = static_cast<uint32_t>(message.wparam);
    // lparam carries a pointer to a heap record that the receiver owns. The bytes are copied into
    // the member matching the type and the record is freed below, so the Notice stays valid on its
    // own.
    void *record = reinterpret_cast<void *>(message.lparam);
    switch (out->type) {
    case NOTIFY_EXIT:
        std::memcpy(&out->exit, record, sizeof out->exit);
        break;
    case NOTIFY_DATA:
        std::memcpy(&out->data, record, sizeof out->data);
        break;
    case NOTIFY_ERROR:
        std::memcpy(&out->error, record, sizeof out->error);
        break;
    case NOTIFY_SIGN:
        std::memcpy(&out->sign, record, sizeof out->sign);
        break;
    // An unknown type fails the test but still falls through to the free, and the caller still
    // gets true.
    default:
        ADD_FAILURE() << "unexpected notification type " << out->type;
        break;
    }
    std::free(record);
    return true;
}

std::vector<Notice> DrainNotices(PlatQueueOwner &owner) {
    std::vector<Notice> notices;
    Notice notice;
    while (TakeNotice(owner, &notice, 0))
        notices.push_back(notice);
    return notices;
}

// Resetting both fields lets the same driver play the image again from its first byte.
void UpdateDriver::Begin(int32_t idle_limit) {
    sent_ = 0;
    final_pending_ = true;
    comm_.PostBinseqLock(1, 0, idle_limit);
    comm_.PostBinsegSign();
}

// One answer leads to at most one post, which keeps the number of outstanding requests at the two
// that Begin made. For 3000 bytes, the first 15 answers post chunks and the 16th posts the unlock;
// later ones post nothing. An empty image goes straight to the unlock.
void UpdateDriver::Handle(const Notice &notice) {
    if (notice.type != NOTIFY_DATA && notice.type != NOTIFY_SIGN)
        return;
    const uint32_t size = static_cast<uint32_t>(image_.size());
    if (sent_ < size) {
        // The last chunk may be short: 201 bytes go out as 200 with end 200 and last flag 0, then
        // 1 with end 201 and flag 1.
        uint32_t len = std::min(kChunk, size - sent_);
        uint32_t end = sent_ + len;
        comm_.PostBinseqParse(static_cast<int32_t>(size), static_cast<int32_t>(end),
                              end >= size ? 1 : 0, image_.data() + sent_,
                              static_cast<uint16_t>(len));
        sent_ = end;
    } else if (final_pending_) {
        comm_.PostBinseqLock(0, 1, 30000);
        final_pending_ = false;
    }
}

// The time-out applies to each wait, not to the run as a whole. WndExit is appended before the
// return, so it is the last entry when the result is true.
bool UpdateDriver::RunToExit(PlatQueueOwner &owner, std::vector<Notice> *notices, int timeout_ms) {
    Notice notice;
    while (TakeNotice(owner, &notice, timeout_ms)) {
        notices->push_back(notice);
        if (notice.type == NOTIFY_EXIT)
            return true;
        Handle(notice);
    }
    return false;
}

dev_serial_settings SerialSettings(const std::string &path) {
    dev_serial_settings settings{};
    // snprintf cuts a path that is too long and still terminates it.
    std::snprintf(settings.path, sizeof settings.path, "%s", path.c_str());
    settings.baud = 115200;
    settings.rts = 0;
    return settings;
}
