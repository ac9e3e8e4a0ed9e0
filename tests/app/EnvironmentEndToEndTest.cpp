// The built program in a hostile surrounding: a reader that goes away, signals, closed standard
// streams, outputs that point at files the program needs or through links, inputs that are not
// files, a configuration without a product record, an X display that does not answer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFlash.h"
#include "ProgramFiles.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kProgram = MENDRIX_PROGRAM;
const std::string kLibrary = TOLVANE_LIBRARY;
const std::string kConfig = (fs::path(kProgram).parent_path() / "configRepairer.ini").string();
const std::string kImage = std::string(TEST_IMAGE_DIR) + "/long-records.hex";

const std::vector<std::uint8_t>& Image() {
    static const std::vector<std::uint8_t> image = ConfiguredImageFlash(kConfig);
    return image;
}

// Reads standard output until a line starting with `prefix`; false when the program ended first.
bool ReadUntil(CProgramRun& run, const std::string& prefix) {
    for (std::string line; run.ReadLine(line);) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

void DrainOutput(CProgramRun& run) {
    for (std::string line; run.ReadLine(line);) {
    }
}

// --- a reader that goes away, signals, closed streams ---

class ClosedPipe : public testing::TestWithParam<Strings> {};

// `Mendrix --cli | head -1`: the update finishes as it would have, and says so by its status.
TEST_P(ClosedPipe, TheUpdateFinishesAndTheTabletHoldsTheImage) {
    CTempFolder dir("mendrix-pipe-");
    const std::string state = dir.Path("tablet.state");
    Strings args = GetParam();
    args.push_back("--simulate=boot_delay_ms=0,state=" + state);
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, args, {}, {}, EOutput::Pipe));
    std::string first;
    ASSERT_TRUE(run.ReadLine(first));
    run.CloseOutput();
    EXPECT_EQ(run.Wait(), kExitSuccess) << run.Err();
    const CTabletState saved = ReadState(state);
    EXPECT_TRUE(saved.flash == Image());
    EXPECT_EQ(saved.mode, EVirtualTabletMode::Application);
}

INSTANTIATE_TEST_SUITE_P(Program, ClosedPipe,
                         testing::Values(Strings{"--cli"}, Strings{"--cli", "--json"}));

struct SignalCase {
    const char* name;
    int signal;
    int exit;
    EVirtualTabletMode left;  // where the tablet is found afterwards
};

class SignalWhileProgramming : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalWhileProgramming, EndsAsItsRequestSaysAndTheNextRunFinishes) {
    CTempFolder dir("mendrix-signal-");
    const std::string state = dir.Path("tablet.state");
    CProgramRun run;
    // Slow frames, so programming is surely under way when the signal comes.
    ASSERT_TRUE(run.Start(kProgram,
                          {"--cli", "--simulate=boot_delay_ms=0,program_ms=5,state=" + state}, {},
                          {}, EOutput::Pipe));
    ASSERT_TRUE(ReadUntil(run, "Progress")) << run.Out() << run.Err();
    ASSERT_TRUE(run.SignalProgram(GetParam().signal));
    DrainOutput(run);
    EXPECT_EQ(run.Wait(), GetParam().exit) << run.Out() << run.Err();
    EXPECT_EQ(ReadState(state).mode, GetParam().left);
    if (GetParam().exit == kExitInterrupted) {
        EXPECT_NE(run.Err().find(kTextInterrupted), std::string::npos) << run.Err();
    }

    CProgramRun again;
    ASSERT_TRUE(again.Start(kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state}));
    EXPECT_EQ(again.Wait(), kExitSuccess) << again.Err();
    EXPECT_TRUE(ReadState(state).flash == Image());
}

