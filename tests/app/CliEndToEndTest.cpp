// The built program, headless, against the virtual tablet: status texts, messages and exit
// status of each ending, and the options of both faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ImageFlash.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "imagelib/Tolvane.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kProgram = MENDRIX_PROGRAM;
const std::string kLibrary = TOLVANE_LIBRARY;
const CTempFolder g_traceFolder("mendrix-e2e-trace-");
const std::string kTracePath = g_traceFolder.Path("trace.txt");

using Strings = std::vector<std::string>;

// The status lines of a headless run: progress lines left out, and "The Device is OK", which
// comes or not depending on whether READ_BOOT_INFO left before ERASE_FLASH replaced it.
Strings StatusLines(const std::string& out) {
    Strings lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Progress", 0) == 0 || line == kTextDeviceOk) continue;
        lines.push_back(line);
    }
    return lines;
}

const Strings kUntilBurning = {kTextFindDevice, kTextBootloaderMode, kTextBurning};

Strings Then(Strings lines, const char* last) {
    lines.push_back(last);
    return lines;
}

struct UpdateCase {
    const char* name;
    Strings args;
    int exit;
    Strings statuses;
    const char* errMentions;  // "" when standard error must stay empty
};

const UpdateCase kUpdates[] = {
    {"Success",
     {"--simulate=boot_delay_ms=0"},
     kExitSuccess,
     Then(kUntilBurning, kTextBurnSuccess),
     ""},
    {"NoTablet", {"--simulate=absent=1"}, kExitNoDevice, {kTextFindDevice}, "Plug the tablet"},
    {"NeverBoots",
     {"--simulate=never_boot=1"},
     kExitNoBootLoader,
     {kTextFindDevice, kTextBootloaderMode, kTextNoBootLoader},
     "configRepairer.ini name this tablet's boot loader"},
    {"EraseUnanswered",
     {"--simulate=silent=2,boot_delay_ms=0"},
     kExitNoResponse,
     Then(kUntilBurning, kTextNoResponseEraseFlash),
     "run Mendrix to finish the update"},
    {"ReadCrcUnanswered",
     {"--simulate=silent=4,boot_delay_ms=0"},
     kExitNoResponse,
     Then(kUntilBurning, kTextNoResponseReadCrc),
     // Every line was written and answered: written but not verified, never "incomplete".
     "firmware is not verified and not started"},
    {"TabletVanishesWhileProgramming",
     {"--simulate=vanish_after=20,boot_delay_ms=0"},
     kExitUnplugged,
     Then(kUntilBurning, kTextUnpluggedDuringUpdate),
     "Plug the tablet in again and run Mendrix"},
    {"BadCrc",
     {"--simulate=bad_crc=1,boot_delay_ms=0"},
     kExitVerificationFailed,
     Then(kUntilBurning, kTextVerificationFailed),
     "before unplugging"},
    {"LateBootInfo",
     {"--simulate=late_boot_info_ms=400,boot_delay_ms=0"},
     kExitSuccess,
     Then(kUntilBurning, kTextBurnSuccess),
     ""},
    // Well-formed answers under a code nobody asked for end nothing: the command is sent again
    // and given up after its tries, as if unanswered, and the update never hangs.
    {"EraseAnsweredUnderAnotherCode",
     {"--simulate=wrong_code=2,boot_delay_ms=0"},
     kExitNoResponse,
     Then(kUntilBurning, kTextNoResponseEraseFlash),
     "run Mendrix to finish the update"},
    {"BootInfoAnsweredUnderAnotherCode",
     {"--simulate=wrong_code=1,boot_delay_ms=0"},
     kExitNoResponse,
     Then(kUntilBurning, kTextNoResponseReadBootInfo),
     "nothing was erased"},
    // The firmware answers the switch request and restarts 700 ms later.
    {"RestartsLate",
     {"--simulate=restart_delay_ms=700"},
     kExitSuccess,
     Then(kUntilBurning, kTextBurnSuccess),
     ""},
    // Every lost report costs a 5 s time-out before the frame goes out again, so the rate is
    // kept low enough for a few losses in one update; the trace shows them.
    {"DroppedReports",
     {"--simulate=drop=0.002,seed=1,boot_delay_ms=0", "--trace=" + kTracePath},
     kExitSuccess,
     Then(kUntilBurning, kTextBurnSuccess),
     ""},
};

