#include "app/station/station_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

StationLog::~StationLog() {
    if (fd_ >= 0)
        close(fd_);
}

bool StationLog::Open(const std::string &path, std::string *error) {
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    const off_t size = lseek(fd_, 0, SEEK_END);
    char last = '\n';
    if (size > 0) {
        const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            if (pread(reader, &last, 1, size - 1) != 1)
                last = '\n';
            close(reader);
        }
    }
    cutShort_ = last != '\n';
    return true;
}

bool StationLog::Append(const std::string &line, std::string *error) {
    const std::string text = (cutShort_ ? "\n" : "") + line;
    // One write: a line is in the file whole or not at all, whatever ends
    // the program.
    const ssize_t written = write(fd_, text.data(), text.size());
    if (written != ssize_t(text.size())) {
        *error = written < 0 ? strerror(errno) : "the disk took only part of the line";
        cutShort_ = written > 0;
        return false;
    }
    if (fsync(fd_) != 0) {
        *error = strerror(errno);
        return false;
    }
    cutShort_ = false;
    return true;
}
