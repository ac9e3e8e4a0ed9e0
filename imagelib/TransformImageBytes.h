#pragma once
// The keyless byte transform in which the images are stored. It maps each byte on its own (no
// key, no position) and is its own inverse, so one routine both scrambles a plain image for
// storage at build time and descrambles a stored one at run time.

#include <cstdint>

// The transform of one byte value: XOR with a constant, seen through the multiplication by an
// odd number modulo 256 (a bijection): T(b) = ((b * 0x2B) XOR 0xA5) * 0x2B^-1. Any XOR seen
// through a bijection is its own inverse and, with a constant other than 0, leaves no byte as it
// was; these constants also turn every character of Intel HEX text into a non-printable byte.
inline constexpr std::uint8_t kTransformMultiplier = 0x2B;
inline constexpr std::uint8_t kTransformMultiplierInverse = 0x83;  // 0x2B * 0x83 = 1 mod 256
inline constexpr std::uint8_t kTransformMask = 0xA5;
static_assert(static_cast<std::uint8_t>(kTransformMultiplier * kTransformMultiplierInverse) == 1);

[[nodiscard]] constexpr std::uint8_t TransformByte(std::uint8_t value) {
    const auto spread = static_cast<std::uint8_t>(value * kTransformMultiplier);
    return static_cast<std::uint8_t>((spread ^ kTransformMask) * kTransformMultiplierInverse);
}

// Writes length bytes to destination, each the transform of the source byte at the same
// position. A length of 0 or less writes nothing. The buffers must not overlap.
void TransformImageBytes(const char* source, std::int32_t length, char* destination);