INSTANTIATE_TEST_SUITE_P(Program, SignalWhileProgramming,
                         testing::Values(SignalCase{"QuitStopsInOrder", SIGQUIT, kExitInterrupted,
                                                    EVirtualTabletMode::BootLoader},
                                         SignalCase{"PipeIsIgnored", SIGPIPE, kExitSuccess,
                                                    EVirtualTabletMode::Application}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Program, ClosedStandardStreamsAreNotTakenByTheTrace) {
    CTempFolder dir("mendrix-closed-");
    const std::string state = dir.Path("tablet.state");
    const std::string trace = dir.Path("trace.txt");
    CProgramRun run;
    ASSERT_TRUE(run.Start(
        kProgram, {"--cli", "--simulate=boot_delay_ms=0,state=" + state, "--trace=" + trace}, {},
        {}, EOutput::Closed));
    EXPECT_EQ(run.Wait(), kExitSuccess);
    EXPECT_TRUE(ReadState(state).flash == Image());
    // Only trace lines in the trace: no status text found its way in.
    std::istringstream lines(ReadText(trace));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_TRUE(!line.empty() && (line[0] == '#' || (line[0] >= '0' && line[0] <= '9')))
            << line;
    }
    EXPECT_GT(count, 1000);
}

// --- outputs that may not be written ---

struct RefusedOutputCase {
    const char* name;
    // Makes what the options point at in `dir`; the options; the file that must stay unchanged.
    std::function<void(const CTempFolder& dir, Strings& args, std::string& kept)> make;
    const char* says;
};

class RefusedOutput : public testing::TestWithParam<RefusedOutputCase> {};

TEST_P(RefusedOutput, EndsAsAUsageErrorBeforeTheTabletIsTouched) {
    CTempFolder dir("mendrix-refused-");
    Strings args = {"--cli"};
    std::string kept;
    GetParam().make(dir, args, kept);
    const std::string before = ReadText(kept);
    ASSERT_FALSE(before.empty()) << kept;
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, args));
    EXPECT_EQ(run.Wait(), kExitUsage) << run.Err();
    EXPECT_NE(run.Err().find(GetParam().says), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out().find(kTextFindDevice), std::string::npos) << run.Out();
    EXPECT_TRUE(ReadText(kept) == before) << kept << " was written";
}

void TraceTo(const std::string& target, Strings& args, std::string& kept) {
    args.push_back("--simulate=boot_delay_ms=0");
    args.push_back("--trace=" + target);
    kept = target;
}

const RefusedOutputCase kRefusedOutputs[] = {
    {"TraceIsTheImage",
     [](const CTempFolder& dir, Strings& args, std::string& kept) {
         kept = dir.Path("fw.hex");
         fs::copy_file(kImage, kept);
         args = {"--cli", "--simulate=boot_delay_ms=0", "--image", kept, "--trace=" + kept};
     },
     "the firmware image"},
    {"TraceIsTheConfiguration",
     [](const CTempFolder&, Strings& args, std::string& kept) { TraceTo(kConfig, args, kept); },
     "the configuration"},
    {"TraceIsAHardLinkToTheConfiguration",
     [](const CTempFolder& dir, Strings& args, std::string& kept) {
         const std::string link = dir.Path("linked.ini");
         fs::create_hard_link(kConfig, link);
         TraceTo(link, args, kept);
     },
     "the configuration"},
    {"TraceIsTheProgram",
     [](const CTempFolder&, Strings& args, std::string& kept) { TraceTo(kProgram, args, kept); },
     "the program itself"},
    {"TraceIsTheLibrary",
     [](const CTempFolder&, Strings& args, std::string& kept) { TraceTo(kLibrary, args, kept); },
     "the program's image library"},
    {"TraceThroughALink",
     [](const CTempFolder& dir, Strings& args, std::string& kept) {
         WriteText(dir.Path("victim"), "victim");
         fs::create_symlink(dir.Path("victim"), dir.Path("trace.txt"));
         TraceTo(dir.Path("trace.txt"), args, kept);
         kept = dir.Path("victim");
     },
     "symbolic link"},
    {"StateThroughALink",
     [](const CTempFolder& dir, Strings& args, std::string& kept) {
         kept = dir.Path("victim");
         WriteText(kept, "victim");
         fs::create_symlink(kept, dir.Path("tablet.state"));
         args.push_back("--simulate=state=" + dir.Path("tablet.state"));
     },
     "symbolic link"},
    {"StateIsTheConfiguration",
     [](const CTempFolder&, Strings& args, std::string& kept) {
         kept = kConfig;
         args.push_back("--simulate=state=" + kConfig);
     },
     "the configuration"},
};

