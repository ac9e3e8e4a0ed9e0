// The built program end to end, where a firmware flasher must not fail its user: an update cut
// short is finished by the next run on the same tablet, a damaged image never reaches the
// tablet, and an image of long records is written whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ImageFlash.h"
#include "ProgramFiles.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"
#include "image/HexAddress.h"

namespace {

const std::string kProgram = MENDRIX_PROGRAM;
using Strings = std::vector<std::string>;

std::string TempPath(const std::string& name) {
    return "/tmp/mendrix-recovery-" + std::to_string(getpid()) + "-" + name;
}

struct InterruptionCase {
    const char* name;
    const char* faults;  // --simulate options of the first run
    int exit;            // how the first run ends
    bool ctrlC;          // the first run is ended by SIGINT once programming is under way
};

// The run ended by Ctrl-C comes first: it is signalled before the others are waited for.
const InterruptionCase kInterruptions[] = {
    {"CtrlCWhileProgramming", "program_ms=20", kExitInterrupted, true},
    {"TabletUnpluggedWhileProgramming", "vanish_after=30", kExitUnplugged, false},
    {"EraseNeverAnswered", "silent=2", kExitNoResponse, false},
    {"VerificationFailed", "bad_crc=1", kExitVerificationFailed, false},
};

void InterruptWhenProgramming(CProgramRun& run) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Out().find("Progress") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(run.Signal(SIGINT));
}

TEST(Recovery, ASecondRunOnTheSameTabletFinishesEveryInterruptedUpdate) {
    const std::vector<std::uint8_t> image = ShippedImageFlash();
    ASSERT_EQ(image.size(), kFlashImageSize);
    // The first runs side by side: the slowest (a 10 s give-up) then sets the time.
    std::vector<std::unique_ptr<CProgramRun>> first;
    for (const InterruptionCase& c : kInterruptions) {
        const std::string state = TempPath(std::string(c.name) + ".state");
        std::remove(state.c_str());
        first.push_back(std::make_unique<CProgramRun>());
        ASSERT_TRUE(first.back()->Start(
            kProgram,
            {"--cli", "--simulate=boot_delay_ms=0," + std::string(c.faults) + ",state=" + state}));
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        const InterruptionCase& c = kInterruptions[i];
        const std::string state = TempPath(std::string(c.name) + ".state");
        if (c.ctrlC) InterruptWhenProgramming(*first[i]);
        EXPECT_EQ(first[i]->Wait(), c.exit) << c.name << first[i]->Out() << first[i]->Err();
        EXPECT_EQ(first[i]->Out().find(kTextBurnSuccess), std::string::npos) << c.name;
        // Left in its boot loader with a firmware that is not the image, and not started.
        const CTabletState left = ReadState(state);
        EXPECT_NE(left.flash, image) << c.name;
        EXPECT_FALSE(left.startable) << c.name;
        EXPECT_EQ(left.mode, EVirtualTabletMode::BootLoader) << c.name;

        CProgramRun second;
        ASSERT_TRUE(second.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state}));
        EXPECT_EQ(second.Wait(), kExitSuccess) << c.name << second.Out() << second.Err();
        EXPECT_EQ(LastStatus(second.Out()), kTextBurnSuccess) << c.name;
        const CTabletState done = ReadState(state);
        EXPECT_TRUE(done.flash == image) << c.name;
        EXPECT_EQ(done.mode, EVirtualTabletMode::Application) << c.name;
        std::remove(state.c_str());
    }
}

// --- images the generated samples never contain, through a test build of the library ---

Strings WithLibrary(const std::string& variant) {
    return {"LD_LIBRARY_PATH=" + std::string(TEST_LIBRARY_DIR) + "/" + variant};
}

TEST(Images, DamagedLineStopsTheUpdateBeforeAnythingReachesTheTablet) {
    const std::string state = TempPath("damaged.state");
    const std::string trace = TempPath("damaged.trace");
    std::remove(state.c_str());
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate=state=" + state, "--trace=" + trace},
                          {"LD_LIBRARY_PATH"}, WithLibrary("damaged-line-3000")));
    EXPECT_EQ(run.Wait(), kExitBadImage) << run.Out() << run.Err();
    EXPECT_EQ(LastStatus(run.Out()),
              "The firmware image is damaged: line 3000: checksum wrong. Nothing was sent to the "
              "tablet.");
    // Neither a report nor the switch request: the tablet still runs its firmware, untouched.
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find(" W "), std::string::npos) << line;
        EXPECT_EQ(line.find("string"), std::string::npos) << line;
    }
    // A new tablet the run never touched: no state file is made for it.
    std::ifstream saved(state);
    EXPECT_FALSE(saved.is_open()) << state << " was written";
    std::remove(state.c_str());
    std::remove(trace.c_str());
}

// One Intel HEX line: ":LLAAAATT<data>CC".
std::string HexLine(std::uint16_t address, std::uint8_t type,
                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string line = ":";
    char hex[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

// An image that writes one address twice, first 0x00 and then 0xFF: the tablet's flash can only
// clear bits between erases, so it would hold 0x00 where the image's CRC counts 0xFF and fail
// verification on every run. It is refused before the tablet is touched, naming both lines.
TEST(Images, ARecordThatSetsBitsAgainIsRefusedBeforeTheTabletIsErased) {
    const std::string image = TempPath("overlapping.hex");
    const std::string state = TempPath("overlapping.state");
    std::remove(state.c_str());
    {
        std::ofstream out(image, std::ios::binary);
        out << HexLine(0, 4, {0x1D, 0x00})
            << HexLine(0x0000, 0, std::vector<std::uint8_t>(16, 0x00))
            << HexLine(0x0010, 0, std::vector<std::uint8_t>(16, 0x5A))
            << HexLine(0x0000, 0, std::vector<std::uint8_t>(16, 0xFF)) << HexLine(0, 1, {});
    }
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--image", image, "--simulate=state=" + state}));
    EXPECT_EQ(run.Wait(), kExitBadImage) << run.Out() << run.Err();
    EXPECT_NE(run.Err().find("line 4: the record sets flash bits that an earlier record of the "
                             "same address cleared"),
              std::string::npos)
        << run.Err();
    EXPECT_NE(run.Err().find("the earlier record is line 2"), std::string::npos) << run.Err();
    EXPECT_FALSE(std::ifstream(state).good()) << "the tablet was touched";
    std::remove(image.c_str());
    std::remove(state.c_str());
}

TEST(Images, RecordsOfUpTo255BytesAreAllWritten) {
    const std::vector<std::uint8_t> image =
        FileImageFlash(std::string(TEST_IMAGE_DIR) + "/long-records.hex");
    ASSERT_EQ(image.size(), kFlashImageSize);
    const std::string state = TempPath("long.state");
    std::remove(state.c_str());
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state},
                          {"LD_LIBRARY_PATH"}, WithLibrary("long-records")));
    EXPECT_EQ(run.Wait(), kExitSuccess) << run.Out() << run.Err();
    EXPECT_EQ(LastStatus(run.Out()), kTextBurnSuccess);
    EXPECT_TRUE(ReadState(state).flash == image);
    std::remove(state.c_str());
}

}  // namespace
