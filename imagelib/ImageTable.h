#pragma once
// Which embedded image each image index names. The library carries eight images; resource 105
// is carried but no index reaches it, and index 1 is reached only by callers that pass 1
// themselves (Kro_SetTabletType never gives it).

#include <array>
#include <cstdint>

inline constexpr std::int32_t kImageCount = 7;  // image indices 0 to 6

// Resource id of the image for each image index.
inline constexpr std::array<std::int32_t, kImageCount> kImageResourceIds = {142, 108, 133, 122,
                                                                            124, 137, 139};

// Every image the library carries, by resource id; also the file names (<id>.hex) of the images
// a build embeds.
inline constexpr std::array<std::int32_t, 8> kCarriedResourceIds = {105, 108, 122, 124,
                                                                    133, 137, 139, 142};

[[nodiscard]] constexpr bool IsImageIndex(std::int32_t imageIndex) {
    return imageIndex >= 0 && imageIndex < kImageCount;
}
