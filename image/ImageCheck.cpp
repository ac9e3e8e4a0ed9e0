/*
 * Puts the verdict on an image into words for the user. DamagedImageText builds a full message
 * around the phrase that DescribeImageFault picks for the fault, adding the image name and line
 * numbers where given. Neither function keeps state.
 */
#include "image/ImageCheck.h"

#include <string>

const char* DescribeImageFault(EImageFault fault) {
    switch (fault) {
        case EImageFault::None:
            return "no fault";
        case EImageFault::NoLines:
            return "the image is empty";
        case EImageFault::BlankLine:
            return "blank line before the end-of-file record";
        case EImageFault::NoColon:
            return "the line does not start with ':'";
        case EImageFault::NotHexDigits:
            return "a character that is not a hex digit pair";
        case EImageFault::TooShort:
            return "record too short";
        case EImageFault::LineTooLong:
            return "line longer than any record";
        case EImageFault::CountMismatch:
            return "byte count does not match the data";
        case EImageFault::BadChecksum:
            return "checksum wrong";
        case EImageFault::UnknownType:
            return "unknown record type";
        case EImageFault::BadTypeLength:
            return "wrong data length for the record type";
        case EImageFault::DataAfterEnd:
            return "data after the end-of-file record";
        case EImageFault::NoEndOfFile:
            return "no end-of-file record (the image is cut short)";
        case EImageFault::NoFlashData:
            return "no data record inside the flash image";
        case EImageFault::StraddlesFlash:
            return "data record partly inside program flash (0x9D000000 to 0x9D4FFFFF), partly "
                   "outside it";
        case EImageFault::DataAfterStartRecord:
            return "data record after a start address record with no address record between them";
        case EImageFault::SetsClearedBits:
            return "the record sets flash bits that an earlier record of the same address cleared "
                   "(flash can only clear bits until it is erased)";
    }
    // Reached only by a value that is no enumerator. With no default label above, a compiler can
    // warn when a new fault lacks its phrase.
    return "unknown fault";
}

std::string DamagedImageText(const CImageCheckResult& result, const std::string& name) {
    std::string text = "The firmware image ";
    if (!name.empty()) text += name + " ";
    text += "is damaged: ";
    if (result.line > 0) text += "line " + std::to_string(result.line) + ": ";
    text += DescribeImageFault(result.fault);
    if (result.otherLine > 0) {
        // Every fault but DataAfterStartRecord gets the second wording, so a new fault that sets
        // otherLine must suit it or add its own.
        text += result.fault == EImageFault::DataAfterStartRecord ? "; the start address record"
                                                                  : "; the earlier record";
        text += " is line " + std::to_string(result.otherLine);
    }
    // The closing sentence is fixed text, true only if the caller judged the image before sending
    // any of it.
    return text + ". Nothing was sent to the tablet.";
}
