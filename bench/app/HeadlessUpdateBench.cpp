// A complete headless update of the largest sample image against the virtual tablet that moves
// one 64-byte report per millisecond in each direction (usb_timing=1, no other delays), from the
// press to "Burn success.", beside the wire-time floor: every report the update really sent and
// received, one millisecond each. Requests and answers alternate, so the two directions add up
// rather than overlap.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/cli/HeadlessUpdate.h"
#include "bench/app/LargestImageProduct.h"
#include "device/virtual/VirtualTabletPlatform.h"

namespace {

void BM_HeadlessUpdateAtUsbTiming(benchmark::State& state) {
    const ProductRecord product = LargestImageProduct();
    CVirtualTabletOptions options;
    const CError error =
        ParseVirtualTabletOptions("usb_timing=1,boot_delay_ms=0,erase_ms=0,program_ms=0", options);
    if (error.Failed()) {
        state.SkipWithError(error.Text().c_str());
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    double floorMs = 0;
    double written = 0;
    double read = 0;
    for (auto _ : state) {
        CVirtualTabletPlatform tablet(options);
        // The engine (and its one-second worker stop) lives outside the timed part.
        CHeadlessUpdate update(tablet, product, sink, sink, EConsoleKind::Lines);
        const auto start = std::chrono::steady_clock::now();
        const UpdateOutcome outcome = update.RunUntilOutcome();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const CVirtualTabletStats stats = tablet.Stats();
        update.Finish(outcome);
        if (outcome != UpdateOutcome::Success) {
            state.SkipWithError("the update did not end in \"Burn success.\"");
            break;
        }
        state.SetIterationTime(elapsed.count());
        written = stats.reportsWritten;
        read = stats.reportsRead;
        floorMs = written + read;
        state.counters["ratio_to_floor"] = elapsed.count() * 1000.0 / floorMs;
    }
    std::fclose(sink);
    state.counters["floor_ms"] = floorMs;
    state.counters["reports_written"] = written;
    state.counters["reports_read"] = read;
}

BENCHMARK(BM_HeadlessUpdateAtUsbTiming)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
