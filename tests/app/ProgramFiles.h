#pragma once
// Small helpers of the end-to-end tests around the built program (MENDRIX_PROGRAM): the text of a
// file, the flash of the image shipped beside the program, the last status line it wrote.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFlash.h"

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The flash of the image of the shipped configuration, beside the program.
inline std::vector<std::uint8_t> ShippedImageFlash() {
    const std::string program = MENDRIX_PROGRAM;
    return ConfiguredImageFlash(program.substr(0, program.rfind('/') + 1) + kConfigFileName);
}

// The last status line on standard output, progress lines left out.
inline std::string LastStatus(const std::string& out) {
    std::istringstream in(out);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Progress", 0) != 0 && !line.empty()) last = line;
    }
    return last;
}
