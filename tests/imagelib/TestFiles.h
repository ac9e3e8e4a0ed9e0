#pragma once
// Small file and text helpers of the image library tests.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// The whole file, byte for byte; false when it cannot be read.
[[nodiscard]] inline bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The lines a caller expects from the image text: each piece before a CR LF, with one LF.
inline std::vector<std::string> LinesAtCrLf(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != text.npos;
         start = end + 2) {
        lines.emplace_back(text.substr(start, end - start)).push_back('\n');
    }
    return lines;
}
