#pragma once
// The keyless byte transform in which the images are stored. It maps each byte on its own (no
// key, no position) and is its own inverse, so one routine both scrambles a plain image for
// storage at build time and descrambles a stored one at run time.

#include <cstdint>

// The transform of one byte value: its bits reversed, then XOR 0xA5. Since 0xA5 reads the same
// reversed, applying it twice gives the byte back.
[[nodiscard]] constexpr std::uint8_t TransformByte(std::uint8_t value) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        reversed = static_cast<std::uint8_t>((reversed << 1) | ((value >> bit) & 1u));
    }
    return static_cast<std::uint8_t>(reversed ^ 0xA5u);
}

// Writes length bytes to destination, each the transform of the source byte at the same
// position. A length of 0 or less writes nothing. The buffers must not overlap.
void TransformImageBytes(const char* source, std::int32_t length, char* destination);
