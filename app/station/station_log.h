// The station's log: a file that only grows, one JSON line per attempt,
// each on the disk (fsync) before the station goes on. It is never
// truncated or rewritten; a line a crash cut short is closed by the next
// station, so that every line stays whole.
#pragma once

#include <cstddef>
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
    // The system's part (station_log_linux.cpp, _win32.cpp): -1 and errno
    // on failure.
    static int OpenAppending(const std::string &path);
    // The file's last byte, or '\n' for an empty one.
    static char LastByte(int fd);
    // One write of the whole: the bytes written, or -1.
    static long long WriteOnce(int fd, const char *data, size_t size);
    static bool SyncToDisk(int fd);
    static void CloseFile(int fd);

    int fd_ = -1;
    bool cutShort_ = false; // the file ended inside a line
};
