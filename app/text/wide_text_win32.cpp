/*
 * Each conversion calls the system twice: first without a buffer to measure the result, then to
 * fill a string of that size.
 */
#include "app/text/wide_text.h"

#include <cwchar>

#include <windows.h>

std::wstring WideFromUtf8(const std::string &text) {
    // The system call treats a zero length as an error.
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const wchar_t *text) {
    const int wideLength = int(wcslen(text));
    if (wideLength == 0)
        return std::string();
    // Given an explicit length, the count leaves out the terminator: L"é" gives 2.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wideLength, &narrow[0], length, nullptr, nullptr);
    return narrow;
}
