#include "tests/soak/FaultPlan.h"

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

CFaultPlan DrawFaultPlan(std::uint64_t seed, std::uint32_t run) {
    std::mt19937_64 dice(seed * 0x9E3779B97F4A7C15ull + run);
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
    // Around the program, not in the tablet, one run in eight each; drawn last, so that a seed
    // still gives the tablet faults it gave before.
    switch (below(8)) {
        case 0:
            plan.hazard = ESoakHazard::ClosedPipe;
            break;
        case 1:
            plan.hazard = ESoakHazard::EarlyQuit;
            break;
        default:
            break;
    }

    for (const std::string& item : items) {
        if (!plan.options.empty()) plan.options += ',';
        plan.options += item;
    }
    return plan;
}
