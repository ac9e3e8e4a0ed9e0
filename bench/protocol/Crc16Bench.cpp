// Crc16 (16-entry nibble table) against a 256-entry byte table, over a frame-sized buffer and
// over the whole 5 MiB flash image that the image CRC runs on.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/Crc16.h"
#include "image/HexAddress.h"

namespace {

// Each entry is the CRC register after its index, placed in the high byte, has gone through eight
// shifts. For index 1, seven shifts take 0x0100 to 0x8000; the eighth drops the top bit and XORs
// in 0x1021, so table[1] is 0x1021.
constexpr std::array<std::uint16_t, 256> MakeByteTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint16_t i = 0; i < 256; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i << 8);
        for (int step = 0; step < 8; ++step)
            reg = static_cast<std::uint16_t>((reg & 0x8000u) ? (reg << 1) ^ 0x1021u : reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kByteTable = MakeByteTable();

std::uint16_t Crc16ByteTable(const std::uint8_t* data, std::uint32_t length) {
    std::uint16_t crc = 0;
    // The index stays within 0 to 255 because crc has 16 bits. From 0, a byte 0x01 gives 0x1021; a
    // following 0x00 picks entry 0x10 (0x1231) and gives 0x2100 ^ 0x1231 = 0x3331.
    for (std::uint32_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kByteTable[(crc >> 8) ^ data[i]]);
    return crc;
}

std::vector<std::uint8_t> Buffer(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // A fixed pattern, the same in each run: 7, 138, then 13 (269 cut to eight bits).
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

template <std::uint16_t (*Crc)(const std::uint8_t*, std::uint32_t)>
void BM_Crc16(benchmark::State& state) {
    // Filled before the timed loop, so neither this nor the check below counts in the figures.
    const std::vector<std::uint8_t> data = Buffer(static_cast<std::size_t>(state.range(0)));
    // The two variants must agree, or the comparison means nothing.
    if (Crc(data.data(), static_cast<std::uint32_t>(data.size())) !=
        Crc16(data.data(), static_cast<std::uint32_t>(data.size()))) {
        state.SkipWithError("CRC variants disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc(data.data(), static_cast<std::uint32_t>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Crc16<Crc16>)->Name("Crc16/nibble")->Arg(256)->Arg(kFlashImageSize);
BENCHMARK(BM_Crc16<Crc16ByteTable>)->Name("Crc16/byte_table")->Arg(256)->Arg(kFlashImageSize);
