/*
 * Finds one key's value in INI text by a single forward scan, and loads that text from a file.
 * ReadProfileString opens the file, has ReadProfileText load it whole, then passes it to
 * ReadProfileStringFromText, which moves views over the text line by line and copies only the
 * value it finds. A failed open or read leaves the text empty, so the scan matches nothing and the
 * buffer gets an empty string.
 */
#include "app/ProfileReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "system/FileGuard.h"

namespace {

bool IsBlank(char c) {
    // CR counts as a blank, so trimming a line also removes the CR of a CRLF ending.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, independent of locale; other bytes must match exactly.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view Unquote(std::string_view value) {
    // The size test keeps a lone quote from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

std::size_t CopyOut(std::string_view value, char* buffer, std::size_t size) {
    // Without room for the NUL nothing is written; size - 1 would also wrap around below.
    if (size == 0) return 0;
    const std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    if (n > 0) std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

// The name of a section header line ("[name]"), or false when the line is no header.
bool SectionName(std::string_view line, std::string_view& name) {
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    // Without a ']' the rest of the line is the name, so "[Products" opens the same section as
    // "[Products]".
    name = Trim(close == std::string_view::npos ? line : line.substr(0, close));
    return true;
}

}  // namespace

std::size_t ReadProfileStringFromText(std::string_view text, std::string_view section,
                                      std::string_view key, char* buffer, std::size_t size,
                                      bool* found) {
    if (found != nullptr) *found = false;
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    // A byte order mark left in place would hide a '[' on the first line.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without LF consumes the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string_view name;
        if (SectionName(line, name)) {
            inSection = EqualNoCase(name, section);
            continue;
        }
        if (!inSection || line.empty() || line.front() == ';') continue;
        // A line without '=' is a key without a value.
        const std::size_t equals = line.find('=');
        if (!EqualNoCase(Trim(line.substr(0, equals)), key)) continue;
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
        if (found != nullptr) *found = true;
        // Trimming comes before unquoting, so blanks inside the quotes survive: = " a " gives " a
        // " with both blanks.
        return CopyOut(Unquote(Trim(value)), buffer, size);
    }
    return CopyOut({}, buffer, size);
}

CError ReadProfileText(std::FILE* file, std::string& text) {
    text.clear();
    char chunk[4096];
    std::size_t n = 0;
    // Cleared so that an older error is not reported as this read's.
    errno = 0;
    // Bounded even when the file grows while it is read.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (text.size() + n > kProfileFileMaxBytes) {
            return CError("it holds more than " + std::to_string(kProfileFileMaxBytes) + " bytes");
        }
        text.append(chunk, n);
    }
    if (std::ferror(file) != 0) return CError(errno != 0 ? std::strerror(errno) : "read error");
    return {};
}

std::size_t ReadProfileString(const char* path, std::string_view section, std::string_view key,
                              char* buffer, std::size_t size) {
    std::string text;
    const COpenedInput opened = OpenInputFile(path, {kProfileFileMaxBytes, true});
    if (opened.outcome == EInputOpen::Opened) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened.file, std::fclose);
        // A failed read can leave earlier chunks in text; clearing them prevents a match in a
        // partial file.
        if (ReadProfileText(file.get(), text).Failed()) text.clear();
    }
    return ReadProfileStringFromText(text, section, key, buffer, size);
}
