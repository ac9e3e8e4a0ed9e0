/*
 * Transforms image bytes through a 256-entry table built from TransformByte at compile time; the
 * build stops if the table is not its own inverse.
 */
#include "imagelib/TransformImageBytes.h"

#include <array>

namespace {

// All 256 transforms, worked out by the compiler: the image path then costs one load per byte.
constexpr std::array<std::uint8_t, 256> MakeTransformTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        table[value] = TransformByte(static_cast<std::uint8_t>(value));
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kTransformTable = MakeTransformTable();

constexpr bool IsFixedPointFreeInvolution() {
    for (unsigned value = 0; value < kTransformTable.size(); ++value) {
        const std::uint8_t image = kTransformTable[value];
        // The second test is the round trip: 0x00 maps to 0x6F, and 0x6F must map back to 0x00.
        if (image == value || kTransformTable[image] != value) {
            return false;
        }
    }
    return true;
}
static_assert(IsFixedPointFreeInvolution());

}  // namespace

void TransformImageBytes(const char* source, std::int32_t length, char* destination) {
    for (std::int32_t i = 0; i < length; ++i) {
        // Where char is signed, a byte from 0x80 up is negative and would index outside the table
        // without the inner cast.
        destination[i] = static_cast<char>(kTransformTable[static_cast<std::uint8_t>(source[i])]);
    }
}
