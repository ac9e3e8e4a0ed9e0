/*
 * Resolves an image index to a resource id and then to its embedded row, so index 2 reads resource
 * 133.
 */
#include "imagelib/ReadImageResource.h"

#include <cerrno>
#include <cstring>

#include "imagelib/ImageTable.h"
#include "imagelib/linux/ImageResources.h"

std::int32_t ReadImageResource(std::int32_t imageIndex, char* buffer) {
    // Must come before the lookup below, because indexing kImageResourceIds checks no bounds.
    if (!IsImageIndex(imageIndex)) {
        return kRejectedArgument;
    }
    const CImageResource* image = FindImageResource(kImageResourceIds[imageIndex]);
    if (image == nullptr) {
        return -ENOENT;
    }
    if (image->size == 0) {
        return -ENODATA;
    }
    if (buffer != nullptr) {
        std::memcpy(buffer, image->storedBytes, image->size);
    }
    return static_cast<std::int32_t>(image->size);
}
