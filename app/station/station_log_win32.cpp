#include "app/station/station_log.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int StationLog::OpenAppending(const std::string &path) {
    return _open(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

char StationLog::LastByte(int fd) {
    const __int64 size = _lseeki64(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && (_lseeki64(fd, size - 1, SEEK_SET) != size - 1 || _read(fd, &last, 1) != 1))
        last = '\n';
    return last;
}

long long StationLog::WriteOnce(int fd, const char *data, size_t size) {
    return _write(fd, data, unsigned(size));
}

// FlushFileBuffers, as fsync.
bool StationLog::SyncToDisk(int fd) {
    return _commit(fd) == 0;
}

void StationLog::CloseFile(int fd) {
    _close(fd);
}
