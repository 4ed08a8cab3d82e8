#include "app/station/station_log.h"

#include <cerrno>
#include <cstring>

StationLog::~StationLog() {
    if (fd_ >= 0)
        CloseFile(fd_);
}

bool StationLog::Open(const std::string &path, std::string *error) {
    fd_ = OpenAppending(path);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    cutShort_ = LastByte(fd_) != '\n';
    return true;
}

bool StationLog::Append(const std::string &line, std::string *error) {
    const std::string text = (cutShort_ ? "\n" : "") + line;
    // One write: a line is in the file whole or not at all, whatever ends
    // the program.
    const long long written = WriteOnce(fd_, text.data(), text.size());
    if (written != (long long)text.size()) {
        *error = written < 0 ? strerror(errno) : "the disk took only part of the line";
        cutShort_ = cutShort_ || written > 0;
        return false;
    }
    if (!SyncToDisk(fd_)) {
        *error = strerror(errno);
        return false;
    }
    cutShort_ = false;
    return true;
}
