#pragma once
// Access to one embedded image by image index.

#include <cstdint>

// Result of every image operation for an image index outside 0 to 6 (and, in the exports, for
// any other argument they do not accept).
inline constexpr std::int32_t kRejectedArgument = -1;

// The size in bytes of the image's stored form; with a buffer, also copies that many stored
// bytes into it. Negative on failure: kRejectedArgument for an index outside 0 to 6, otherwise
// the platform's error code negated: on Linux -ENOENT when the build embedded no image for the
// index and -ENODATA when the embedded image is empty; on Windows the last error of the
// resource call that failed (-ERROR_RESOURCE_TYPE_NOT_FOUND or -ERROR_RESOURCE_NAME_NOT_FOUND
// for a missing image). One implementation per platform (linux/, windows/).
[[nodiscard]] std::int32_t ReadImageResource(std::int32_t imageIndex, char* buffer);
