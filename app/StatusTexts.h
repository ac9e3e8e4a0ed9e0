#pragma once
// The texts the user sees: the status line and the two message boxes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kTextFindDevice = "find device...";
constexpr const char* kTextBootloaderMode = "Bootloader Mode,Please Wait...";
constexpr const char* kTextNoBootLoader = "The device is not support or config.ini is not right.";
// The switch request could not even be sent (its device node could not be opened).
constexpr const char* kTextSwitchNotSent =
    "The boot-loader switch request could not be sent to the tablet.";
// The tablet's USB port cannot be read, and more than one boot loader of the model is on the
// bus: any of them could be another tablet's, so none is opened.
constexpr const char* kTextBootLoaderUntold =
    "Several tablets are waiting in their boot loader and this tablet's USB port cannot be read: "
    "Mendrix cannot tell which one it switched, and wrote none.";
constexpr const char* kAdviceBootLoaderUntold =
    "Nothing was erased. Unplug every other tablet of this model, then run Mendrix again.";
constexpr const char* kTextBurning = "Burning...Please do not pull out device.";
constexpr const char* kTextNoImage = "Sorry,can not open resource of current device.";
constexpr const char* kTextDeviceOk = "The Device is OK";
constexpr const char* kTextDeviceNonsupport = "The Device is nonsupport";
constexpr const char* kTextBurnSuccess = "Burn success.";
constexpr const char* kTextVerificationFailed = "Verification failed";
constexpr const char* kTextNoResponseReadBootInfo =
    "No Response from the device. READ_BOOT_INFO Operation failed";
constexpr const char* kTextNoResponseEraseFlash =
    "No Response from the device. ERASE_FLASH Operation failed";
constexpr const char* kTextNoResponseProgramFlash =
    "No Response from the device. PROGRAM_FLASH Operation failed";
constexpr const char* kTextNoResponseReadCrc =
    "No Response from the device. READ_CRC Operation failed";
// A write to the tablet overran every bound and the worker could not be stopped: the program
// can only end (the engine's worker is still inside the system's call).
constexpr const char* kTextStoppedTakingReports =
    "The tablet stopped taking reports: Mendrix cannot reach it any more and must be closed.";
// The image's first line yields no record, so PROGRAM_FLASH cannot even be composed.
constexpr const char* kTextBadImage =
    "The firmware image has no record to write. PROGRAM_FLASH Operation failed";
// Programming ended before the last line of the image went out, or the image's range could not
// be built from every line: the tablet holds part of the image at most.
constexpr const char* kTextProgramCutShort =
    "Programming stopped before the end of the firmware image. The tablet's firmware is "
    "incomplete.";
// The tablet left the bus after the boot-loader device was opened.
constexpr const char* kTextUnpluggedBeforeErase =
    "The tablet went away before its firmware was erased: the firmware is unchanged.";
constexpr const char* kTextUnpluggedDuringUpdate =
    "The tablet was unplugged during the update: its firmware is incomplete.";
// The tablet left the bus while its CRC was being read: every line of the image was written.
constexpr const char* kTextUnpluggedBeforeCheck =
    "The tablet was unplugged before its firmware was checked: the whole image was written but "
    "not verified.";

// The user ended the update (Ctrl-C, or the window closed while the tablet was written).
constexpr const char* kTextInterrupted = "Update interrupted.";
// The same for a verification (--verify), which never erases or writes.
constexpr const char* kTextVerificationInterrupted = "Verification interrupted.";
constexpr const char* kTextTabletHeld = "The tablet is being updated by another program.";
// The hold could not be made: the lock file's path and what is wrong with it follow.
constexpr const char* kTextHoldFailedPrefix = "The tablet cannot be held: the lock file ";
constexpr const char* kTextWarningPrefix = "Warning: ";
constexpr const char* kAdviceInterruptedWhileUpdating =
    "The tablet's firmware is incomplete. The tablet stays in its boot loader: run Mendrix "
    "again to finish the update before unplugging it.";
// Every line of the image was written and answered; what stopped was the reading of its CRC.
constexpr const char* kAdviceInterruptedBeforeCheck =
    "The whole firmware image was written, but the update stopped before its CRC was checked: "
    "the firmware is not verified and not started, and the tablet stays in its boot loader. Run "
    "Mendrix --verify to check the firmware and start it, or run Mendrix again to write it "
    "again, before unplugging the tablet.";
