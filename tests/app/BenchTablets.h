#pragma once
// The virtual tablets of a repair bench for the tests of the window with several tablets: tablet
// k (from 0) at port "1-(k+1)", back from its restarts at once, each tuned as the test asks.

#include <functional>
#include <memory>
#include <vector>

#include "device/virtual/VirtualTabletBus.h"
#include "device/virtual/VirtualTabletPlatform.h"

using TuneTablet = std::function<void(std::size_t tablet, CVirtualTabletOptions& options)>;

inline std::vector<std::unique_ptr<CVirtualTabletPlatform>> BenchTablets(
    std::size_t count, const TuneTablet& tune = {}) {
    std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets;
    for (std::size_t k = 0; k < count; ++k) {
        CVirtualTabletOptions options;
        options.bootDelayMs = 0;
        if (tune) tune(k, options);
        tablets.push_back(std::make_unique<CVirtualTabletPlatform>(options, nullptr,
                                                                   CVirtualTabletBus::PortOf(k)));
    }
    return tablets;
}
