#pragma once
// The faults of one soak run, drawn from a seed: a few virtual-tablet fault options at once, and
// what they allow the run to end with.

#include <cstdint>
#include <string>
#include <vector>

// What happens around the program while it runs, beside the tablet's faults.
enum class ESoakHazard {
    None,
    ClosedPipe,  // standard output is a pipe whose reader goes away after the first line
    EarlyQuit,   // SIGQUIT right after the first line (the search): an orderly interrupt
    // Several tablets only: SIGQUIT once the first tablet is being written; each tablet then
    // ends interrupted, or as its faults allow when it ended before.
    QuitWhileBurning,
    // Standard output and error are pipes already full (a reader far behind) that nobody reads
    // for stallMs; the run must end as if they were read, and what is not read by its end is
    // judged like a cut output.
    StalledReader,
    // The state file's folder cannot take a file (a path under a regular file): the run must
    // end at once with exit 2 naming the state file, the tablet untouched.
    UnwritableStateFolder,
};

struct CFaultPlan {
    std::string options;  // for --simulate=, without state= (the soak adds it)
    bool badCrc = false;
    std::uint8_t silent = 0;  // command never answered; 0: none
    bool vanishes = false;    // vanish_after is set
    bool lossy = false;       // drop or corrupt is set: any command may go unanswered
    bool corrupts = false;    // corrupt is set: a damaged frame might pass its CRC
    // late_boot_info_ms: the boot loader's first answer may come after READ_BOOT_INFO was
    // given up, and nothing is erased before it.
    std::uint32_t lateBootInfoMs = 0;
    ESoakHazard hazard = ESoakHazard::None;
    std::uint32_t stallMs = 0;  // ESoakHazard::StalledReader: how long nobody reads
    bool faultFree = false;     // a tablet beside faulted ones, with none of its own
};

// The plan of run `run` of the soak seeded `seed`; the same seed and run give the same plan.
CFaultPlan DrawFaultPlan(std::uint64_t seed, std::uint32_t run);

// The plan of one soak run: one tablet on the bus, or 2 to 4 of them updated all at once, each
// with faults of its own or none.
struct CSoakPlan {
    std::string options;             // for --simulate=, without state=; "tablets=N,key@k=value"
    std::vector<CFaultPlan> tablet;  // tablet k (from 1) at [k - 1]; its options without "@k"
    ESoakHazard hazard = ESoakHazard::None;
    std::uint32_t stallMs = 0;
    bool Several() const { return tablet.size() > 1; }
};

// About one run in four has several tablets; the runs of one tablet are those DrawFaultPlan gives.
CSoakPlan DrawSoakPlan(std::uint64_t seed, std::uint32_t run);
