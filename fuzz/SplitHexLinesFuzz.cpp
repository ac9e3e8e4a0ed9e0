// Arbitrary image text cut into lines: every element ends in exactly one LF, and the elements
// put back together (each LF a CR LF again) give the text up to its last CR LF.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "imagelib/SplitHexLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HexLineList lines;
    if (!SplitHexLines(text.c_str(), &lines)) std::abort();

    const std::string visible = text.substr(0, text.find('\0'));
    std::string joined;
    for (const std::string& line : lines) {
        if (line.empty() || line.back() != '\n') std::abort();
        joined.append(line, 0, line.size() - 1);
        joined += "\r\n";
    }
    const std::size_t lastBreak = visible.rfind("\r\n");
    const std::string expected =
        lastBreak == std::string::npos ? "" : visible.substr(0, lastBreak + 2);
    if (joined != expected) std::abort();
    return 0;
}
