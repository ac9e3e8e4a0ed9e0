#pragma once
// What the user should do after each ending of an update: one table for the window, the
// console and any other face, so that every face gives the same next step.

#include <string>

#include "app/ExitStatus.h"
#include "device/HidPlatform.h"
#include "system/TabletHold.h"

struct CAdviceContext {
    // ERASE_FLASH had been queued: the tablet may hold part of an image, in its boot loader.
    bool tabletTouched = false;
    // Every line of the image was written and answered, and its CRC was being read: the flash
    // holds the whole image, not yet verified.
    bool imageWritten = false;
    // The press only read the tablet (--verify): nothing was erased or written.
    bool verifying = false;
    // Where configRepairer.ini was read ("" when unknown).
    std::string configPath;
    // It held no product record: what it held and what to do (NoRecordAdvice); "" when it did.
    std::string configProblem;
    // Device nodes the search could not open for lack of rights, newline-separated.
    std::string deniedPaths;
    // The image is a file of the user's (--image), named here; empty for the built-in image.
    std::string imageFile;
    // The switch request never left: the node it needed, why (None: it did, or none was made)
    // and the system's own words for it.
    std::string switchNode;
    HidOpenError switchError = HidOpenError::None;
    std::string switchReason;
    // The program that holds the tablet ("Mendrix, process 1234"); empty when not known.
    std::string holder;
    // The hold could not be made although no other program was found holding the tablet.
    CHoldFailure holdFailure;
    // The tablet's USB port could not be read, and several boot loaders of its model were on
    // the bus: the connect step could not tell which one it was.
    bool bootLoaderUntold = false;
};

// The next step after `outcome`; "" for success and for no ending yet.
std::string AdviceFor(UpdateOutcome outcome, const CAdviceContext& context);
