#include "app/image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

intptr_t ImageFile::OpenRegular(const std::string &path, uint64_t *size, std::string *error) {
    // Without O_NONBLOCK a FIFO with no writer would hold open() for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        close(fd);
        return -1;
    }
    *size = uint64_t(info.st_size);
    return fd;
}

int64_t ImageFile::ReadSome(intptr_t file, uint8_t *to, size_t most, std::string *error) {
    for (;;) {
        const ssize_t n = read(int(file), to, most);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            *error = strerror(errno);
            return -1;
        }
    }
}

void ImageFile::Close(intptr_t file) {
    close(int(file));
}
