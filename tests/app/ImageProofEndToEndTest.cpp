// Images whose every written byte the CRC cannot prove, through the built program: refused
// before anything is sent, naming their lines; and an image of every kind of record the program
// accepts, which the virtual tablet must place exactly as the program lays it out for READ_CRC.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ImageFlash.h"
#include "ProgramEnding.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "tests/image/HexLines.h"

namespace {

using Lines = std::vector<std::string>;

std::string TempPath(const std::string& name) {
    return "/tmp/mendrix-proof-" + std::to_string(getpid()) + "-" + name;
}

std::string WriteImage(const std::string& name, const Lines& lines) {
    const std::string path = TempPath(name + ".hex");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) file << line;
    return path;
}

// Whether the trace holds a report written to the tablet.
bool WroteAReport(const std::string& tracePath) {
    std::ifstream in(tracePath);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" W ") != std::string::npos) return true;
    }
    return false;
}

std::string StartRecordLine(std::uint8_t type) {
    return Line(Record(type, 0, {0x9D, 0x00, 0x10, 0x00}));
}

const std::string kProgramFlash = LinearLine(0x1D00);
const std::string kData = DataLine(0x0000, Counting(16));
const std::string kEnd = EndOfFileLine();

struct UnprovenCase {
    const char* name;
    Lines lines;
    const char* says;  // what standard error says of the image, after its path
};

class UnprovenImage : public testing::TestWithParam<UnprovenCase> {};

TEST_P(UnprovenImage, IsRefusedNamingItsLinesBeforeAnythingIsSent) {
    const UnprovenCase& c = GetParam();
    const std::string image = WriteImage(c.name, c.lines);
    const std::string trace = TempPath(std::string(c.name) + ".trace");
    // The tablet would show a wrong byte as a wrong CRC; the image must not get that far.
    const Ran run =
        RunProgram({"--cli", "--simulate=boot_delay_ms=0,bad_crc=1", "--image", image,
                    "--trace=" + trace});
    EXPECT_EQ(run.exit, kExitBadImage) << run.out << run.err;
    EXPECT_NE(run.err.find(image + " is damaged: " + c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Nothing was sent to the tablet."), std::string::npos) << run.err;
    EXPECT_FALSE(WroteAReport(trace));
    std::remove(image.c_str());
    std::remove(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Proof, UnprovenImage,
    testing::Values(
        UnprovenCase{"StraddlesTheEndOfProgramFlash",
                     {kProgramFlash, kData, LinearLine(0x9D4F), DataLine(0xFFF8, Counting(16)),
                      kEnd},
                     "line 4: data record partly inside program flash"},
        UnprovenCase{"StraddlesTheStartOfProgramFlash",
                     {LinearLine(0x9CFF), DataLine(0xFFF8, Counting(16)), kProgramFlash, kData,
                      kEnd},
                     "line 2: data record partly inside program flash"},
        UnprovenCase{"DataAfterAStartSegmentRecord",
                     {kProgramFlash, kData, StartRecordLine(0x03), DataLine(0x10, Counting(4)),
                      kEnd},
                     "line 4: data record after a start address record"},
        UnprovenCase{"DataAfterAStartLinearRecord",
                     {kProgramFlash, kData, StartRecordLine(0x05), DataLine(0x10, Counting(4)),
                      kEnd},
                     "line 4: data record after a start address record"},
        UnprovenCase{"ARewriteThatSetsClearedBits",
                     {kProgramFlash, DataLine(0, Bytes(16, 0x00)), DataLine(0, Bytes(16, 0xFF)),
                      kEnd},
                     "line 3: the record sets flash bits that an earlier record of the same "
                     "address cleared"}),
    [](const testing::TestParamInfo<UnprovenCase>& info) { return std::string(info.param.name); });

// Every kind of record the program accepts: data in program flash given with and without bit 31,
// data right below it and in boot flash (written by a real boot loader, left out of the CRC),
// records placed through a segment base, start address records followed by an address record,
// rewrites that only clear bits, and the last bytes of program flash.
const Lines kEveryAcceptedRecord = {
    SegmentLine(0x1000),
    DataLine(0x0000, Counting(8, 0x40)),
    kProgramFlash,
    kData,
    DataLine(0x0100, Counting(255, 7)),
    StartRecordLine(0x05),
    LinearLine(0x9D00),
    DataLine(0x0008, Bytes(8, 0x00)),
    DataLine(0x0200, Bytes(16, 0xF0)),
    DataLine(0x0204, Bytes(8, 0x30)),
    StartRecordLine(0x03),
    LinearLine(0x1CFF),
    DataLine(0xFFF0, Counting(16, 0x80)),
    LinearLine(0x1D4F),
    DataLine(0xFFF0, Counting(16, 0xA0)),
    LinearLine(0x1FC0),
    DataLine(0x2FF0, Bytes(16, 0x55)),
    kEnd,
};

TEST(AcceptedImage, TheTabletPlacesEveryRecordWhereTheProgramLaysItOut) {
    const std::string image = WriteImage("accepted", kEveryAcceptedRecord);
    const std::vector<std::uint8_t> flash = FileImageFlash(image);
    ASSERT_EQ(flash.size(), kFlashImageSize) << "the image must be whole";
    const std::string state = TempPath("accepted.state");
    std::remove(state.c_str());

    const Ran run =
        RunProgram({"--cli", "--simulate=boot_delay_ms=0,state=" + state, "--image", image});
    EXPECT_EQ(run.exit, kExitSuccess) << run.out << run.err;
    EXPECT_TRUE(ReadState(state).flash == flash);
    std::remove(image.c_str());
    std::remove(state.c_str());
}

}  // namespace
