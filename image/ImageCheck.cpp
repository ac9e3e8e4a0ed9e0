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
    }
    return "unknown fault";
}

std::string DamagedImageText(const CImageCheckResult& result, const std::string& name) {
    std::string text = "The firmware image ";
    if (!name.empty()) text += name + " ";
    text += "is damaged: ";
    if (result.line > 0) text += "line " + std::to_string(result.line) + ": ";
    text += DescribeImageFault(result.fault);
    return text + ". Nothing was sent to the tablet.";
}
