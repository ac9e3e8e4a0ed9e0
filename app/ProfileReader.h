#pragma once
// Reads one value from an INI file the way the Windows profile reader does, so a
// configRepairer.ini written for the Windows program reads the same here:
// - section and key names compare without regard to case; blanks around them are ignored;
// - blanks around '=' and at both ends of the value are trimmed;
// - a value in matching quotes ('...' or "...") loses the quotes;
// - lines starting with ';' are comments; lines before the first section are ignored;
// - the first occurrence of a key wins (also across repeated sections of one name);
// - at most size - 1 characters of the value are taken.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/Error.h"

// No configuration comes near this; a larger file is not read.
constexpr std::uint64_t kProfileFileMaxBytes = 1u << 20;

// Writes the value (NUL-terminated, cut to size - 1 characters) into buffer and returns its
// length; the empty text when the file, the section or the key is missing. Anything but a
// regular file of at most kProfileFileMaxBytes, and an unreadable file, read as empty.
std::size_t ReadProfileString(const char* path, std::string_view section, std::string_view key,
                              char* buffer, std::size_t size);

// The same on text already in memory (one line per LF; a CR before the LF is dropped). `found`,
// when given, tells whether the key was there at all (an empty value counts as there).
std::size_t ReadProfileStringFromText(std::string_view text, std::string_view section,
                                      std::string_view key, char* buffer, std::size_t size,
                                      bool* found = nullptr);

// The whole text of `file`, for ReadProfileStringFromText. Fails when it cannot be read (the file
// is opened as a regular file of at most kProfileFileMaxBytes by the caller's rules, see
// system/FileGuard.h).
[[nodiscard]] CError ReadProfileText(std::FILE* file, std::string& text);
