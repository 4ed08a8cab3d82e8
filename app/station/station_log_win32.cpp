#include "app/station/station_log.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

StationLog::~StationLog() {
    if (fd_ >= 0)
        _close(fd_);
}

bool StationLog::Open(const std::string &path, std::string *error) {
    fd_ = _open(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    const __int64 size = _lseeki64(fd_, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && _lseeki64(fd_, size - 1, SEEK_SET) == size - 1 && _read(fd_, &last, 1) != 1)
        last = '\n';
    cutShort_ = last != '\n';
    return true;
}

bool StationLog::Append(const std::string &line, std::string *error) {
    const std::string text = (cutShort_ ? "\n" : "") + line;
    const int written = _write(fd_, text.data(), unsigned(text.size()));
    if (written != int(text.size())) {
        *error = written < 0 ? strerror(errno) : "the disk took only part of the line";
        cutShort_ = written > 0;
        return false;
    }
    // FlushFileBuffers, as fsync: on the disk before the station goes on.
    if (_commit(fd_) != 0) {
        *error = strerror(errno);
        return false;
    }
    cutShort_ = false;
    return true;
}
