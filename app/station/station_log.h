// The station's log: a file that only grows, one JSON line per attempt,
// each on the disk (fsync) before the station goes on. It is never
// truncated or rewritten; a line a crash cut short is closed by the next
// station, so that every line stays whole.
#pragma once

#include <string>

class StationLog {
  public:
    StationLog() = default;
    ~StationLog();
    StationLog(const StationLog &) = delete;
    StationLog &operator=(const StationLog &) = delete;

    // Opens (creates) it for appending; false with the reason in *error.
    bool Open(const std::string &path, std::string *error);
    bool IsOpen() const { return fd_ >= 0; }
    // One line, its line feed included; false with the reason in *error
    // when it is not whole on the disk.
    bool Append(const std::string &line, std::string *error);

  private:
    int fd_ = -1;
    bool cutShort_ = false; // the file ended inside a line
};
