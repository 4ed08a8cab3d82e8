// Whole files in and out, for tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces earlier content; the stream closes before the function returns.
inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
