// Output written off the update's path. The loop that hands the device its
// next chunk only queues text here; a writer thread of its own puts it on
// the stream, so a reader that lags (a paused pipe, a slow terminal) never
// holds the transfer up.
//
// Records are kept in order and never dropped, except progress records:
// while one still waits to be written, a newer one takes its place (at the
// end of the queue), so a lagging reader gets the latest figures and the
// queue holds at most one of them. Once the stream cannot be written at all
// (a full disk, a reader that left, a closed stream) the rest is thrown
// away: the run goes on to its end, and Lost says so.
//
// Write, WriteProgress, Drain and Lost are for one thread, the loop's.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class OutputStream {
  public:
    // `out` is written by the writer thread alone from now on, until Drain
    // or the destructor.
    explicit OutputStream(FILE *out);
    // Drains.
    ~OutputStream();
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    void Write(const std::string &text);
    void WriteProgress(const std::string &text);
    // Waits until everything queued so far has been written (or lost).
    void WaitWritten();
    // Waits until everything queued has been written (or lost) and stops
    // the writer; the stream is the caller's again. Writes after it go
    // straight to the stream.
    void Drain();
    // Output could not be written; the system's error number.
    bool Lost() const;
    int LostError() const;

  private:
    void Queue(const std::string &text, bool progress);
    void Writer();
    bool Put(const std::string &text);

    FILE *out_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::list<std::string> queue_;
    std::list<std::string>::iterator progress_; // the progress record waiting, or end
    bool writing_ = false;                      // the writer holds a piece it took
    bool stopping_ = false;
    bool lost_ = false;
    int lostError_ = 0;
    std::thread writer_;
};

// A line for stderr about output that was lost ("kyvaprog: output was
// lost: No space left on device"); empty when none was.
std::string LostOutputLine(const OutputStream &stream);
// When descriptor `fd` (0, 1 or 2) is closed, opens the null device on it
// and says so (true); false when it was open (or the platform cannot tell).
bool ReopenIfClosed(int fd);
