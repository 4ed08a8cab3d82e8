// TraceTap over a pipe: unbuffered writes, a thread that reads to the end.

#include "trace_tap.h"

#include <cstdlib>
#include <unistd.h>

TraceTap::TraceTap() {
    int fds[2];
    if (!OpenPipe(fds))
        std::abort();
    read_fd_ = fds[0];
    // The stream owns the write end, so fclose closes it too. Without buffering, text reaches the
    // pipe as it is written instead of sitting in stdio while WaitFor runs out of time.
    stream_ = fdopen(fds[1], "w");
    setvbuf(stream_, nullptr, _IONBF, 0);
    reader_ = std::thread([this] {
        char buffer[512];
        ssize_t n;
        while ((n = read(read_fd_, buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
        }
    });
}

TraceTap::~TraceTap() {
    // This must come before the join: with the write end open, read would block and the reader
    // would never finish.
    std::fclose(stream_); // the reader then sees the end of the pipe
    reader_.join();
    close(read_fd_);
}

size_t TraceTap::WaitFor(const std::string &needle, size_t offset, int count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t found = std::string::npos;
    auto seen = [&] {
        size_t at = offset;
        for (int i = 0; i < count; ++i) {
            // Matches don't overlap, as each search starts behind the last one. With offset 0,
            // count 2 and "ab" in "abxab", at goes 2, then 5, and 5 is returned.
            at = text_.find(needle, at);
            if (at == std::string::npos)
                return false;
            at += needle.size();
        }
        found = at;
        return true;
    };
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), seen);
    return found;
}

std::string TraceTap::Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