constexpr const char* kAdviceCheckNotAnswered =
    "The whole firmware image was written, but the tablet did not answer when asked for its "
    "CRC: the firmware is not verified and not started, and the tablet stays in its boot "
    "loader. Unplug the tablet, plug it in again and run Mendrix --verify to check the firmware "
    "and start it, or run Mendrix again to write it again.";
constexpr const char* kAdviceVerificationInterrupted =
    "Nothing was erased or written: the tablet's firmware is unchanged. If the tablet stays in "
    "its boot loader, run Mendrix --verify again: it reads the firmware there and starts it "
    "when it equals the image.";
constexpr const char* kAdviceInterruptedBeforeErase =
    "Nothing was erased: the tablet's firmware is unchanged. If it stays in its boot loader, "
    "unplug it and plug it in again.";
// Asked before the window closes while the tablet is being erased, written or verified.
constexpr const char* kQuestionCloseWhileWriting =
    "The tablet is being updated. Closing Mendrix now stops the update and leaves the tablet in "
    "its boot loader with an incomplete firmware, until Mendrix runs again and finishes the "
    "update.\n\nClose anyway?";

// What to do next, for the endings that leave the tablet without a working firmware.
constexpr const char* kAdviceRunAgainBeforeUnplugging =
    "The tablet stays in its boot loader with an incomplete firmware. Run Mendrix again to "
    "finish the update before unplugging the tablet.";
constexpr const char* kAdviceVerificationFailed =
    "The firmware on the tablet does not match the image, so it was not started: the tablet "
    "stays in its boot loader. Run Mendrix again to repeat the update before unplugging the "
    "tablet.";
constexpr const char* kAdvicePlugInAndRunAgain =
    "Plug the tablet in again and run Mendrix: it finds the tablet in its boot loader and "
    "finishes the update.";
constexpr const char* kAdviceNoResponseWhileUpdating =
    "The tablet stopped answering during the update and its firmware is incomplete. Unplug the "
    "tablet, plug it in again and run Mendrix to finish the update.";

// Verification (--verify) and an image file of the user's (--image).
constexpr const char* kTextFoundInBootLoader =
    "The tablet is in its boot loader: its firmware is not running.";
constexpr const char* kTextBootLoaderVersionPrefix = "Boot loader version ";
constexpr const char* kTextReadingCrc = "Reading the CRC of the tablet's firmware...";
constexpr const char* kTextFirmwareCurrent = "firmware is current";
// --verify found the tablet in its boot loader with the image's firmware, and starts it.
constexpr const char* kTextStartingCurrentFirmware =
    "The firmware in the boot loader equals the image: starting it.";
constexpr const char* kTextFirmwareDiffers = "firmware differs from the image";
constexpr const char* kTextImageFilePrefix = "Firmware image: ";
constexpr const char* kTextNoTabletListed = "No tablet of the configured model is attached.";

constexpr const char* kTextNoDeviceBox =
    "This device doesn't support, please make sure your product name or try to unplug and plug "
    "USB cable then test again.";
constexpr const char* kTextConfigMissingBox = "Can not find configRepairer.ini!";

// Several tablets of the model are attached and no --device chose one.
// One of the program's outputs ("The trace 'FILE'", "Standard output") whose reader did not take
// its lines in time: that many were dropped so that the update never waited for it.
inline std::string UnreadLinesText(const std::string& output, std::uint64_t lines) {
    return output + " is incomplete: " + std::to_string(lines) +
           (lines == 1 ? " line was" : " lines were") +
           " not written because it was not read in time.";
}

// The window's status while "Update all" writes `count` tablets at once.
inline std::string UpdatingAllText(std::size_t count) {
    return "Burning " + std::to_string(count) + " tablets...Please do not pull out any of them.";
}
inline std::string SeveralTabletsNote(std::size_t count, const std::string& port) {
    return std::to_string(count) + " tablets are attached; updating the one on port " + port +
           ". Choose another with --device PORT.";
}
// --device named a port where no tablet of the model is; `ports` has one at least.
inline std::string UnknownPortText(const std::string& port, const std::vector<std::string>& ports) {
    std::string list;
    for (const std::string& p : ports) list += (list.empty() ? "" : ", ") + p;
    return "No tablet is attached on port " + port + "; " +
           (ports.size() == 1 ? "the tablet is on port " : "tablets are on ports ") + list + ".";
}
constexpr const char* kTextChoosePort =
    "Give one of these ports to --device, or leave --device out to update the first.";
