#pragma once
// How an update ended, and the exit status of the headless mode for each ending.

#include <cstdint>

enum class UpdateOutcome : std::uint8_t {
    None,                // no update has ended since the last press
    Success,             // "Burn success."
    VerificationFailed,  // "Verification failed"
    NoDevice,            // no configured product's device present
    NoBootLoader,        // the boot-loader device did not open in 20 attempts
    NoImage,             // no firmware image for the product
    NoResponse,          // a command 1 to 4 stayed unanswered after all its tries
    BadImage,            // the image is damaged or has nothing to program
    Unplugged,           // the tablet left the bus during the update
    Interrupted,         // ended by an interrupt request (system/InterruptRequest.h)
    // The endings of a verification (--verify), which never erases or writes.
    FirmwareCurrent,   // the tablet's CRC over the image's range equals the image's
    FirmwareDiffers,   // it does not
    LeftInBootLoader,  // the tablet was found in its boot loader and is left there
    TabletHeld,        // another program is updating the tablet; nothing was sent to it
};

// Exit status of the program. 0 only for "Burn success."; every failure has its own number.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitVerificationFailed = 1,
    kExitUsage = 2,             // unknown option, bad --simulate options, refused trace or state
    kExitConfigMissing = 3,     // no configRepairer.ini beside the program, or none it can use
    kExitNoDevice = 4,          // no tablet found (or its node could not be opened)
    kExitNoBootLoader = 5,      // the tablet did not come back in its boot loader
    kExitNoImage = 6,           // no firmware image for the configured tablet model
    kExitNoResponse = 7,        // the device stopped answering (the text names the command)
    kExitBadImage = 8,          // the firmware image is damaged (nothing was sent to the tablet)
    kExitNoDisplay = 9,         // window mode without a display
    kExitUnplugged = 10,        // the tablet went away during the update
    kExitFirmwareDiffers = 11,  // --verify: the tablet's firmware is not the image
    kExitInBootLoader = 12,     // --verify: the tablet was in its boot loader and stays there
    kExitTabletHeld = 13,       // another program is updating the tablet: nothing was sent
    kExitInterrupted = 130,     // an update ended by a signal (128 + SIGINT, as shells do)
};

constexpr int ExitStatusOf(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Success:
            return kExitSuccess;
        case UpdateOutcome::VerificationFailed:
            return kExitVerificationFailed;
        case UpdateOutcome::NoDevice:
            return kExitNoDevice;
        case UpdateOutcome::NoBootLoader:
            return kExitNoBootLoader;
        case UpdateOutcome::NoImage:
            return kExitNoImage;
        case UpdateOutcome::NoResponse:
            return kExitNoResponse;
        case UpdateOutcome::BadImage:
            return kExitBadImage;
        case UpdateOutcome::Unplugged:
            return kExitUnplugged;
        case UpdateOutcome::Interrupted:
            return kExitInterrupted;
        case UpdateOutcome::FirmwareCurrent:
            return kExitSuccess;
        case UpdateOutcome::FirmwareDiffers:
            return kExitFirmwareDiffers;
        case UpdateOutcome::LeftInBootLoader:
            return kExitInBootLoader;
        case UpdateOutcome::TabletHeld:
            return kExitTabletHeld;
        case UpdateOutcome::None:
            break;
    }
    return kExitNoResponse;
}
