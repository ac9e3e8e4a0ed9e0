// One line read as a record on its own (ReadRecordLine), as the image reader reads every line:
// the bytes of a good record, or the fault of a line that is none.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "HexLines.h"
#include "image/HexRecord.h"

namespace {

using namespace std::string_literals;

struct LineCase {
    const char* name;
    std::string line;  // as the image library hands it out: with its LF, or none at the end
    EImageFault fault;
    Bytes record;  // the bytes of a good record
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// A line of exactly length characters whose record ends at an embedded NUL.
std::string PaddedAfterNul(std::size_t length) {
    std::string line = ":00000001FF"s + '\0';
    line.resize(length - 1, 'x');
    return line + "\n";
}

const LineCase kLineCases[] = {
    {"NineBytes",
     ":0400000001020304F2\n",
     EImageFault::None,
     {0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF2}},
    {"UpperCase", ":00000001FF\n", EImageFault::None, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    {"LowerCase", ":00000001ff\n", EImageFault::None, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    {"MixedCaseTooShort", ":aBcDeF\n", EImageFault::TooShort, {}},
    {"WithoutLineEnd", ":00000001FF", EImageFault::None, {0x00, 0x00, 0x00, 0x01, 0xFF}},
    // 255 data bytes with count, address, type and checksum: the longest Intel HEX record.
    {"LongestRecord", Line(Record(0x00, 0x0100, Counting(255))), EImageFault::None,
     Record(0x00, 0x0100, Counting(255))},
    {"LongestLineWithTheWrongCount",
     ":" + HexDigits(Counting(260)) + "\n",
     EImageFault::CountMismatch,
     {}},
    {"ColonAndLineEnd", ":\n", EImageFault::TooShort, {}},
    {"ColonAlone", ":", EImageFault::TooShort, {}},
    {"LineOf999CharsEndsAtNul", PaddedAfterNul(999), EImageFault::NotHexDigits, {}},
    {"LetterBeforeColon", "x:00000001FF\n", EImageFault::NoColon, {}},
    {"EmptyLine", "\n", EImageFault::NoColon, {}},
    {"EmptyString", "", EImageFault::NoColon, {}},
    {"NoColon", "00000001FF\n", EImageFault::NoColon, {}},
    {"NonHexPair", ":000G0001FF\n", EImageFault::NotHexDigits, {}},
    {"OddDigitBeforeLineEnd", ":00000001F\n", EImageFault::NotHexDigits, {}},
    {"OddDigitAtEnd", ":00000001F", EImageFault::NotHexDigits, {}},
    {"CarriageReturn", ":00000001FF\r\n", EImageFault::NotHexDigits, {}},
    {"RecordOf261Bytes", ":" + HexDigits(Counting(261)) + "\n", EImageFault::LineTooLong, {}},
    {"LineOf1000Chars", PaddedAfterNul(1000), EImageFault::NotHexDigits, {}},
    {"LineOf1000HexChars", ":" + std::string(998, '0') + "\n", EImageFault::LineTooLong, {}},
    {"ChecksumWrong", ":00000001FE\n", EImageFault::BadChecksum, {}},
    {"UnknownType", ":00000006FA\n", EImageFault::UnknownType, {}},
    {"EndOfFileWithData", ":0100000100FE\n", EImageFault::BadTypeLength, {}},
};

class RecordLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecordLines, ReadsTheRecordOrNamesTheFault) {
    const LineCase& c = GetParam();
    std::string_view body = c.line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    // Records go behind those read before: what is there stays.
    const Bytes before{0xAA, 0xBB};
    Bytes bytes = before;
    EXPECT_EQ(ReadRecordLine(body, bytes), c.fault) << DescribeImageFault(c.fault);
    ASSERT_GE(bytes.size(), before.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), before);
    if (c.fault == EImageFault::None) EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.end()), c.record);
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
