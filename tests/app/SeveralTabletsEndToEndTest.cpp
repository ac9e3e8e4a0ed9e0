// The built program with several virtual tablets on the bus: each is named by its port, the
// update follows the tablet it switched by that port, --device chooses one, and the program says
// which one it updates when it chose.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ImageFlash.h"
#include "ProgramEnding.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"

namespace {

const std::string kLongImage = std::string(TEST_IMAGE_DIR) + "/long-records.hex";
using Strings = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Tablet 1 waits in its boot loader, left there by an interrupted update; tablet 2 runs its
// firmware and is the one chosen. After the switch request only tablet 2's boot loader may be
// opened: tablet 1 keeps its flash and stays where it was.
TEST(SeveralTablets, TheUpdateFollowsTheSwitchedTabletByItsPort) {
    const std::vector<std::uint8_t> image = FileImageFlash(kLongImage);
    ASSERT_EQ(image.size(), kFlashImageSize);
    const StateFiles states("follow");
    const Ran run = RunProgram(
        {"--cli", "--image", kLongImage, "--device", "1-2",
         "--simulate=tablets=2,boot_delay_ms=0,start_in_boot@1=1,state=" + states.Base()});
    ASSERT_EQ(run.exit, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.out.find(kTextBootloaderMode), std::string::npos) << run.out;
    // --device chose: nothing to say about the others.
    EXPECT_EQ(run.out.find("tablets are attached"), std::string::npos) << run.out;
    const CTabletState updated = ReadState(states.Of(2));
    EXPECT_TRUE(updated.flash == image);
    EXPECT_EQ(updated.mode, EVirtualTabletMode::Application);
    // Tablet 1 was never touched: the run writes no state for it.
    EXPECT_FALSE(std::ifstream(states.Of(1)).is_open()) << states.Of(1) << " was written";
}

// No --device: the first in port order is updated, and the program says so beside its status,
// as a line of its own or as a message object.
TEST(SeveralTablets, WithoutDeviceTheFirstIsUpdatedAndTheProgramSaysWhich) {
    const std::vector<std::uint8_t> image = FileImageFlash(kLongImage);
    const std::string note =
        "3 tablets are attached; updating the one on port 1-1. Choose another with --device PORT.";
    const StateFiles text("note");
    const Ran run = RunProgram({"--cli", "--image", kLongImage,
                                "--simulate=tablets=3,boot_delay_ms=0,state=" + text.Base()});
    ASSERT_EQ(run.exit, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(kTextFindDevice) + "\n" + note + "\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadState(text.Of(1)).flash == image);
    // The others were never touched: no state is written for them.
    for (int k : {2, 3})
        EXPECT_FALSE(std::ifstream(text.Of(k)).is_open()) << text.Of(k) << " was written";

    const StateFiles json("note-json");
    const Ran jsonRun = RunProgram({"--cli", "--json", "--image", kLongImage,
                                    "--simulate=tablets=3,boot_delay_ms=0,state=" + json.Base()});
    ASSERT_EQ(jsonRun.exit, kExitSuccess) << jsonRun.out << jsonRun.err;
    const std::vector<Json> lines = JsonLines(jsonRun.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], Json({{"type", "message"}, {"text", note}, {"advice", ""}}));
    EXPECT_EQ(lines.back()["exit"], kExitSuccess);

    // --verify chooses and says the same; tablet 2 chosen by --device is read where it waits.
    const Ran verify = RunProgram({"--cli", "--verify", "--simulate=tablets=3,boot_delay_ms=0"});
    EXPECT_NE(verify.out.find(note), std::string::npos) << verify.out;
    const Ran chosen =
        RunProgram({"--cli", "--verify", "--device=1-2", "--simulate=tablets=3,start_in_boot@2=1"});
    EXPECT_EQ(chosen.exit, kExitInBootLoader) << chosen.out << chosen.err;
    EXPECT_NE(chosen.out.find(kTextFoundInBootLoader), std::string::npos) << chosen.out;
}

struct UnknownPortCase {
    const char* name;
    Strings args;
};

class UnknownPort : public testing::TestWithParam<UnknownPortCase> {};

TEST_P(UnknownPort, EndsWithNoDeviceNamingThePortsPresent) {
    Strings args = GetParam().args;
    args.push_back("--device=7-7");
    args.push_back("--simulate=tablets=2,boot_delay_ms=0");
    const Ran run = RunProgram(args);
    EXPECT_EQ(run.exit, kExitNoDevice) << run.out << run.err;
    EXPECT_NE(run.err.find("No tablet is attached on port 7-7; tablets are on ports 1-1, 1-2."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(kTextChoosePort), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kTextBootloaderMode), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(SeveralTablets, UnknownPort,
                         testing::Values(UnknownPortCase{"Update", {"--cli"}},
                                         UnknownPortCase{"Verify", {"--cli", "--verify"}},
                                         UnknownPortCase{"List", {"--list"}}),
                         [](const testing::TestParamInfo<UnknownPortCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SeveralTablets, ListNamesEachTabletByItsPortAndDeviceListsOne) {
    const std::string tablets = "--simulate=tablets=2,start_in_boot@2=1";
    const Ran text = RunProgram({"--list", tablets});
    ASSERT_EQ(text.exit, kExitSuccess) << text.out << text.err;
    const std::size_t first = text.out.find("on port 1-1: application mode, interface 0");
    const std::size_t second = text.out.find("on port 1-2: boot loader mode, interface 0");
    EXPECT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(second, std::string::npos) << text.out;
    EXPECT_LT(first, second) << text.out;

    const Ran json = RunProgram({"--list", "--json", tablets});
    ASSERT_EQ(json.exit, kExitSuccess) << json.out << json.err;
    Strings ports;
    for (const Json& line : JsonLines(json.out)) {
        if (line["type"] == "tablet") ports.push_back(line["port"].get<std::string>());
    }
    EXPECT_EQ(ports, (Strings{"1-1", "1-2"}));

    const Ran one = RunProgram({"--list", "--device", "1-2", tablets});
    ASSERT_EQ(one.exit, kExitSuccess) << one.out << one.err;
    EXPECT_EQ(one.out.find("on port 1-1"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("on port 1-2: boot loader mode"), std::string::npos) << one.out;
}

TEST(SeveralTablets, TabletCountsOutOfRangeAreBadSimulateOptions) {
    for (const char* count : {"0", "9", "x"}) {
        const Ran run = RunProgram({"--list", std::string("--simulate=tablets=") + count});
        EXPECT_EQ(run.exit, kExitUsage) << count;
        EXPECT_NE(run.err.find("bad --simulate options: option 'tablets': bad value '" +
                               std::string(count) + "'"),
                  std::string::npos)
            << run.err;
    }
    const Ran missing = RunProgram({"--cli", "--device"});
    EXPECT_EQ(missing.exit, kExitUsage);
    EXPECT_NE(missing.err.find("option '--device' needs a USB port"), std::string::npos)
        << missing.err;
}

}  // namespace
