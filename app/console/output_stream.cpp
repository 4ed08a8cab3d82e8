#include "app/console/output_stream.h"

#include <cerrno>
#include <cstring>
#include <iterator>

OutputStream::OutputStream(FILE *out) : out_(out), progress_(queue_.end()) {
    writer_ = std::thread([this] { Writer(); });
}

OutputStream::~OutputStream() {
    Drain();
}

void OutputStream::Write(const std::string &text) {
    Queue(text, false);
}

void OutputStream::WriteProgress(const std::string &text) {
    Queue(text, true);
}

void OutputStream::Queue(const std::string &text, bool progress) {
    if (text.empty())
        return;
    if (!writer_.joinable()) {
        Put(text);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_)
        return;
    if (progress && progress_ != queue_.end())
        queue_.erase(progress_);
    queue_.push_back(text);
    if (progress)
        progress_ = std::prev(queue_.end());
    wake_.notify_one();
}

void OutputStream::Writer() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and all written
        const std::string piece = std::move(queue_.front());
        if (progress_ == queue_.begin())
            progress_ = queue_.end();
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = Put(piece);
        lock.lock();
        writing_ = false;
        if (!written && !lost_) {
            lost_ = true;
            lostError_ = errno;
        }
        if (lost_) {
            queue_.clear();
            progress_ = queue_.end();
        }
        if (queue_.empty())
            written_.notify_all();
    }
}

void OutputStream::WaitWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [this] { return !writer_.joinable() || (queue_.empty() && !writing_); });
}

bool OutputStream::Put(const std::string &text) {
    if (lost_)
        return false;
    errno = 0;
    const bool written = fwrite(text.data(), 1, text.size(), out_) == text.size();
    return fflush(out_) == 0 && written;
}

void OutputStream::Drain() {
    if (!writer_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

bool OutputStream::Lost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

int OutputStream::LostError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lostError_;
}

std::string LostOutputLine(const OutputStream &stream) {
    if (!stream.Lost())
        return "";
    const int error = stream.LostError();
    return std::string("kyvaprog: output was lost: ") +
           (error ? strerror(error) : "it could not be written") + "\n";
}
