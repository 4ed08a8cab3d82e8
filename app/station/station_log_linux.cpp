#include "app/station/station_log.h"

#include <fcntl.h>
#include <unistd.h>

int StationLog::OpenAppending(const std::string &path) {
    // Read as well, for the last byte; O_APPEND puts every write at the end.
    return open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

char StationLog::LastByte(int fd) {
    const off_t size = lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && pread(fd, &last, 1, size - 1) != 1)
        last = '\n';
    return last;
}

long long StationLog::WriteOnce(int fd, const char *data, size_t size) {
    return write(fd, data, size);
}

bool StationLog::SyncToDisk(int fd) {
    return fsync(fd) == 0;
}

void StationLog::CloseFile(int fd) {
    close(fd);
}
