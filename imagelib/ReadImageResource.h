#pragma once
// Access to one embedded image by image index.

#include <cstdint>

// Result of every image operation for an image index outside 0 to 6 (and, in the exports, for
// any other argument they do not accept).
inline constexpr std::int32_t kRejectedArgument = -1;

// The size in bytes of the image's stored form; with a buffer, also copies that many stored
// bytes into it. Negative on failure: kRejectedArgument for an index outside 0 to 6, -ENOENT
// when the build embedded no image for the index, -ENODATA when the embedded image is empty.
[[nodiscard]] std::int32_t ReadImageResource(std::int32_t imageIndex, char* buffer);
