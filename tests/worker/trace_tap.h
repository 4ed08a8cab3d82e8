// A trace stream whose lines a test can wait for: the worker writes to
// Stream(), a reader thread collects what arrives.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class TraceTap {
  public:
    TraceTap();
    // Close only after the worker that writes to Stream() has ended.
    ~TraceTap();
    TraceTap(const TraceTap &) = delete;
    TraceTap &operator=(const TraceTap &) = delete;

    FILE *Stream() { return stream_; }
    // Waits until needle occurs count times in what arrived after offset;
    // gives the offset just after the last of them, or npos on time-out.
    size_t WaitFor(const std::string &needle, size_t offset, int count, int timeout_ms);
    std::string Text();

  private:
    // A pipe, fds[0] to read and fds[1] to write (trace_tap_linux.cpp,
    // trace_tap_win32.cpp).
    static bool OpenPipe(int fds[2]);

    FILE *stream_ = nullptr;
    int read_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};