INSTANTIATE_TEST_SUITE_P(Program, RefusedOutput, testing::ValuesIn(kRefusedOutputs),
                         [](const testing::TestParamInfo<RefusedOutputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Program, TraceIntoAFifoIsRefusedWithoutWaitingForAReader) {
    CTempFolder dir("mendrix-fifo-");
    const std::string fifo = dir.Path("trace.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate", "--trace=" + fifo}));
    EXPECT_EQ(run.Wait(), kExitUsage);
    EXPECT_NE(run.Err().find("a FIFO, not a regular file"), std::string::npos) << run.Err();
}

class FullTrace : public testing::TestWithParam<bool> {};

// A trace that cannot be written never stops the update; the end says it is incomplete.
TEST_P(FullTrace, TheUpdateFinishesAndSaysTheTraceIsIncomplete) {
    const bool json = GetParam();
    Strings args = {"--cli", "--simulate=boot_delay_ms=0", "--trace=/dev/full"};
    if (json) args.push_back("--json");
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, args));
    EXPECT_EQ(run.Wait(), kExitSuccess) << run.Err();
    const std::string said = json ? run.Out() : run.Err();
    const std::size_t incomplete = said.find("'/dev/full' is incomplete");
    EXPECT_NE(incomplete, std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    if (json) {
        EXPECT_EQ(run.Err(), "");
        // Said before the result line, the last one.
        EXPECT_LT(incomplete, said.find("\"type\":\"result\"")) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Program, FullTrace, testing::Bool());

// --- inputs that are not files ---

struct InputCase {
    const char* name;
    std::function<std::string(const CTempFolder& dir)> make;  // the --image path
    const char* says;
};

class ImageNotAFile : public testing::TestWithParam<InputCase> {};

TEST_P(ImageNotAFile, EndsAtOnceNamingTheFile) {
    CTempFolder dir("mendrix-image-");
    const std::string image = GetParam().make(dir);
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate", "--image", image}));
    EXPECT_EQ(run.Wait(), kExitNoImage);
    EXPECT_NE(run.Err().find(image), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find(GetParam().says), std::string::npos) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Program, ImageNotAFile,
    testing::Values(
        InputCase{"Fifo",
                  [](const CTempFolder& dir) {
                      const std::string path = dir.Path("fw.hex");
                      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                      return path;
                  },
                  "a FIFO"},
        InputCase{"Directory", [](const CTempFolder& dir) { return dir.Path(""); }, "a directory"},
        InputCase{"ZeroDevice", [](const CTempFolder&) { return std::string("/dev/zero"); },
                  "a character device"}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The program and its library copied into a folder whose configRepairer.ini the test makes.
class OwnConfig : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.Made());
        for (const std::string& file : {kProgram, kLibrary}) {
            fs::copy_file(file, m_dir.Path(fs::path(file).filename().string()));
        }
    }
    std::string Program() const { return m_dir.Path(fs::path(kProgram).filename().string()); }
    std::string Config() const { return m_dir.Path("configRepairer.ini"); }
    CTempFolder m_dir{"mendrix-ownconfig-"};
};

TEST_F(OwnConfig, AConfigurationThatIsNoFileEndsAtOnceNamingIt) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a character device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"a directory", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& [says, make] : cases) {
        fs::remove(Config());
        make(Config());
        for (const Strings& args : {Strings{"--cli", "--simulate"}, Strings{"--print-config"}}) {
            CProgramRun run;
            ASSERT_TRUE(run.Start(Program(), args));
            EXPECT_EQ(run.Wait(), kExitConfigMissing) << says << ": " << run.Err();
            EXPECT_NE(run.Err().find(Config()), std::string::npos) << run.Err();
            EXPECT_NE(run.Err().find(says), std::string::npos) << run.Err();
            EXPECT_EQ(run.Out(), "") << run.Out();
        }
    }
}

