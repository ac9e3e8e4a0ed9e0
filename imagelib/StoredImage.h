#pragma once
// The stored bytes of one image, read whole: the size first (no buffer), then the bytes. Either
// read may fail; the bytes are used only when both succeeded with the same size.

#include <cstddef>
#include <cstdint>
#include <memory>

// The result of a second read that gave another size than the first.
inline constexpr std::int32_t kImageSizeChanged = -2;

// `read(imageIndex, buffer)` behaves as ReadImageResource. Returns the size (> 0) with the
// bytes in `stored`, followed by a NUL; otherwise the failed read's negative result (0 for an
// empty image), and `stored` holds nothing of use.
template <typename Read>
[[nodiscard]] std::int32_t ReadStoredImageWith(Read read, std::int32_t imageIndex,
                                               std::unique_ptr<char[]>& stored) {
    const std::int32_t size = read(imageIndex, nullptr);
    if (size < 1) return size;
    stored = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size) + 1);
    const std::int32_t copied = read(imageIndex, stored.get());
    if (copied < 0) return copied;
    if (copied != size) return kImageSizeChanged;
    stored[size] = '\0';
    return size;
}
