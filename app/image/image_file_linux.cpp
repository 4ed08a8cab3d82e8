/*
 * Maps a file's bytes for reading and unmaps them in the destructor. On a fresh object, a failed
 * or empty Open leaves data_ null and size_ 0, so the destructor has nothing to unmap.
 */
#include "app/image/image_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ImageFile::~ImageFile() {
    if (data_)
        munmap(const_cast<uint8_t *>(data_), size_);
}

bool ImageFile::Open(const std::string &path, std::string *error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        close(fd);
        return false;
    }
    size_ = size_t(info.st_size);
    if (size_ > 0) {
        void *mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            *error = path + ": " + strerror(errno);
            // The message is built before close, which could change errno.
            size_ = 0;
            close(fd);
            return false;
        }
        data_ = static_cast<const uint8_t *>(mapped);
        madvise(mapped, size_, MADV_SEQUENTIAL);
    }
    // The mapping outlives the descriptor, so data_ stays valid.
    close(fd);
    return true;
}
