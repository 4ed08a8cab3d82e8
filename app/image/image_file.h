// An image file given with --image, mapped read-only rather than read, so
// that its bytes are in memory once (and only while the pages are touched).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ImageFile {
  public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // True when mapped; otherwise *error says why. An empty file gives no
    // bytes and is fine.
    bool Open(const std::string &path, std::string *error);
    const uint8_t *Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};
