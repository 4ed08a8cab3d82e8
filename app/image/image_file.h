// An image file given with --image, read whole into the program's own
// memory when it is opened: what the update sends is what was read then,
// whatever happens to the file during the run (rewritten, truncated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ImageFile {
  public:
    // The largest image an update can carry (its sizes are 32-bit signed).
    static constexpr size_t kMaxSize = 0x7FFFFFFF;

    enum class Result { Ok, Unreadable, TooLarge };

    // Reads the file. Anything that is not a regular file (a FIFO, a
    // directory, a device) is refused at once, without waiting for a
    // writer. Otherwise *error says why. An empty file gives no bytes and
    // is fine.
    Result Open(const std::string &path, std::string *error);
    const uint8_t *Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }
    // The SHA-256 of the bytes read, as 64 lower-case hex digits.
    const std::string &Sha256() const { return sha256_; }

  private:
    Result ReadWhole(const std::string &path, std::string *error);
    // Platform part. The handle of a regular file opened for reading and
    // its size now, or -1 with *error set.
    static intptr_t OpenRegular(const std::string &path, uint64_t *size, std::string *error);
    // Bytes read into `to`, 0 at the end, -1 with *error the reason.
    static int64_t ReadSome(intptr_t file, uint8_t *to, size_t most, std::string *error);
    static void Close(intptr_t file);

    std::vector<uint8_t> bytes_;
    std::string sha256_;
};