TEST_F(OwnConfig, AConfigurationWithoutARecordIsNamedInTheAdvice) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "it is empty"},
        {"[Products]\n1=0,0,0,0,0,0\n", "six zeros"},
        {"[Tablets]\n1=0x1209,1,2,0x1209,7,0\n", "no key 1 in a [Products] section"},
    };
    for (const auto& [text, held] : cases) {
        WriteText(Config(), text);
        CProgramRun update;
        ASSERT_TRUE(update.Start(Program(), {"--cli", "--simulate"}));
        // The search and its texts are those of any update that finds no tablet.
        EXPECT_EQ(update.Wait(), kExitNoDevice) << update.Err();
        EXPECT_NE(update.Out().find(kTextFindDevice), std::string::npos) << update.Out();
        EXPECT_NE(update.Err().find(Config()), std::string::npos) << update.Err();
        EXPECT_NE(update.Err().find(held), std::string::npos) << update.Err();
        EXPECT_EQ(update.Err().find("Plug the tablet"), std::string::npos) << update.Err();

        CProgramRun print;
        ASSERT_TRUE(print.Start(Program(), {"--print-config"}));
        EXPECT_EQ(print.Wait(), kExitConfigMissing);
        EXPECT_EQ(print.Out(), "");
        EXPECT_NE(print.Err().find("holds no product record"), std::string::npos) << print.Err();
        EXPECT_NE(print.Err().find(held), std::string::npos) << print.Err();
    }
}

// A record that reads but looks mistyped: --print-config prints it as read, exit 0, and names
// the file, the field and what was read; an update that finds no tablet (the record names no
// tablet on the bus) says the same in its advice.
TEST_F(OwnConfig, AMistypedRecordIsNamedByPrintConfigAndTheAdvice) {
    const struct {
        std::string value;
        const char* printed;
        const char* says;
    } cases[] = {
        {"0x1209,0x0001,2,0x1209,0x0O07,0", "4617,1,2,4617,0,0\n",
         "field 5 (the boot loader's product ID) \"0x0O07\" has \"O07\" after its number: read "
         "as 0"},
        {"0x1209;0x0001;2;0x1209;7;0", "4617,0,0,0,0,0\n", "the record has 1 field, not 6"},
        {"0x1209,0x0001,2,0x1209,7", "4617,1,2,4617,7,0\n", "the record has 5 fields, not 6"},
        {"0x1209,0x0001,2,0x1209,7,300", "4617,1,2,4617,7,300\n",
         "field 6 (the boot loader's interface) \"300\" is out of range"},
    };
    for (const auto& c : cases) {
        WriteText(Config(), "[Products]\n1=" + c.value + "\n");
        CProgramRun print;
        ASSERT_TRUE(print.Start(Program(), {"--print-config"}));
        EXPECT_EQ(print.Wait(), kExitSuccess) << print.Err();
        EXPECT_EQ(print.Out(), c.printed);
        EXPECT_NE(print.Err().find(Config() + ": " + c.says), std::string::npos) << print.Err();

        CProgramRun update;
        ASSERT_TRUE(update.Start(Program(), {"--cli", "--simulate=absent=1"}));
        EXPECT_EQ(update.Wait(), kExitNoDevice) << update.Err();
        EXPECT_NE(update.Err().find(Config()), std::string::npos) << update.Err();
        EXPECT_NE(update.Err().find(c.says), std::string::npos) << update.Err();
    }
}

// --- the window without a display that answers ---

TEST(Program, AnXDisplayThatDoesNotAnswerSuggestsTheHeadlessMode) {
#ifndef MENDRIX_HAS_WINDOW
    GTEST_SKIP() << "this build has no window";
#endif
    const std::string display = ":93";
    if (fs::exists("/tmp/.X11-unix/X93")) GTEST_SKIP() << "an X server runs on " << display;
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--simulate"},
                          {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DISPLAY"},
                          {"DISPLAY=" + display}));
    EXPECT_EQ(run.Wait(), kExitNoDisplay) << run.Err();
    EXPECT_NE(run.Err().find("Mendrix --cli"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("DISPLAY=" + display), std::string::npos) << run.Err();
}

}  // namespace
