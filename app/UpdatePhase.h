#pragma once
// The phases of one press, and which phase may follow which. An update and a verification are
// two sequences over the same phases: the update proves the boot loader, erases, programs,
// checks the CRC and starts the firmware; the verification proves the boot loader, reads the
// CRC and, when it switched the tablet, starts the firmware again. Nothing else of the press
// decides what a reply means: a reply acts only in the phase that awaits it.

#include <cstdint>

enum class EUpdatePhase : std::uint8_t {
    Idle,             // no press yet
    Search,           // the tablet is looked for, the image checked, the hold taken
    Switch,           // the switch request goes to the tablet's firmware
    Connect,          // attempts to open its boot loader while it restarts
    ProveBootLoader,  // READ_BOOT_INFO: only its answer proves frames reach a boot loader
    Erase,            // ERASE_FLASH
    Program,          // PROGRAM_FLASH, frame after frame
    Check,            // READ_CRC
    Start,            // RUN_APPLICATION is on its way; the hold lasts until it has left
    Ended,            // the press is over; nothing of it goes to the tablet any more
};

// Which of the two sequences a press runs.
enum class EPressKind : std::uint8_t { Update, Verify };

// A short name for traces ("search", "prove-boot-loader", ...).
const char* PhaseName(EUpdatePhase phase);

// Whether a press of `kind` may go from `from` to `to`. A new press may begin from any phase
// (Search), and any phase may end (Ended).
[[nodiscard]] bool PhaseMayFollow(EPressKind kind, EUpdatePhase from, EUpdatePhase to);

// The tablet is being changed: erased, written or checked after writing. Ending in the first two
// leaves its flash not whole; in the check it holds the whole image, not verified
// (ImageWrittenWhole).
[[nodiscard]] constexpr bool WritesTablet(EPressKind kind, EUpdatePhase phase) {
    return kind == EPressKind::Update &&
           (phase == EUpdatePhase::Erase || phase == EUpdatePhase::Program ||
            phase == EUpdatePhase::Check);
}

// Every line of the image was written and answered, and its CRC is being read: ending now
// leaves the whole image in the flash, written but not verified.
[[nodiscard]] constexpr bool ImageWrittenWhole(EPressKind kind, EUpdatePhase phase) {
    return kind == EPressKind::Update && phase == EUpdatePhase::Check;
}

// The boot loader is connected and the press waits for its replies.
[[nodiscard]] constexpr bool TalksToBootLoader(EUpdatePhase phase) {
    return phase == EUpdatePhase::ProveBootLoader || phase == EUpdatePhase::Erase ||
           phase == EUpdatePhase::Program || phase == EUpdatePhase::Check;
}

// The tablet is in its boot loader: connected to it, or starting its firmware from there.
[[nodiscard]] constexpr bool InBootLoader(EUpdatePhase phase) {
    return TalksToBootLoader(phase) || phase == EUpdatePhase::Start;
}
