#include "tools/kyvasim/sim_device.h"

#include <algorithm>
#include <cstdio>

#include "tools/kyvasim/sim_answers.h"

namespace {

constexpr uint8_t kTypeAck = 1;
constexpr uint8_t kTypeUnknown = 3;
constexpr int kBitsPerByte = 10;
// --split-noise: the pause between the first piece of an answer and the rest.
constexpr auto kSplitPause = std::chrono::milliseconds(20);
// --chatter: the pause between two dollar lines.
constexpr auto kChatterPause = std::chrono::milliseconds(5);

// The body is sequence, command, value and check, hence at least 4 bytes. Value and flag are
// compared as true or false, so a value of 5 matches flag 1.
bool is_lock(const std::vector<uint8_t> &body, uint8_t flag) {
    return body.size() >= 4 && body[1] == LINK_CMD_LOCK && (body[2] != 0) == (flag != 0);
}

} // namespace

// The options are kept by reference, so they must outlive the device.
SimDevice::SimDevice(const SimOptions &options) : options_(options) {
    link_ring_init(&rx_, rx_storage_, sizeof rx_storage_);
    link_parser_init(&parser_, nullptr, nullptr, nullptr, nullptr);
}

void SimDevice::Receive(const uint8_t *bytes, size_t count, Clock::time_point now) {
    // Marks the start of a request only when nothing is buffered, so that wire time counts from
    // its first piece and not from a later one.
    if (parser_.in_frame == 0 && link_ring_used(&rx_) == 0) {
        frame_start_ = now;
    }
    for (size_t i = 0; i < count; i++) {
        if (link_ring_put(&rx_, bytes[i]) < 0) {
            DetectFrames(now); // makes room: frames are taken, junk dropped
            link_ring_put(&rx_, bytes[i]);
        }
    }
    DetectFrames(now);
    if (options_.early_ack && MidRequest() && !early_acked_) {
        // Too soon: the device cannot have read the request yet.
        // It names the request being sent (the byte after its start marker).
        early_acked_ = true;
        // Looks past the two start marker bytes without removing anything, so the frame can still
        // be detected whole later. The mask wraps the position at the end of the ring. With fewer
        // than 3 bytes buffered there is no sequence byte yet and 0 is sent.
        const uint8_t seq =
            link_ring_used(&rx_) >= 3 ? rx_.data[(rx_.read_count + 2) & rx_.mask] : 0;
        Queue(SimAnswerFrame(seq, kTypeAck, 0, {}, false), 0, false, now);
    }
}

void SimDevice::DetectFrames(Clock::time_point now) {
    for (int r = link_detect(&parser_, &rx_); r != LINK_DETECT_NONE;
         r = link_detect(&parser_, &rx_)) {
        if (r == LINK_DETECT_FRAME) {
            // These two calls remove the start marker, so that unescaping begins at the sequence
            // byte.
            link_take(&parser_, &rx_);
            link_take(&parser_, &rx_);
            std::vector<uint8_t> body;
            uint8_t byte = 0;
            // Everything up to the end marker's two bytes is the escaped body.
            while (link_pending(&parser_) > 2 && link_take_escaped(&parser_, &rx_, &byte)) {
                body.push_back(byte);
            }
            HandleRequest(body, now);
        }
        link_consume(&parser_, &rx_);
        // The next request's wire time counts from here. It must come after HandleRequest, whose
        // queued answer still needs the old start.
        frame_start_ = now;
    }
}

void SimDevice::HandleRequest(const std::vector<uint8_t> &body, Clock::time_point now) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < body.size(); i++) {
        sum ^= body[i];
    }
    const size_t request_bytes = body.size() + 4;
    early_acked_ = false;
    if (body.size() < 3 || sum != body.back()) {
        // Not understood: the device asks for it again.
        Queue(SimAnswerFrame(body.empty() ? 0 : body[0], 0, 0, {}, false), request_bytes, false,
              now);
        return;
    }
    if (body != last_body_) {
        if (is_lock(body, 1)) {
            // A connection lock opens a new session.
            sessions_++;
            next_index_ = 0;
            stale_copy_.clear();
            refused_.clear();
            last_data_index_ = -1;
            image_.clear();
            unlock_delivered_ = false;
        }
        index_ = next_index_++;
        last_body_ = body;
    }
    // A fault that passes: after the faulty sessions the device is sound.
    const bool faulty = options_.faulty_sessions < 0 || sessions_ <= options_.faulty_sessions;
    const bool silent =
        options_.silent_from >= 0 ? index_ >= options_.silent_from : options_.chatter;
    if (silent && faulty) {
        chattering_ = options_.chatter;
        return;
    }

    const SimRequestPlan &plan = faulty ? options_.PlanFor(index_) : SimOptions::Plain();
    // A sequence byte 64 requests away names nothing the host has in flight
    // or has just settled.
    const uint8_t seq = plan.copy == SimCopy::WrongSeq ? body[0] ^ 0x40 : body[0];
    if (refused_[index_] < plan.refusals) {
        refused_[index_]++;
        Queue(SimAnswerFrame(seq, plan.refusal_type, 0, {}, false), request_bytes, false, now);
        return;
    }

    std::vector<uint8_t> answer;
    const bool executed = plan.answer == SimAnswer::Ack || plan.answer == SimAnswer::BraceAck;
    switch (plan.answer) {
    case SimAnswer::Ack:
    case SimAnswer::BadCheck: {
        std::vector<uint8_t> payload;
        if (body[1] == LINK_CMD_SIGN) {
            const size_t n = options_.signature.size();
            payload.push_back(static_cast<uint8_t>(n >> 8));
            payload.push_back(static_cast<uint8_t>(n));
            payload.insert(payload.end(), options_.signature.begin(), options_.signature.end());
        }
        answer = SimAnswerFrame(seq, kTypeAck, 0, payload, plan.answer == SimAnswer::BadCheck);
        break;
    }
    case SimAnswer::Fail:
        answer = SimAnswerFrame(seq, kTypeAck, static_cast<uint8_t>(plan.code), {}, false);
        break;
    case SimAnswer::BadType:
        answer = SimAnswerFrame(seq, kTypeUnknown, 0, {}, false);
        break;
    case SimAnswer::BadBrace:
    case SimAnswer::BraceAck:
        answer = SimBraceMessage(plan.answer == SimAnswer::BraceAck);
        break;
    }
    if (executed) {
        Execute(index_, body);
    }
    if (plan.copy == SimCopy::Duplicate) {
        const std::vector<uint8_t> copy = answer;
        answer.insert(answer.end(), copy.begin(), copy.end());
    }
    if (!stale_copy_.empty()) {
        answer.insert(answer.begin(), stale_copy_.begin(), stale_copy_.end());
        stale_copy_.clear();
    }
    if (plan.copy == SimCopy::Stale) {
        stale_copy_ = answer;
    }
    if (options_.escape_noise) {
        answer.insert(answer.begin(), {0x41, LINK_ESC});
    }
    if (options_.brace_first) {
        std::vector<uint8_t> doubled = SimBraceMessage(true);
        doubled.insert(doubled.end(), answer.begin(), answer.end());
        answer.swap(doubled);
    }
    if (options_.noise) {
        std::vector<uint8_t> noisy = SimNoise();
        noisy.insert(noisy.end(), answer.begin(), answer.end());
        answer.swap(noisy);
    }
    const bool unlock = executed && is_lock(body, 0);
    if (options_.split_noise) {
        // An invalid escape, then the answer cut inside its start marker.
        Queue({LINK_ESC, 0x41, answer.front()}, request_bytes, false, now);
        answer.erase(answer.begin());
        Queue(std::move(answer), 0, unlock, now);
        pending_.back().due += kSplitPause;
        return;
    }
    Queue(std::move(answer), request_bytes, unlock, now);
}

