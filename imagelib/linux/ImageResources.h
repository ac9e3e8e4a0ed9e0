#pragma once
// The images embedded in the library at build time, in stored (transformed) form. The build
// writes the table for each library it links (the shipped one and test variants), listing only
// the images it found; an image that is missing simply has no row.

#include <cstdint>
#include <span>

struct CImageResource {
    std::int32_t resourceId;
    const unsigned char* storedBytes;  // read-only data of the library
    std::uint32_t size;                // bytes; at most INT32_MAX - 1, checked when embedding
};

// Defined by the generated source of each library build.
extern const std::span<const CImageResource> g_embeddedImages;

// The row for a resource id, or null when the build embedded no such image.
[[nodiscard]] const CImageResource* FindImageResource(std::int32_t resourceId);
