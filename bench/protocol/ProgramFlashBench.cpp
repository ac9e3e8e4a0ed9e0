// Composing every PROGRAM_FLASH frame of the largest sample image, as the window's first frame
// and the worker's follow-ups do (goal: all frames of an image in well under 2 ms).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/BootEngine.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

namespace {

// The image's lines as the library hands them out: one LF each, no CR.
std::vector<std::string> ReadImageLines(const char* path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line + "\n");
    }
    return lines;
}

// About 260 KB of text shaped like a sample image: 16-byte data records under one extended
// linear address record, then an end-of-file record.
std::vector<std::string> MakeImageLines() {
    std::vector<std::string> lines = {":020000041D00DD\n"};
    char line[64];
    for (unsigned k = 0; k < 5800; ++k) {
        const unsigned address = (k * 16) & 0xFFFF;
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        std::string data;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned b = (k * 31 + i * 7) & 0xFF;
            sum += b;
            std::snprintf(line, sizeof line, "%02X", b);
            data += line;
        }
        std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", address, data.c_str(),
                      (0x100 - (sum & 0xFF)) & 0xFF);
        lines.push_back(line);
    }
    lines.push_back(":00000001FF\n");
    return lines;
}

void BM_ComposeAllProgramFlashFrames(benchmark::State& state) {
    std::vector<std::string> lines = ReadImageLines(MENDRIX_LARGEST_SAMPLE_IMAGE);
    const bool sample = !lines.empty();
    if (!sample) lines = MakeImageLines();

    FakeClock clock;
    ScriptedHidBus platform(clock);
    CHidDevice device(platform);
    CBootEngine engine(device, clock);
    CBootEngineTestPeer peer(engine);
    peer.SetLines(lines);

    std::size_t frames = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        frames = 0;
        bytes = 0;
        peer.SetFirstBatch(true);
        while (engine.QueueCommand(PROGRAM_FLASH, 3, 5000)) {
            peer.SetFirstBatch(false);
            ++frames;
            bytes += peer.FrameLen();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["wire_bytes"] = static_cast<double>(bytes);
    state.counters["sample_image"] = sample ? 1 : 0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

}  // namespace

BENCHMARK(BM_ComposeAllProgramFlashFrames)->Unit(benchmark::kMicrosecond);