// An index above last_data_index_ is required so that a resent chunk is not appended twice.
void SimDevice::Execute(int index, const std::vector<uint8_t> &body) {
    // Data chunk: seq, 8, last flag, 16-bit length, data, check.
    if (body[1] == LINK_CMD_DATA && body.size() >= 6 && index > last_data_index_) {
        const size_t length = (size_t(body[3]) << 8) | body[4];
        // Six bytes are not data: five before it and the check after it. A 10-byte body holds 4,
        // and a length field of 6 would still copy only those 4.
        const size_t have = body.size() - 6;
        image_.insert(image_.end(), body.begin() + 5,
                      body.begin() + 5 + long(std::min(length, have)));
        last_data_index_ = index;
    }
    if (is_lock(body, 0)) {
        SaveImage();
    }
}

void SimDevice::Queue(std::vector<uint8_t> bytes, size_t request_bytes, bool unlock,
                      Clock::time_point now) {
    const int planned = options_.PlanFor(index_).delay_ms;
    Clock::time_point due =
        now + std::chrono::milliseconds(planned >= 0 ? planned : options_.delay_ms);
    if (options_.baud > 0) {
        const Clock::time_point wire = frame_start_ + WireTime(request_bytes + bytes.size());
        due = std::max(due, wire);
    }
    if (!pending_.empty()) {
        due = std::max(due, pending_.back().due);
    }
    pending_.push_back({due, std::move(bytes), unlock});
}

SimDevice::Clock::duration SimDevice::WireTime(size_t bytes) const {
    // Must not be called with a baud rate of 0. For 100 bytes at 115200 baud this gives 1000 bits
    // and 8680 microseconds; the 64-bit cast keeps the product from overflowing.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(
        static_cast<int64_t>(bytes) * kBitsPerByte * 1000000 / options_.baud));
}

void SimDevice::Chatter(Clock::time_point now) {
    // Waiting for an empty queue means lines do not pile up when nobody takes them.
    if (chattering_ && now >= next_chatter_ && pending_.empty()) {
        pending_.push_back({now, {'$', 'b', 'u', 's', 'y', '\n'}, false});
        next_chatter_ = now + kChatterPause;
    }
}

size_t SimDevice::TakeDue(Clock::time_point now, uint8_t *out, size_t max) {
    Chatter(now);
    size_t taken = 0;
    while (taken < max && !pending_.empty() && pending_.front().due <= now) {
        Pending &front = pending_.front();
        // An entry may be spread over several calls: with max 61, a 100-byte answer leaves as 61
        // and then 39 bytes. The unlock is reported only once its last byte is taken.
        const size_t n = std::min(max - taken, front.bytes.size());
        std::copy(front.bytes.begin(), front.bytes.begin() + long(n), out + taken);
        front.bytes.erase(front.bytes.begin(), front.bytes.begin() + long(n));
        taken += n;
        if (front.bytes.empty()) {
            unlock_delivered_ = unlock_delivered_ || front.unlock;
            pending_.pop_front();
        }
    }
    return taken;
}

SimDevice::Clock::time_point SimDevice::NextDue() const {
    if (chattering_ && pending_.empty()) {
        return next_chatter_;
    }
    return pending_.empty() ? Clock::time_point::max() : pending_.front().due;
}

bool SimDevice::SaveImage() const {
    if (options_.image_out.empty()) {
        return true;
    }
    FILE *file = fopen(options_.image_out.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool written =
        image_.empty() || fwrite(image_.data(), 1, image_.size(), file) == image_.size();
    // fclose comes first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail only then.
    return fclose(file) == 0 && written;
}
