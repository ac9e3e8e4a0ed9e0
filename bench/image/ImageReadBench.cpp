// Reading a firmware image (CFirmwareImage):
// - FullFlash: a file that fills the 5 MiB program flash with 16-byte records (written by the
//   benchmark, CR LF, as `--image` gets it), read, checked, laid out and walked once as
//   programming walks it. Counter peak_heap_MB: the most heap held at once above what was held
//   before (counted by HeapMeter.cpp), text_MB the file's size, peak_per_text their ratio. Goal:
//   at most 2 x the text + 30 MB.
// - CheckAndLayout: the largest image the library carries, from its lines to the verdict, the
//   range and the CRC. Goal: 1 ms. LayOut and RangeCrc: its parts after the records are read.
// The figures beside the old path (two readers, three walks) are in docs/reliability.md.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "base/Crc16.h"
#include "bench/app/HeapMeter.h"
#include "image/FirmwareImage.h"
#include "image/HexFile.h"
#include "imagelib/Tolvane.h"

namespace {

constexpr std::uint32_t kFullFlashBytes = 0x500000u;
constexpr std::uint32_t kRecordData = 16;
constexpr double kMegabyte = 1e6;

void AppendRecord(std::string& text, std::uint8_t type, std::uint16_t address,
                  const std::uint8_t* data, std::size_t length) {
    char pair[3];
    std::uint8_t sum = static_cast<std::uint8_t>(length + (address >> 8) + address + type);
    text += ':';
    auto put = [&](std::uint8_t b) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    };
    put(static_cast<std::uint8_t>(length));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < length; ++i) {
        put(data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    put(static_cast<std::uint8_t>(0x100 - sum));
    text += "\r\n";
}

// The whole program flash (0x1D000000 to 0x1D4FFFFF) in 16-byte data records, an extended linear
// address record before every 64 KiB, and the end-of-file record.
std::string FullFlashText() {
    std::string text;
    text.reserve(15u << 20);
    std::array<std::uint8_t, kRecordData> data{};
    for (std::uint32_t offset = 0; offset < kFullFlashBytes; offset += kRecordData) {
        if (offset % 0x10000u == 0) {
            const std::uint16_t upper = static_cast<std::uint16_t>(0x1D00u + (offset >> 16));
            const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                          static_cast<std::uint8_t>(upper)};
            AppendRecord(text, 0x04, 0, base, 2);
        }
        for (std::uint32_t i = 0; i < kRecordData; ++i)
            data[i] = static_cast<std::uint8_t>(offset / kRecordData * 7 + i);
        AppendRecord(text, 0x00, static_cast<std::uint16_t>(offset), data.data(), data.size());
    }
    AppendRecord(text, 0x01, 0, nullptr, 0);
    return text;
}

// The file of FullFlashText, written once per run.
const std::string& FullFlashFile(std::size_t& textBytes) {
    static std::size_t bytes = 0;
    static const std::string path = [] {
        const std::string name = "/tmp/mendrix-image-bench-full-flash.hex";
        const std::string text = FullFlashText();
        bytes = text.size();
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        return name;
    }();
    textBytes = bytes;
    return path;
}

void ReportPeak(benchmark::State& state, std::size_t peak, std::size_t textBytes) {
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / kMegabyte;
    state.counters["text_MB"] = static_cast<double>(textBytes) / kMegabyte;
    state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(textBytes);
}

// The file read once into the image (check, layout, CRC), and programming's walk.
void BM_FullFlash(benchmark::State& state) {
    std::size_t textBytes = 0;
    const std::string& path = FullFlashFile(textBytes);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapmeter::LiveBytes();
        heapmeter::ResetPeak();
        {
            CFirmwareImage image;
            if (const CError error = ReadFirmwareFile(path, image); error.Failed())
                state.SkipWithError(error.Text().c_str());
            if (!image.Whole()) state.SkipWithError("the image is refused");
            const auto shared = std::make_shared<const CFirmwareImage>(std::move(image));
            std::size_t sent = 0;
            for (std::size_t i = 0; i < shared->RecordCount(); ++i)
                sent += shared->Record(i).size();
            benchmark::DoNotOptimize(sent);
        }
        peak = heapmeter::PeakBytes() - before;
    }
    ReportPeak(state, peak, textBytes);
}
BENCHMARK(BM_FullFlash)->Unit(benchmark::kMillisecond)->Iterations(3);

// The lines of the largest image the library carries.
const HexLineList& LargestLines() {
    static const HexLineList largest = [] {
        HexLineList best;
        for (std::int32_t index = 0; index < 7; ++index) {
            HexLineList lines;
            if (Kro_GetAsciiData(index, &lines) > 0 && lines.size() > best.size()) {
                best = std::move(lines);
            }
        }
        return best;
    }();
    return largest;
}

void BM_CheckAndLayout(benchmark::State& state) {
    const HexLineList& lines = LargestLines();
    if (lines.empty()) {
        state.SkipWithError("the image library holds no image");
        return;
    }
    for (auto _ : state) {
        const CFirmwareImage image = CFirmwareImage::FromLines(lines);
        benchmark::DoNotOptimize(image.Range().crc);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_CheckAndLayout)->Unit(benchmark::kMillisecond);

// The flash range and CRC of the image's records, without reading the text.
void BM_LayOut(benchmark::State& state) {
    const CFirmwareImage image = CFirmwareImage::FromLines(LargestLines());
    if (!image.Whole()) {
        state.SkipWithError("the image library holds no whole image");
        return;
    }
    for (auto _ : state) {
        const CFlashRange range = MeasureFlashWithCrc(image.Records());
        benchmark::DoNotOptimize(range.crc);
    }
    state.counters["rangeBytes"] = static_cast<double>(image.Range().length);
}
BENCHMARK(BM_LayOut)->Unit(benchmark::kMillisecond);

void BM_RangeCrc(benchmark::State& state) {
    const CFirmwareImage image = CFirmwareImage::FromLines(LargestLines());
    const std::vector<std::uint8_t> bytes = image.FlashBytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    }
    state.counters["rangeBytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RangeCrc)->Unit(benchmark::kMillisecond);

}  // namespace
