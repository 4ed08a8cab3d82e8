#include "app/image/image_file.h"

#include "app/image/sha256.h"

ImageFile::Result ImageFile::Open(const std::string &path, std::string *error) {
    const Result result = ReadWhole(path, error);
    if (result != Result::Ok)
        std::vector<uint8_t>().swap(bytes_);
    sha256_ = Sha256Hex(bytes_.data(), bytes_.size());
    return result;
}

ImageFile::Result ImageFile::ReadWhole(const std::string &path, std::string *error) {
    uint64_t size = 0;
    const intptr_t file = OpenRegular(path, &size, error);
    if (file < 0)
        return Result::Unreadable;
    // To the end of the file, whatever size it has by now; one byte more
    // than the size allowed tells a file that grew past it.
    bytes_.resize(size < kMaxSize ? size_t(size) : kMaxSize + 1);
    size_t have = 0;
    while (have <= kMaxSize) {
        if (have == bytes_.size()) {
            const size_t more = have < 65536 ? 65536 : have / 2;
            bytes_.resize(have + more < kMaxSize + 1 ? have + more : kMaxSize + 1);
        }
        const int64_t n = ReadSome(file, bytes_.data() + have, bytes_.size() - have, error);
        if (n < 0) {
            *error = path + ": " + *error;
            Close(file);
            return Result::Unreadable;
        }
        if (n == 0)
            break;
        have += size_t(n);
    }
    Close(file);
    bytes_.resize(have);
    bytes_.shrink_to_fit();
    if (have > kMaxSize) {
        *error = path + ": larger than 2 GiB";
        return Result::TooLarge;
    }
    return Result::Ok;
}
