// UTF-8, the program's text inside, and the UTF-16 of the Windows W calls.
#pragma once

#include <string>

// Bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8(const std::string &text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(const wchar_t *text);
