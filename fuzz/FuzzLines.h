#pragma once
// Fuzzer input as image lines: the bytes cut after every LF, each line keeping its LF, as the
// image library hands lines out. Bytes after the last LF are dropped, as the library drops text
// after the last line end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> CutLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        line.push_back(static_cast<char>(data[i]));
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}
