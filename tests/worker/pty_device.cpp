// The pty device: frame splitting, recording and answers.

#include "pty_device.h"

#include <algorithm>

#include "link/link.h"

const char kDeviceSignature[21] = "KYVA-APP-SIGNATURE-1";

DeviceAnswer AcknowledgeAll(const DeviceRequest &request) {
    DeviceAnswer answer;
    if (request.cmd == LINK_CMD_SIGN) {
        // Zero filling leaves the high byte of the length at 0; the low byte follows it.
        answer.payload.assign(2 + LINK_SIGN_MAX, 0);
        answer.payload[1] = LINK_SIGN_MAX; // 16-bit length, then the signature
        std::copy(kDeviceSignature, kDeviceSignature + LINK_SIGN_MAX, answer.payload.begin() + 2);
    }
    return answer;
}

DeviceAnswer SilentAfterSignature(const DeviceRequest &request) {
    if (request.cmd == LINK_CMD_LOCK || request.cmd == LINK_CMD_SIGN)
        return AcknowledgeAll(request);
    DeviceAnswer silent;
    silent.silent = true;
    return silent;
}

PtyDevice::PtyDevice(Policy policy) : policy_(std::move(policy)) {
    OpenLine();
    // Started last, because Serve needs the open line and the members declared after server_, such
    // as the mutex.
    server_ = std::thread([this] { Serve(); });
}

// The lock is released before the join, since Serve takes it to read stop_ and would otherwise
// never end. The line closes only after the join, as Serve may still be using it.
PtyDevice::~PtyDevice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    server_.join();
    CloseLine();
}

void PtyDevice::Serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
        }
        uint8_t buffer[256];
        // The 10 ms limit bounds how long a quiet line can keep the thread from seeing stop_.
        const int n = ReadLine(buffer, sizeof buffer, 10);
        if (n <= 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_received_ += static_cast<size_t>(n);
        }
        // Runs without the lock, because OnFrame takes the same non-recursive mutex.
        for (int i = 0; i < n; ++i)
            Feed(buffer[i]);
    }
}

// State lives in members, so a frame or an escape pair may be split between two reads. ESC SOF 01
// ESC ESC ESC EOF gives the body 01 ESC. A new SOF drops an unfinished frame, and plain bytes
// outside a frame are ignored.
void PtyDevice::Feed(uint8_t byte) {
    if (escape_) {
        escape_ = false;
        if (byte == LINK_SOF) {
            in_frame_ = true;
            body_.clear();
        } else if (byte == LINK_EOF) {
            if (in_frame_)
                OnFrame(body_);
            in_frame_ = false;
        } else if (byte == LINK_ESC && in_frame_) {
            body_.push_back(LINK_ESC);
        }
        return;
    }
    if (byte == LINK_ESC)
        escape_ = true;
    else if (in_frame_)
        body_.push_back(byte);
}

void PtyDevice::OnFrame(const std::vector<uint8_t> &body) {
    // The last byte must equal the XOR of those before it: 05 02 07 passes as seq 5, cmd 2 and no
    // parameters. Fewer than three bytes count as a bad frame too, and the size is tested first so
    // that back() never sees an empty body.
    uint8_t check = 0;
    for (size_t i = 0; i + 1 < body.size(); ++i)
        check ^= body[i];
    if (body.size() < 3 || check != body.back()) {
        std::lock_guard<std::mutex> lock(mutex_);
        bad_frame_ = true;
        changed_.notify_all();
        return;
    }
    DeviceRequest request{body[0], body[1], {body.begin() + 2, body.end() - 1}};
    // The policy runs on the server thread without the lock, so it can take its time without
    // blocking the accessors.
    DeviceAnswer answer = policy_(request);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // Data chunk: last flag, 16-bit length, data.
        if (request.cmd == LINK_CMD_DATA && answer.type == 1 && answer.code == 0 &&
            request.params.size() >= 3)
            image_.insert(image_.end(), request.params.begin() + 3, request.params.end());
    }
    // Waiters wake before the answer is sent, so a reached count does not mean that the worker has
    // its answer.
    changed_.notify_all();
    if (!answer.silent)
        Send(request, answer);
}

void PtyDevice::Send(const DeviceRequest &request, const DeviceAnswer &answer) {
    link_msg msg{};
    msg.seq = request.seq;
    msg.type = answer.type;
    msg.code = answer.code;
    msg.payload_length = static_cast<uint16_t>(answer.payload.size());
    std::copy(answer.payload.begin(), answer.payload.end(), msg.payload);
    // A scratch ring: link_put_answer writes the frame into it, and it is drained until
    // link_ring_get turns negative.
    uint8_t storage[LINK_RING_SIZE];
    link_ring ring{};
    link_ring_init(&ring, storage, sizeof storage);
    link_put_answer(&ring, &msg);
    std::vector<uint8_t> bytes;
    for (int b; (b = link_ring_get(&ring)) >= 0;)
        bytes.push_back(static_cast<uint8_t>(b));
    WriteLine(bytes.data(), bytes.size());
}

std::vector<DeviceRequest> PtyDevice::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t PtyDevice::BytesReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_received_;
}

std::vector<uint8_t> PtyDevice::Image() {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

void PtyDevice::ClearImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    image_.clear();
}

// Counts requests since construction, as ClearImage leaves them alone; returns at once if enough
// have already come.
bool PtyDevice::WaitRequests(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= count; });
}

bool PtyDevice::SawBadFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bad_frame_;
}
