/*
 * Cuts the text at each CR LF in one forward pass and copies every piece into its own string, so
 * the list outlives the text buffer.
 */
#include "imagelib/SplitHexLines.h"

#include <string_view>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendLine(std::string_view body, HexLineList& lines) {
    std::string& line = lines.emplace_back();
    line.reserve(body.size() + 1);
    line.append(body);
    line.push_back('\n');
}

}  // namespace

bool SplitHexLines(const char* text, HexLineList* lines) {
    if (text == nullptr || lines == nullptr) {
        return false;
    }
    const std::string_view all(text);  // up to the first NUL
    std::size_t start = 0;
    for (std::size_t end = all.find(kLineEnd); end != std::string_view::npos;
         end = all.find(kLineEnd, start)) {
        AppendLine(all.substr(start, end - start), *lines);
        // Steps over both characters of the pair: in "AB\r\nCD\r\n" the first end is 2, so the
        // next line starts at 4.
        start = end + kLineEnd.size();
    }
    return true;
}
