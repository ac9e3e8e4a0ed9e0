#pragma once
// The texts the user sees: the status line and the two message boxes.

constexpr const char* kTextFindDevice = "find device...";
constexpr const char* kTextBootloaderMode = "Bootloader Mode,Please Wait...";
constexpr const char* kTextNoBootLoader = "The device is not support or config.ini is not right.";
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
// The image's first line yields no record, so PROGRAM_FLASH cannot even be composed.
constexpr const char* kTextBadImage =
    "The firmware image has no record to write. PROGRAM_FLASH Operation failed";

constexpr const char* kTextNoDeviceBox =
    "This device doesn't support, please make sure your product name or try to unplug and plug "
    "USB cable then test again.";
constexpr const char* kTextConfigMissingBox = "Can not find configRepairer.ini!";
