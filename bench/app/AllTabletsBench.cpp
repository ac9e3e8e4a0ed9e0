// Mendrix --all beside a single update, side by side in each iteration: one tablet updated the
// plain way (as `Mendrix --cli`), then four tablets updated at once (as `Mendrix --cli --all`),
// every tablet moving one 64-byte report per millisecond each way (usb_timing=1, the other
// timings as a real tablet's). Each run is timed from the press to the end of its last update,
// engines stopped; the heap is measured above what the virtual tablets (flash and all) hold
// before the press, so that the figure is the program's own.
//
// Counters: time_ratio = four at once / one, heap_ratio the same for the peak heap.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/AllTablets.h"
#include "app/cli/HeadlessRequest.h"
#include "app/cli/HeadlessUpdate.h"
#include "bench/app/HeapMeter.h"
#include "bench/app/LargestImageProduct.h"
#include "device/TabletInventory.h"
#include "device/virtual/VirtualTabletBus.h"

namespace {

constexpr std::size_t kTablets = 4;

std::unique_ptr<CVirtualTabletBus> MakeBus(std::size_t tablets,
                                           const CVirtualTabletOptions& options) {
    std::vector<std::unique_ptr<CVirtualTabletPlatform>> list;
    for (std::size_t i = 0; i < tablets; ++i) {
        list.push_back(std::make_unique<CVirtualTabletPlatform>(options, nullptr,
                                                                CVirtualTabletBus::PortOf(i)));
    }
    return std::make_unique<CVirtualTabletBus>(std::move(list));
}

struct CRunFigures {
    double seconds = 0;
    double peakHeapBytes = 0;
    bool success = false;
};

// Measures `run` on a bus already built.
template <typename Run>
CRunFigures Measure(Run run) {
    const std::size_t before = heapmeter::LiveBytes();
    heapmeter::ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    const bool success = run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), static_cast<double>(heapmeter::PeakBytes() - before), success};
}

void BM_FourTabletsAtOnceBesideOne(benchmark::State& state) {
    const ProductRecord product = LargestImageProduct();
    CVirtualTabletOptions options;
    if (const CError error = ParseVirtualTabletOptions("usb_timing=1", options); error.Failed()) {
        state.SkipWithError(error.Text().c_str());
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    const CProductConfigRead config{ConfigStatus::Loaded, {}, {}};
    CFaceRequest request;
    CRunFigures one;
    CRunFigures all;
    for (auto _ : state) {
        const std::unique_ptr<CVirtualTabletBus> single = MakeBus(1, options);
        one = Measure([&] {
            CHeadlessUpdate update(*single, product, sink, sink, EConsoleKind::Lines);
            PrepareHeadlessUpdate(update, *single, request, product, config, {});
            return update.Run() == UpdateOutcome::Success;
        });
        const std::unique_ptr<CVirtualTabletBus> four = MakeBus(kTablets, options);
        const std::vector<std::string> ports = TabletPorts(*four, TabletModelOf(product));
        all = Measure([&] {
            CStdioLines lines(sink);
            return ports.size() == kTablets && RunAllTablets(*four, request, product, config, ports,
                                                             lines, lines) == kExitSuccess;
        });
        if (!one.success || !all.success) {
            state.SkipWithError("an update did not end in \"Burn success.\"");
            break;
        }
        state.SetIterationTime(all.seconds);
    }
    std::fclose(sink);
    state.counters["one_s"] = one.seconds;
    state.counters["four_s"] = all.seconds;
    state.counters["time_ratio"] = all.seconds / one.seconds;
    state.counters["one_heap_MiB"] = one.peakHeapBytes / (1024.0 * 1024.0);
    state.counters["four_heap_MiB"] = all.peakHeapBytes / (1024.0 * 1024.0);
    state.counters["heap_ratio"] = all.peakHeapBytes / one.peakHeapBytes;
}

BENCHMARK(BM_FourTabletsAtOnceBesideOne)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
