/*
 * Maps a file's bytes through a read-only view and releases the view in the destructor. Open goes
 * from file to mapping to view and closes both handles before it returns, so the view is all that
 * an open object holds. Failures put the system's own words in *error.
 */
#include <windows.h>

#include "app/image/image_file.h"
#include "app/win32/wide_text.h"

namespace {

std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", fit to end a longer message.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        length--;
    if (length == 0)
        return "error " + std::to_string(code);
    return std::string(text, length);
}

} // namespace

ImageFile::~ImageFile() {
    if (data_)
        UnmapViewOfFile(data_);
}

bool ImageFile::Open(const std::string &path, std::string *error) {
    HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": " + LastErrorText();
        return false;
    }
    LARGE_INTEGER size;
    // CreateFileW also opens pipes and consoles, which have no fixed size to map.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        *error = path + ": not a regular file";
        CloseHandle(file);
        return false;
    }
    size_ = size_t(size.QuadPart);
    // A mapping of an empty file cannot be made; it has no bytes anyway.
    if (size_ > 0) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        // A failed mapping and a failed view both end here; the error is read before CloseHandle
        // can replace it.
        if (!view)
            *error = path + ": " + LastErrorText();
        if (mapping)
            CloseHandle(mapping); // the view keeps the mapping alive
        if (!view) {
            size_ = 0;
            CloseHandle(file);
            return false;
        }
        data_ = static_cast<const uint8_t *>(view);
    }
    CloseHandle(file);
    return true;
}
