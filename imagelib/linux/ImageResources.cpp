/*
 * Finds an embedded image by linear scan and returns a pointer into the shared table.
 */
#include "imagelib/linux/ImageResources.h"

const CImageResource* FindImageResource(std::int32_t resourceId) {
    for (const CImageResource& image : g_embeddedImages) {
        if (image.resourceId == resourceId) {
            return &image;
        }
    }
    return nullptr;
}
