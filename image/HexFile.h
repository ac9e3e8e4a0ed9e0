#pragma once
// Reads an Intel HEX file of the user's own (--image) into a firmware image.

#include <cstddef>
#include <string>

#include "base/Error.h"
#include "image/FirmwareImage.h"

// No firmware for a 5 MiB flash comes near this as Intel HEX text; a larger file is not one.
constexpr std::size_t kHexFileMaxBytes = 64u << 20;

// Reads the file into a firmware image (CFirmwareImage::FromText: LF and CR LF line ends read
// alike, a last line without its line end counts), its text held only while it is read. Fails
// (naming the reason, not the file) when the file cannot be read, is too large, or is no regular
// file (a FIFO, a device, a folder: never waited on); a damaged image is read, with its verdict.
[[nodiscard]] CError ReadFirmwareFile(const std::string& path, CFirmwareImage& image);
