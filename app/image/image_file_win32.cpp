#include <windows.h>

#include "app/image/image_file.h"
#include "app/text/wide_text.h"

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

intptr_t ImageFile::OpenRegular(const std::string &path, uint64_t *size, std::string *error) {
    // A pipe without a server fails here at once; any pipe or device is
    // refused below before anything is read from it.
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": " + LastErrorText();
        return -1;
    }
    LARGE_INTEGER length;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) {
        *error = path + ": not a regular file";
        CloseHandle(file);
        return -1;
    }
    *size = uint64_t(length.QuadPart);
    return intptr_t(file);
}

int64_t ImageFile::ReadSome(intptr_t file, uint8_t *to, size_t most, std::string *error) {
    DWORD got = 0;
    if (!ReadFile(HANDLE(file), to, most > 0x40000000 ? 0x40000000 : DWORD(most), &got, nullptr)) {
        *error = LastErrorText();
        return -1;
    }
    return got;
}

void ImageFile::Close(intptr_t file) {
    CloseHandle(HANDLE(file));
}
