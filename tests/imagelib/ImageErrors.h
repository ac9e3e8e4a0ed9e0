#pragma once
// The negative results of the image exports for an image the library lacks, per platform.

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
// No "Hex" resource of that id; an empty resource.
inline constexpr std::int32_t kMissingImageResult = -ERROR_RESOURCE_NAME_NOT_FOUND;
inline constexpr std::int32_t kEmptyImageResult = -ERROR_RESOURCE_DATA_NOT_FOUND;
#else
#include <cerrno>
inline constexpr std::int32_t kMissingImageResult = -ENOENT;
inline constexpr std::int32_t kEmptyImageResult = -ENODATA;
#endif
