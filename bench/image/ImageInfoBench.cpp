// GetImageInfo and the whole-image check on the largest image the library carries: goal under
// 5 ms per call each.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/Crc16.h"
#include "image/FlashImage.h"
#include "image/HexSource.h"
#include "image/ImageCheck.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr std::int32_t kImageIndexCount = 7;

// The image with the most lines, whichever index holds it in this build.
bool LoadLargestImage(CHexSource& source) {
    HexLineList largest;
    for (std::int32_t index = 0; index < kImageIndexCount; ++index) {
        HexLineList lines;
        if (Kro_GetAsciiData(index, &lines) > 0 && lines.size() > largest.size()) {
            largest = std::move(lines);
        }
    }
    return source.UseImageLines(largest);
}

// Loads the largest image; false (and the benchmark skipped) when the library holds none.
bool LoadLargestImageOrSkip(benchmark::State& state, CHexSource& source) {
    if (LoadLargestImage(source)) return true;
    state.SkipWithError("the image library holds no image");
    return false;
}

void BM_GetImageInfo(benchmark::State& state) {
    CHexSource source;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    if (!LoadLargestImageOrSkip(state, source)) return;
    for (auto _ : state) {
        source.GetImageInfo(start, length, crc);
        benchmark::DoNotOptimize(crc);
    }
    state.counters["lines"] = static_cast<double>(source.LineCount());
    state.counters["rangeBytes"] = static_cast<double>(length);
}
BENCHMARK(BM_GetImageInfo)->Unit(benchmark::kMillisecond);

// The check made before anything is sent to the tablet: every line read and judged.
void BM_CheckHexImage(benchmark::State& state) {
    CHexSource source;
    if (!LoadLargestImageOrSkip(state, source)) return;
    CImageCheckResult result;
    for (auto _ : state) {
        result = CheckHexImage(source.Lines());
        benchmark::DoNotOptimize(result);
    }
    if (!result.Ok()) state.SkipWithError(DamagedImageText(result).c_str());
    state.counters["lines"] = static_cast<double>(source.LineCount());
}
BENCHMARK(BM_CheckHexImage)->Unit(benchmark::kMillisecond);

// The parts of one call, to see which one dominates.
void BM_FillFlashImage(benchmark::State& state) {
    std::vector<std::uint8_t> flash(kFlashImageSize);
    for (auto _ : state) {
        std::memset(flash.data(), kErasedFlashByte, kFlashImageSize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillFlashImage)->Unit(benchmark::kMillisecond);

void BM_RangeCrc(benchmark::State& state) {
    CHexSource source;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    if (!LoadLargestImageOrSkip(state, source)) return;
    source.GetImageInfo(start, length, crc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(source.FlashImage().data(), length));
    }
    state.counters["rangeBytes"] = static_cast<double>(length);
}
BENCHMARK(BM_RangeCrc)->Unit(benchmark::kMillisecond);

void BM_WalkRecords(benchmark::State& state) {
    CHexSource source;
    if (!LoadLargestImageOrSkip(state, source)) return;
    std::uint8_t record[kRecordBufferSize];
    for (auto _ : state) {
        source.Rewind();
        while (source.NextRecord(record) != 0) {
        }
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_WalkRecords)->Unit(benchmark::kMillisecond);

}  // namespace
