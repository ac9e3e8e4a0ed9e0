#include "tests/soak/FaultPlan.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Each fault once at most; two or three of them in one run, now and then one alone.
enum EFault {
    kDrop,
    kCorrupt,
    kReplyDelay,
    kLateBootInfo,
    kVanish,
    kSilent,
    kBadCrc,
    kStartInBoot,
    kRestartDelay
};
constexpr int kFaultKinds = 9;

std::string Item(const char* key, const std::string& value) {
    return std::string(key) + "=" + value;
}

}  // namespace

namespace {

// The faults of one tablet, drawn from `dice`; no hazard.
CFaultPlan DrawTabletFaults(std::mt19937_64& dice) {
    auto below = [&dice](std::uint64_t bound) { return dice() % bound; };
    CFaultPlan plan;
    std::vector<std::string> items = {"boot_delay_ms=" + std::to_string(below(400)),
                                      "seed=" + std::to_string(dice())};
    const int count = 1 + static_cast<int>(below(3));
    bool chosen[kFaultKinds] = {};
    for (int i = 0; i < count; ++i) chosen[below(kFaultKinds)] = true;

    // Loss rates low enough that most updates get through after a retransmission or two (each
    // costs a 5 s time-out), high enough that some commands are given up.
    const char* rates[] = {"0.0001", "0.0003", "0.001"};
    if (chosen[kDrop]) {
        items.push_back(Item("drop", rates[below(3)]));
        plan.lossy = true;
    }
    if (chosen[kCorrupt]) {
        items.push_back(Item("corrupt", rates[below(3)]));
        plan.lossy = plan.corrupts = true;
    }
    if ((chosen[kDrop] || chosen[kCorrupt]) && below(2) == 0) {
        const char* directions[] = {"in", "out"};
        items.push_back(Item("fault_dir", directions[below(2)]));
    }
    // Every answer is late by this much: 500 frames make 20 ms ten seconds more.
    if (chosen[kReplyDelay]) items.push_back(Item("reply_delay_ms", std::to_string(below(21))));
    if (chosen[kLateBootInfo]) {
        plan.lateBootInfoMs = static_cast<std::uint32_t>(100 + below(7000));
        items.push_back(Item("late_boot_info_ms", std::to_string(plan.lateBootInfoMs)));
    }
    if (chosen[kVanish]) {
        items.push_back(Item("vanish_after", std::to_string(below(600))));
        plan.vanishes = true;
    }
    if (chosen[kSilent]) {
        plan.silent = static_cast<std::uint8_t>(1 + below(5));
        items.push_back(Item("silent", std::to_string(plan.silent)));
    }
    if (chosen[kBadCrc]) {
        items.push_back("bad_crc=1");
        plan.badCrc = true;
    }
    if (chosen[kStartInBoot]) items.push_back("start_in_boot=1");
    // The firmware answers the switch request and restarts up to 1.5 s later, still on the bus
    // meanwhile: no boot-loader frame may reach it (within the connect step's 4 s, with the
    // boot delay of up to 0.4 s).
    if (chosen[kRestartDelay]) {
        items.push_back(Item("restart_delay_ms", std::to_string(1 + below(1500))));
    }
    for (const std::string& item : items) {
        if (!plan.options.empty()) plan.options += ',';
        plan.options += item;
    }
    return plan;
}

// Around the program, not in the tablets, one run in eight each.
ESoakHazard DrawHazard(std::mt19937_64& dice, std::uint32_t& stallMs) {
    switch (dice() % 8) {
        case 0:
            return ESoakHazard::ClosedPipe;
        case 1:
            return ESoakHazard::EarlyQuit;
        case 2:
            // From a moment to far beyond most updates (the reader of `| less` gone for coffee).
            stallMs = 500 + static_cast<std::uint32_t>(dice() % 20000);
            return ESoakHazard::StalledReader;
        case 3:
            return ESoakHazard::UnwritableStateFolder;
        default:
            return ESoakHazard::None;
    }
}

// "key=value,key=value" for tablet k alone: "key@k=value,key@k=value".
std::string OptionsOfTablet(const std::string& options, std::uint32_t k) {
    std::string own;
    std::size_t from = 0;
    while (from <= options.size()) {
        std::size_t comma = options.find(',', from);
        if (comma == std::string::npos) comma = options.size();
        const std::string item = options.substr(from, comma - from);
        const std::size_t equals = item.find('=');
        if (!own.empty()) own += ',';
        own += item.substr(0, equals) + "@" + std::to_string(k) + item.substr(equals);
        from = comma + 1;
    }
    return own;
}

}  // namespace

CFaultPlan DrawFaultPlan(std::uint64_t seed, std::uint32_t run) {
    std::mt19937_64 dice(seed * 0x9E3779B97F4A7C15ull + run);
    CFaultPlan plan = DrawTabletFaults(dice);
    // Drawn last, so that a seed still gives the tablet faults it gave before.
    plan.hazard = DrawHazard(dice, plan.stallMs);
    return plan;
}

CSoakPlan DrawSoakPlan(std::uint64_t seed, std::uint32_t run) {
    // Dice of their own for the bus, so that a run of one tablet keeps the faults its seed gave
    // before there were runs of several.
    std::mt19937_64 dice((seed ^ 0xA5A5A5A5DEADBEEFull) * 0xD1B54A32D192ED03ull + run);
    auto below = [&dice](std::uint64_t bound) { return dice() % bound; };
    CSoakPlan plan;
    if (below(4) != 0) {
        plan.tablet.push_back(DrawFaultPlan(seed, run));
        plan.hazard = plan.tablet[0].hazard;
        plan.stallMs = plan.tablet[0].stallMs;
        plan.options = plan.tablet[0].options;
        return plan;
    }
    const std::uint32_t count = 2 + static_cast<std::uint32_t>(below(3));
    // Each tablet has faults of its own or none; at least one of each kind.
    std::vector<bool> faulted(count);
    for (std::uint32_t k = 0; k < count; ++k) faulted[k] = below(3) != 0;
    const std::uint32_t flip = static_cast<std::uint32_t>(below(count));
    if (std::find(faulted.begin(), faulted.end(), true) == faulted.end()) faulted[flip] = true;
    if (std::find(faulted.begin(), faulted.end(), false) == faulted.end()) faulted[flip] = false;
    plan.options = "tablets=" + std::to_string(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        CFaultPlan tablet;
        if (faulted[k]) {
            tablet = DrawTabletFaults(dice);
        } else {
            tablet.options = "boot_delay_ms=" + std::to_string(below(400));
            tablet.faultFree = true;
        }
        plan.options += "," + OptionsOfTablet(tablet.options, k + 1);
        plan.tablet.push_back(std::move(tablet));
    }
    plan.hazard = DrawHazard(dice, plan.stallMs);
    if (plan.hazard == ESoakHazard::EarlyQuit && below(2) == 0) {
        plan.hazard = ESoakHazard::QuitWhileBurning;
    }
    for (CFaultPlan& tablet : plan.tablet) {
        tablet.hazard = plan.hazard;
        tablet.stallMs = plan.stallMs;
    }
    return plan;
}
