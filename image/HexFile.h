#pragma once
// Reads an Intel HEX file of the user's own into the lines the program sends, in the form the
// image library hands its images out: one element per line, ending in one LF.

#include <cstddef>
#include <string>
#include <string_view>

#include "image/FirmwareImage.h"
#include "imagelib/HexLineList.h"

// No firmware for a 5 MiB flash comes near this as Intel HEX text; a larger file is not one.
constexpr std::size_t kHexFileMaxBytes = 64u << 20;

// Splits the file at LF; a CR before the LF is dropped, so files with LF and with CR LF line
// ends read alike, and a last line without its line end is kept. False with `error` set
// (naming the reason, not the file) when the file cannot be read, is too large, or is no regular
// file (a FIFO, a device, a folder: never waited on).
[[nodiscard]] bool ReadHexFile(const std::string& path, HexLineList& lines, std::string& error);

// The same split applied to text already in memory.
void SplitHexFileText(std::string_view text, HexLineList& lines);

// Reads the file into a firmware image (CFirmwareImage::FromText), its text held only while it
// is read. False with `error` set as ReadHexFile; a damaged image is read, with its verdict.
[[nodiscard]] bool ReadFirmwareFile(const std::string& path, CFirmwareImage& image,
                                    std::string& error);
