// The built program's tools around the update, against the virtual tablet: --list, --verify,
// --image and --json, as a script or a person at a terminal would use them.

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
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "app/UpdateWorkflow.h"
#include "device/virtual/TabletStateFile.h"

namespace {

// Every test here runs the built program as a child process and judges it only from outside: by
// its exit status, its two output streams, the trace file it writes and the virtual tablet's state
// file. CommandsWritten and TraceAskedForString turn a trace into what reached the tablet, so a
// test can prove that something was not sent. The state file carries one tablet from run to run,
// so where runs share it their order matters: the update comes first, then the verifications that
// judge what it left in flash.
const std::string kLongImage = std::string(TEST_IMAGE_DIR) + "/long-records.hex";
const std::string kDamagedImage = std::string(TEST_IMAGE_DIR) + "/damaged-line-3000.hex";
using Strings = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// The process id keeps test programs running at the same time apart; within one process the names
// must differ. In process 42, "boot.trace" becomes "/tmp/mendrix-tools-42-boot.trace".
std::string TempPath(const std::string& name) {
    return "/tmp/mendrix-tools-" + std::to_string(getpid()) + "-" + name;
}

// The commands the program wrote in the trace: the byte after the frame's start of header in the
// first report of each frame ("<ms> W 00 01 <command> ..."), escaped by 10 when it is a control
// byte of the frame.
std::string CommandsWritten(const std::string& tracePath) {
    // A trace that can't be opened yields no lines and so an empty result, the same as a trace
    // without commands.
    std::ifstream in(tracePath);
    std::string commands;
    for (std::string line; std::getline(in, line);) {
        const std::size_t w = line.find(" W ");
        // The bytes stand in the trace without blanks between them. Both compares start within the
        // line, at its end at the latest, since " W " and then "0001" were found before them; a
        // start past the end would throw.
        if (w == std::string::npos || line.compare(w + 3, 4, "0001") != 0) continue;
        // After " W ", "000105" gives "05", while "00011004" has the escape 10 first, so two more
        // digits are skipped and "04" is taken.
        const std::size_t at = line.compare(w + 7, 2, "10") == 0 ? w + 9 : w + 7;
        // A blank follows each command, the last one too, so expected strings end in a blank, as
        // "01 04 ".
        commands += line.substr(at, 2) + " ";
    }
    return commands;
}

// Searches the whole trace, whichever line the word is on. A missing file gives false, so false
// alone does not prove that a trace was written.
bool TraceAskedForString(const std::string& tracePath) {
    std::ifstream in(tracePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("string") != std::string::npos;
}

TEST(ImageFile, IsWrittenWholeThenVerifiedWithoutWriting) {
    const std::vector<std::uint8_t> image = FileImageFlash(kLongImage);
    ASSERT_EQ(image.size(), kFlashImageSize);
    const std::string state = TempPath("image.state");
    const std::string trace = TempPath("image.trace");
    // A file left by an earlier process with the same id would otherwise hand its tablet to the
    // first run.
    std::remove(state.c_str());
    // All three runs get this same option, so the later two meet the flash that the first one
    // wrote.
    const std::string tablet = "--simulate=boot_delay_ms=0,state=" + state;

    const Ran update = RunProgram({"--cli", "--image", kLongImage, tablet, "--trace=" + trace});
    ASSERT_EQ(update.exit, kExitSuccess) << update.out << update.err;
    EXPECT_NE(update.out.find(kTextImageFilePrefix + kLongImage), std::string::npos) << update.out;
    EXPECT_TRUE(ReadState(state).flash == image);
    // The next run writes to this same path, so the update's first line has to be read before it.
    std::ifstream traced(trace);
    std::string first;
    std::getline(traced, first);
    EXPECT_NE(first.find("image file " + kLongImage), std::string::npos) << first;

    // Verification reads the CRC and starts the firmware again; it never erases or programs.
    const Ran current = RunProgram(
        {"--cli", "--verify", "--json", "--image=" + kLongImage, tablet, "--trace=" + trace});
    EXPECT_EQ(current.exit, kExitSuccess) << current.out << current.err;
    const std::vector<Json> lines = JsonLines(current.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["type"], "result");
    EXPECT_EQ(lines.back()["outcome"], "firmware-current");
    EXPECT_EQ(lines.back()["exit"], kExitSuccess);
    EXPECT_EQ(lines.back()["text"], kTextFirmwareCurrent);
    // An exact match: it also requires that the trace holds this run alone, with nothing kept from
    // the update before it.
    EXPECT_EQ(CommandsWritten(trace), "01 04 05 ") << "READ_BOOT_INFO, READ_CRC, RUN_APPLICATION";
    EXPECT_EQ(current.err, "");

    // The built-in image is another one: the same tablet differs from it, and runs on.
    const Ran differs = RunProgram({"--cli", "--verify", tablet});
    EXPECT_EQ(differs.exit, kExitFirmwareDiffers) << differs.out << differs.err;
    EXPECT_NE(differs.out.find(kTextFirmwareDiffers), std::string::npos) << differs.out;
    const CTabletState after = ReadState(state);
    // Compared with the file's image, not the built-in one: finding a difference must leave the
    // flash alone.
    EXPECT_TRUE(after.flash == image);
    EXPECT_EQ(after.mode, EVirtualTabletMode::Application);
    std::remove(state.c_str());
    std::remove(trace.c_str());
}

TEST(Verify, ATabletInItsBootLoaderIsReadAndLeftThere) {
    const std::string state = TempPath("boot.state");
    const std::string trace = TempPath("boot.trace");
    std::remove(state.c_str());
    const Ran run = RunProgram(
        {"--cli", "--verify", "--simulate=start_in_boot=1,state=" + state, "--trace=" + trace});
    EXPECT_EQ(run.exit, kExitInBootLoader) << run.out << run.err;
    EXPECT_NE(run.out.find(kTextFoundInBootLoader), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("left there"), std::string::npos) << run.err;
    // No switch request and no start: READ_BOOT_INFO and READ_CRC only.
    EXPECT_FALSE(TraceAskedForString(trace));
    EXPECT_EQ(CommandsWritten(trace), "01 04 ");
    // The program has ended by now, so the state file is what still tells the mode the tablet was
    // left in.
    EXPECT_EQ(ReadState(state).mode, EVirtualTabletMode::BootLoader);
    std::remove(state.c_str());
    std::remove(trace.c_str());
}

// The name becomes part of both the test's name and its trace file, so it must be unique and made
// of letters, digits or underscores.
struct RefusedCase {
    const char* name;
    Strings args;
    int exit;
    const char* errMentions;
};

class RefusedBeforeTheTablet : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBeforeTheTablet, SaysWhyAndSendsNothing) {
    const std::string trace = TempPath(std::string(GetParam().name) + ".trace");
    Strings args = GetParam().args;
    // In ImageWithoutFile this lands right behind the bare --image, so that case also requires
    // that an option is not taken for the file's name.
    args.push_back("--trace=" + trace);
    const Ran run = RunProgram(args);
    EXPECT_EQ(run.exit, GetParam().exit) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().errMentions), std::string::npos) << run.err;
    // Holds as well when the program refused before it made a trace at all.
    EXPECT_EQ(CommandsWritten(trace), "");
    EXPECT_FALSE(TraceAskedForString(trace));
    std::remove(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RefusedBeforeTheTablet,
    testing::Values(
        RefusedCase{"DamagedImageFile",
                    {"--cli", "--simulate", "--image", kDamagedImage},
                    kExitBadImage,
                    "is damaged: line 3000: checksum wrong"},
        RefusedCase{"MissingImageFile",
                    {"--cli", "--simulate", "--image", "/nonexistent-dir/fw.hex"},
                    kExitNoImage,
                    "No such file or directory"},
        RefusedCase{"JsonWithTheWindow", {"--simulate", "--json"}, kExitUsage, "--json needs"},
        RefusedCase{"ListAndVerify", {"--list", "--verify"}, kExitUsage, "cannot be given"},
        RefusedCase{"ImageWithoutFile", {"--cli", "--image"}, kExitUsage, "needs a file"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    const char* tablet;
    int exit;
    const char* outMentions;
};

class List : public testing::TestWithParam<ListCase> {};

TEST_P(List, NamesTheTabletsModeAndAccess) {
    const Ran text = RunProgram({"--list", GetParam().tablet});
    EXPECT_EQ(text.exit, GetParam().exit) << text.out << text.err;
    // Both streams are searched together, so a case need not say on which one its text comes.
    EXPECT_NE((text.out + text.err).find(GetParam().outMentions), std::string::npos) << text.out;

    const Ran json = RunProgram({"--list", "--json", GetParam().tablet});
    EXPECT_EQ(json.exit, GetParam().exit);
    const std::vector<Json> lines = JsonLines(json.out);
    ASSERT_FALSE(lines.empty());
    // With --json the exit status is given twice, by the process and in the last line, and the two
    // must agree even when no tablet is found.
    EXPECT_EQ(lines.back()["exit"], GetParam().exit);
    EXPECT_EQ(json.err, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, List,
                         testing::Values(ListCase{"RunningFirmware", "--simulate", kExitSuccess,
                                                  "application mode, interface 0"},
                                         ListCase{"InItsBootLoader", "--simulate=start_in_boot=1",
                                                  kExitSuccess, "boot loader mode, interface 0"},
                                         ListCase{"NoTablet", "--simulate=absent=1", kExitNoDevice,
                                                  kTextNoTabletListed}),
                         [](const testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Json, AnUpdateIsStatusesProgressAndOneResult) {
    const Ran run = RunProgram({"--cli", "--json", "--simulate=boot_delay_ms=0"});
    EXPECT_EQ(run.exit, kExitSuccess) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    // An ordered_json object compares its keys in order, so this fixes their order as well as
    // their values.
    EXPECT_EQ(lines.front(), Json({{"type", "status"}, {"text", kTextFindDevice}}));
    // Progress counts the pending command's tries, or the lines written while programming, so
    // it starts again with each command. Commands follow each other with no line between them
    // (ERASE_FLASH and READ_CRC both have 3 tries): only while programming (the one total above
    // every command's tries) is going back certainly a fault.
    std::int64_t written = -1;
    int progress = 0;
    // Stops before the last line, so a result anywhere earlier fails. Adding to i, not subtracting
    // from the unsigned size, cannot wrap.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_NE(lines[i]["type"], "result");
        if (lines[i]["type"] != "progress") continue;
        ++progress;
        const std::int64_t done = lines[i]["done"].get<std::int64_t>();
        const std::int64_t total = lines[i]["total"].get<std::int64_t>();
        EXPECT_GE(done, 0) << lines[i];
        EXPECT_LE(done, total) << lines[i];
        // Skips the counts of tries. The check below therefore needs an image with more lines than
        // kReadBootInfoTries, or it would judge nothing.
        if (total <= kReadBootInfoTries) continue;
        // Equal counts may repeat: 0, 10, 10 passes, 10 then 0 fails. The start at -1 lets a first
        // count of 0 through.
        EXPECT_GE(done, written) << lines[i];
        written = done;
    }
    // Without this, an update that reported no progress would pass the loop unjudged.
    EXPECT_GT(progress, 0);
    // The whole object is compared, so an added key fails here too.
    EXPECT_EQ(lines.back(), Json({{"type", "result"},
                                  {"outcome", "success"},
                                  {"exit", kExitSuccess},
                                  {"text", kTextBurnSuccess}}));
}

TEST(Json, AFailureCarriesItsMessageAndExitStatus) {
    const Ran run = RunProgram({"--cli", "--json", "--simulate=absent=1"});
    EXPECT_EQ(run.exit, kExitNoDevice);
    // The advice must come as JSON on standard output, with nothing on standard error even for a
    // failure.
    EXPECT_EQ(run.err, "");
    const std::vector<Json> lines = JsonLines(run.out);
    // Two lines are needed before size() - 2 is used as an index, since it would wrap on a shorter
    // list.
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[lines.size() - 2]["type"], "message");
    EXPECT_NE(lines[lines.size() - 2]["advice"].get<std::string>().find("Plug the tablet"),
              std::string::npos);
    EXPECT_EQ(lines.back()["outcome"], "no-device");
    EXPECT_EQ(lines.back()["exit"], kExitNoDevice);
}

}  // namespace