// A trace line's time stamp: "<ms> W ...", "<ms> R ..." or "# <ms> ...".
long TraceMs(const std::string& line) {
    return std::stol(line.substr(line.rfind('#', 0) == 0 ? 2 : 0));
}

// All updates run side by side, started once for the suite: the slowest (time-outs of seconds)
// then sets the suite's time, not the sum of all.
class CliUpdate : public testing::TestWithParam<UpdateCase> {
public:
    static void SetUpTestSuite() {
        for (const UpdateCase& c : kUpdates) {
            auto run = std::make_unique<CProgramRun>();
            Strings args = {"--cli"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            ASSERT_TRUE(run->Start(kProgram, args)) << c.name;
            s_runs[c.name] = std::move(run);
        }
    }
    static void TearDownTestSuite() {
        s_runs.clear();
        std::remove(kTracePath.c_str());
    }

protected:
    static std::map<std::string, std::unique_ptr<CProgramRun>> s_runs;
};

std::map<std::string, std::unique_ptr<CProgramRun>> CliUpdate::s_runs;

TEST_P(CliUpdate, EndsWithItsStatusTextAndExitStatus) {
    CProgramRun& run = *s_runs.at(GetParam().name);
    EXPECT_EQ(run.Wait(), GetParam().exit) << run.Out() << run.Err();
    EXPECT_EQ(StatusLines(run.Out()), GetParam().statuses) << run.Out();
    if (*GetParam().errMentions == '\0') {
        EXPECT_EQ(run.Err(), "");
    } else {
        EXPECT_NE(run.Err().find(GetParam().errMentions), std::string::npos) << run.Err();
    }
}

INSTANTIATE_TEST_SUITE_P(Updates, CliUpdate, testing::ValuesIn(kUpdates),
                         [](const testing::TestParamInfo<UpdateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliUpdate, TraceLogsEveryReportAndShowsLostOnesSentAgain) {
    ASSERT_EQ(s_runs.at("DroppedReports")->Wait(), kExitSuccess);
    std::ifstream trace(kTracePath);
    int written = 0, read = 0;
    long lastWrite = -1, longestSilence = 0;
    for (std::string line; std::getline(trace, line);) {
        const std::size_t w = line.find(" W "), r = line.find(" R ");
        if (w != std::string::npos && line.size() - (w + 3) == 130) {
            ++written;
            if (lastWrite >= 0)
                longestSilence = std::max(longestSilence, TraceMs(line) - lastWrite);
            lastWrite = TraceMs(line);
        }
        if (r != std::string::npos && line.size() - (r + 3) == 130) ++read;
    }
    // A whole image went out (thousands of reports) and the frames were answered.
    EXPECT_GT(written, 1000);
    EXPECT_GT(read, 100);
    // A frame whose report or answer was lost went out again after its 5 s time-out.
    EXPECT_GE(longestSilence, 4500);
}

TEST(CliInterrupt, CtrlCWhileProgrammingEndsInOrderAndSaysTheFirmwareIsIncomplete) {
    CProgramRun run;
    // Slow frames, so programming is surely under way when the signal comes.
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,program_ms=20"}));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Out().find("Progress") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_NE(run.Out().find("Progress"), std::string::npos) << run.Out() << run.Err();
    if (!run.Interrupt()) {
        // Wine delivers console control events only on a console backed by a terminal.
        GTEST_SKIP() << "no console here that carries Ctrl-C to the program";
    }
    EXPECT_EQ(run.Wait(), kExitInterrupted) << run.Out() << run.Err();
    EXPECT_EQ(run.Out().find(kTextBurnSuccess), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find("Update interrupted."), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("firmware is incomplete"), std::string::npos) << run.Err();
}

TEST_F(CliUpdate, NoTabletMessageGoesToStandardErrorWithTheBoxText) {
    CProgramRun& run = *s_runs.at("NoTablet");
    (void)run.Wait();
    EXPECT_NE(run.Err().find(kTextNoDeviceBox), std::string::npos) << run.Err();
}

// --- options and quick endings ---

struct OptionCase {
    const char* name;
    Strings args;
    int exit;
    const char* outMentions;
    const char* errMentions;
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, EndWithTheirTextAndStatus) {
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, GetParam().args));
    EXPECT_EQ(run.Wait(), GetParam().exit) << run.Err();
    EXPECT_NE(run.Out().find(GetParam().outMentions), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find(GetParam().errMentions), std::string::npos) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Program, Options,
    testing::Values(
        OptionCase{"Version", {"--version"}, kExitSuccess, "Mendrix 1.3.2.0\n", ""},
        OptionCase{"HelpListsExitStatuses",
                   {"--help"},
                   kExitSuccess,
                   "  7    The tablet stopped answering",
                   ""},
        OptionCase{"HelpListsTabletOptions", {"--help"}, kExitSuccess, "never_boot=0|1", ""},
        OptionCase{
            "UnknownOption", {"--cli", "--bogus"}, kExitUsage, "", "unknown option '--bogus'"},
        OptionCase{"FlagWithValue", {"--cli=1"}, kExitUsage, "", "takes no value"},
        OptionCase{"BadSimulateOption",
                   {"--cli", "--simulate=bogus=1"},
                   kExitUsage,
                   "",
                   "bad --simulate options"},
        OptionCase{"BadSimulateValue", {"--cli", "--simulate=drop=2"}, kExitUsage, "", "drop"},
        OptionCase{"UnwritableTrace",
                   {"--cli", "--simulate=absent=1", "--trace=/nonexistent-dir/trace.txt"},
                   kExitUsage,
                   "",
                   "/nonexistent-dir/trace.txt"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(Program, PrintConfigPrintsTheSixNumbersInDecimal) {
    SupportDeviceInfo rows[6] = {};
    (void)Kro_GetSupportDeviceList(rows);
    const SupportDeviceInfo& r = rows[0];
    const std::string expected =
        std::to_string(r.vendorId) + "," + std::to_string(r.productId) + "," +
        std::to_string(r.interfaceNumber) + "," + std::to_string(r.bootVendorId) + "," +
        std::to_string(r.bootProductId) + "," + std::to_string(r.bootInterfaceNumber) + "\n";
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--print-config"}));
    EXPECT_EQ(run.Wait(), kExitSuccess);
    EXPECT_EQ(run.Out(), expected);
}

TEST(Program, WithoutADisplayTheWindowFaceSuggestsTheHeadlessMode) {
    CProgramRun run;
    ASSERT_TRUE(
        run.Start(kProgram, {"--simulate"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    EXPECT_EQ(run.Wait(), kExitNoDisplay);
    EXPECT_NE(run.Err().find("Mendrix --cli"), std::string::npos) << run.Err();
}

// The program and the libraries beside it (its own, and on Windows the C++ runtime) copied to a
// folder without configRepairer.ini.
class WithoutConfig : public testing::TestWithParam<Strings> {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        ASSERT_TRUE(m_dir.Made());
        std::vector<fs::path> files = {kProgram, kLibrary};
        for (const auto& entry : fs::directory_iterator(fs::path(kProgram).parent_path())) {
            if (entry.path().extension() == ".dll") files.push_back(entry.path());
        }
        for (const fs::path& file : files) {
            fs::copy_file(file, fs::path(m_dir.Path()) / file.filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    std::string CopiedProgram() const {
        return m_dir.Path(std::filesystem::path(kProgram).filename().string());
    }
    CTempFolder m_dir{"mendrix-noconfig-"};
};

TEST_P(WithoutConfig, SaysSoAndEndsWithItsOwnStatus) {
    CProgramRun run;
    ASSERT_TRUE(run.Start(CopiedProgram(), GetParam()));
    EXPECT_EQ(run.Wait(), kExitConfigMissing) << run.Err();
    EXPECT_NE(run.Err().find(kTextConfigMissingBox), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "");
}

INSTANTIATE_TEST_SUITE_P(Program, WithoutConfig,
                         testing::Values(Strings{"--cli", "--simulate"},
                                         Strings{"--print-config"}));

// Two programs on one tablet, the second naming the first's state file in another spelling: it
// finds the tablet held and ends at once, having sent nothing and saying which program holds it;
// the first finishes with the whole image in the tablet, and then the tablet is free again.
// Two programs on one tablet: the first updates the virtual tablet kept in `state`; once it is
// burning, a second starts on `secondState` (the same file by another path), run through
// `launcher` when not empty (`unshare -n`: in a network namespace of its own). The second must
// end at once with exit 13, name the first, and send nothing; the first must finish.
void ExpectTheSecondRefusedAndTheFirstFinished(const CTempFolder& folder, const std::string& state,
                                               const Strings& launcher,
                                               const std::string& secondState) {
    const std::vector<std::uint8_t> image =
        ConfiguredImageFlash(kProgram.substr(0, kProgram.rfind('/') + 1) + kConfigFileName);
    ASSERT_FALSE(image.empty());
    // Both name one trace: the refused second must leave the first's alone.
    const std::string sharedTrace = folder.Path("shared.trace");
    CProgramRun first;
    ASSERT_TRUE(first.Start(kProgram, {"--cli", "--trace=" + sharedTrace,
                                       "--simulate=boot_delay_ms=0,program_ms=5,state=" + state}));
    // The first holds the tablet once it burns: the second starts only then.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (first.Out().find(kTextBurning) == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_NE(first.Out().find(kTextBurning), std::string::npos) << first.Out() << first.Err();

    CProgramRun second;
    Strings args = launcher;
    if (!launcher.empty()) args.push_back(kProgram);
    for (const std::string& arg : Strings{"--cli", "--json", "--trace=" + sharedTrace,
                                          "--simulate=boot_delay_ms=0,state=" + secondState}) {
        args.push_back(arg);
    }
    ASSERT_TRUE(second.Start(launcher.empty() ? kProgram : launcher.front(),
                             launcher.empty() ? args : Strings(args.begin() + 1, args.end())));
    EXPECT_EQ(second.Wait(), kExitTabletHeld) << second.Out() << second.Err();
    EXPECT_NE(second.Out().find("tablet-held"), std::string::npos) << second.Out();
    EXPECT_NE(second.Out().find("Mendrix, process "), std::string::npos) << second.Out();
    // Nothing went to the tablet, and the trace it was given is the first's: it says so and
    // leaves the file alone.
    EXPECT_NE(second.Out().find("The trace '" + sharedTrace + "' was left as it was"),
              std::string::npos)
        << second.Out();

    EXPECT_EQ(first.Wait(), kExitSuccess) << first.Out() << first.Err();
    // The trace is the first's whole: its start, its switch request and reports, no hole.
    std::ifstream trace(sharedTrace, std::ios::binary);
    std::stringstream traced;
    traced << trace.rdbuf();
    const std::string text = traced.str();
    EXPECT_EQ(text.find('\0'), std::string::npos) << "a hole of NUL bytes";
    const std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_TRUE(firstLine.rfind("# ", 0) == 0 && firstLine.ends_with(" load ok")) << firstLine;
    EXPECT_NE(text.find("index 200"), std::string::npos);
    EXPECT_NE(text.find(" W "), std::string::npos);
    EXPECT_EQ(text.find("load ok"), text.rfind("load ok")) << "one program's lines only";
    EXPECT_NE(first.Out().find(kTextBurnSuccess), std::string::npos) << first.Out();
    const CTabletState done = ReadState(state);
    EXPECT_EQ(done.mode, EVirtualTabletMode::Application);
    EXPECT_TRUE(done.flash == image);
}

TEST(TwoPrograms, TheSecondOnAHeldTabletRefusesAndTheFirstFinishes) {
    const CTempFolder folder("mendrix-e2e-hold-");
    const std::string state = folder.Path("shared.state");
#ifdef _WIN32
    const std::string sameFile = folder.Path("SHARED.STATE");  // Windows ignores letter case
#else
    const std::string sameFile = folder.Path(".") + "/shared.state";
#endif
    ExpectTheSecondRefusedAndTheFirstFinished(folder, state, {}, sameFile);

    // With the first program gone, the tablet is free again.
    CProgramRun third;
    ASSERT_TRUE(third.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state}));
    EXPECT_EQ(third.Wait(), kExitSuccess) << third.Out() << third.Err();
}

// A hard link names the same tablet: the key is the file, not its path.
TEST(TwoPrograms, ASecondOnAHardLinkOfTheStateFileRefuses) {
    const CTempFolder folder("mendrix-e2e-hold-link-");
    const std::string state = folder.Path("shared.state");
    {
        CProgramRun earlier;  // the state file exists once a first update has saved it
        ASSERT_TRUE(
            earlier.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state}));
        ASSERT_EQ(earlier.Wait(), kExitSuccess) << earlier.Out() << earlier.Err();
    }
    std::error_code error;
    std::filesystem::create_directory(folder.Path("elsewhere"), error);
    std::filesystem::create_hard_link(state, folder.Path("elsewhere/linked.state"), error);
    ASSERT_FALSE(error) << error.message();
    ExpectTheSecondRefusedAndTheFirstFinished(folder, state, {},
                                              folder.Path("elsewhere/linked.state"));
}

#ifndef _WIN32
// A second program in a network namespace of its own (a service with a private network, a
// sandbox given the device nodes) sees the hold too. Creating the namespace needs root.
TEST(TwoPrograms, ASecondInAnotherNetworkNamespaceRefuses) {
    CProgramRun probe;
    ASSERT_TRUE(probe.Start("unshare", {"-n", "true"}));
    if (probe.Wait() != 0) {
        GTEST_SKIP() << "unshare -n is not allowed here (it needs root): " << probe.Err();
    }
    const CTempFolder folder("mendrix-e2e-hold-netns-");
    ExpectTheSecondRefusedAndTheFirstFinished(folder, folder.Path("shared.state"),
                                              {"unshare", "-n"}, folder.Path("shared.state"));
}

// The machine-wide lock's folder as a mount in a mount namespace of the run's own makes it.
struct ShmCase {
    const char* name;
    const char* mount;  // run by sh before the program
    int exit;
    const char* says;  // on standard output or error
};

class LockFolder : public testing::TestWithParam<ShmCase> {};

// A lock file that cannot be made (/dev/shm read-only or out of inodes) fails closed: the
// socket alone would not be seen by a copy in another network namespace, so nothing is sent to
// the tablet (its state file is never saved, the trace never begun), and the ending names the
// lock file and the system's reason. A missing /dev/shm (a sandbox with a /dev of its own) lets
// the update go on, with a warning of what the hold cannot see.
TEST_P(LockFolder, ALockFileThatCannotBeMadeSendsNothing) {
    const ShmCase& c = GetParam();
    CProgramRun probe;
    ASSERT_TRUE(probe.Start("unshare", {"-rm", "true"}));
    if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace here (unshare -rm): " << probe.Err();
    const CTempFolder folder("mendrix-e2e-lock-folder-");
    const std::string state = folder.Path("tablet.state");
    const std::string trace = folder.Path("trace.txt");
    CProgramRun run;
    ASSERT_TRUE(run.Start(
        "unshare",
        {"-rm", "sh", "-c", std::string(c.mount) + " || exit 99; exec \"$@\"", "sh", kProgram,
         "--cli", "--simulate=boot_delay_ms=0,state=" + state, "--trace=" + trace}));
    const int exit = run.Wait();
    ASSERT_NE(exit, 99) << "could not mount: " << run.Err();
    EXPECT_EQ(exit, c.exit) << run.Out() << run.Err();
    EXPECT_NE((run.Out() + run.Err()).find(c.says), std::string::npos) << run.Out() << run.Err();
    const bool sent = c.exit == kExitSuccess;
    EXPECT_EQ(std::filesystem::exists(state), sent) << "the tablet's state saved";
    EXPECT_EQ(std::filesystem::exists(trace), sent) << "the trace begun";
    if (!sent) {
        EXPECT_NE(run.Err().find("/dev/shm/mendrix-tablet-hold-"), std::string::npos) << run.Err();
        EXPECT_EQ(run.Out().find(kTextBurning), std::string::npos) << run.Out();
    }
}

INSTANTIATE_TEST_SUITE_P(
    TwoPrograms, LockFolder,
    testing::Values(ShmCase{"ReadOnly", "mount -t tmpfs -o ro none /dev/shm", kExitTabletHeld,
                            "cannot be made: Read-only file system"},
                    ShmCase{"OutOfInodes", "mount -t tmpfs -o nr_inodes=1 none /dev/shm",
                            kExitTabletHeld, "cannot be made: No space left on device"},
                    ShmCase{"Missing", "mount -t tmpfs none /dev", kExitSuccess,
                            "Warning: /dev/shm is missing: a copy of Mendrix in another network "
                            "namespace"}),
    [](const testing::TestParamInfo<ShmCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
