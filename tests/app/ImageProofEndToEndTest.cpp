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
#include "ProofImages.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"

namespace {

using namespace proof_images;

std::string TempPath(const std::string& name) {
    return "/tmp/mendrix-proof-" + std::to_string(getpid()) + "-" + name;
}

std::string WriteImage(const std::string& name, const Lines& lines) {
    const std::string path = TempPath(name + ".hex");
    EXPECT_TRUE(WriteImageFile(path, lines)) << path;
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

class UnprovenImage : public testing::TestWithParam<CUnprovenImage> {};

TEST_P(UnprovenImage, IsRefusedNamingItsLinesBeforeAnythingIsSent) {
    const CUnprovenImage& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Proof, UnprovenImage, testing::ValuesIn(UnprovenImages()),
                         [](const testing::TestParamInfo<CUnprovenImage>& info) {
                             return std::string(info.param.name);
                         });

TEST(AcceptedImage, TheTabletPlacesEveryRecordWhereTheProgramLaysItOut) {
    const std::string image = WriteImage("accepted", EveryAcceptedRecord());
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
