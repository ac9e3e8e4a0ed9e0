// The built program writes only the files it owns, and a file it cannot write never hides the
// tablet's outcome: a state file that cannot be saved is found at the start (exit 2, nothing
// sent), one whose save fails at the end is reported beside the outcome, whose exit status stays
// the tablet's; refused outputs are never created; kernel file systems are refused.
//
// A read-only or a full folder is a small tmpfs mounted in a mount namespace of the run's own
// (unshare); where the system allows none, those cases are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFiles.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kProgram = MENDRIX_PROGRAM;

bool MountNamespaces() {
    static const bool can = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    return can;
}

// Runs the program with `args`; with `tmpfs` set, in a mount namespace of its own with a tmpfs
// of those mount options on `folder`.
int RunIn(CProgramRun& run, const Strings& args, const std::string& tmpfs = {},
          const std::string& folder = {}) {
    if (tmpfs.empty()) {
        EXPECT_TRUE(run.Start(kProgram, args));
        return run.Wait();
    }
    Strings wrapped = {
        "-rm",  "sh",
        "-c",   "mount -t tmpfs -o \"$1\" none \"$2\" || exit 99; shift 2; exec \"$@\"",
        "sh",   tmpfs,
        folder, kProgram};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    EXPECT_TRUE(run.Start("unshare", wrapped));
    return run.Wait();
}

// A tmpfs that takes a state file and `slack` bytes more, in KiB as mount takes them.
std::string RoomForStateAnd(std::uint64_t slack) {
    const std::uint64_t pages = (kTabletStateFileSize + slack + 4095) / 4096;
    return "size=" + std::to_string(pages * 4) + "k";
}

struct FileCase {
    const char* name;
    const char* tmpfs;  // "" for none; "room" for room for one state file and a little
    // The options, given the run's folder.
    std::function<Strings(const std::string& dir)> args;
    int exit;
    std::string says;  // on standard error or in a JSON message
    // What must not exist afterwards (relative to the folder), checked when there is no tmpfs.
    Strings absent;
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

std::string StatePath(const std::string& dir) {
    return dir + "/tablet.state";
}

const FileCase kFileCases[] = {
    {"StateInAReadOnlyFolder",
     "ro",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=state=" + StatePath(dir)};
     },
     kExitUsage,
     "Read-only file system",
     {}},
    {"StateOnAFullDisk",
     "size=64k",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=state=" + StatePath(dir)};
     },
     kExitUsage,
     "No space left on device",
     {}},
    {"StateWhoseTemporaryNameIsTooLong",
     "",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=state=" + dir + "/" + std::string(252, 's')};
     },
     kExitUsage,
     "characters long",
     {std::string(252, 's'), std::string(252, 's') + ".tmp"}},
    // The disk fills during the update (the trace on it): the save at the end fails, and the
    // outcome keeps its status, the failure said beside it.
    {"StateSaveFailsAfterSuccess",
     "room",
     [](const std::string& dir) {
         return Strings{"--cli", "--json", "--simulate=program_ms=1,state=" + StatePath(dir),
                        "--trace=" + dir + "/trace.txt"};
     },
     kExitSuccess,
     "state file '",
     {}},
    {"StateSaveFailsAfterUnplugged",
     "room",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=program_ms=1,vanish_after=300,state=" + StatePath(dir),
                        "--trace=" + dir + "/trace.txt"};
     },
     kExitUnplugged,
     "state file '",
     {}},
    {"TraceNamingTheStateFileAnotherWay",
     "",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=state=" + StatePath(dir),
                        "--trace=" + dir + "/./tablet.state"};
     },
     kExitUsage,
     "it is the virtual tablet's state file",
     {"tablet.state"}},
    {"TraceIsTheStateFilesTemporaryFile",
     "",
     [](const std::string& dir) {
         return Strings{"--cli", "--simulate=state=" + StatePath(dir),
                        "--trace=" + StatePath(dir) + ".tmp"};
     },
     kExitUsage,
     "temporary file",
     {"tablet.state", "tablet.state.tmp"}},
    {"TraceOnProc",
     "",
     [](const std::string&) {
         return Strings{"--cli", "--simulate", "--trace=/proc/self/comm"};
     },
     kExitUsage,
     "/proc",
     {}},
    {"TraceOnSys",
     "",
     [](const std::string&) {
         return Strings{"--cli", "--simulate", "--trace=/sys/mendrix-trace.txt"};
     },
     kExitUsage,
     "sysfs",
     {}},
    {"StateOnProc",
     "",
     [](const std::string&) {
         return Strings{"--cli", "--simulate=state=/proc/self/comm"};
     },
     kExitUsage,
     "/proc",
     {}},
    {"ListWritesNoState",
     "",
     [](const std::string& dir) {
         return Strings{"--list", "--simulate=tablets=2,state=" + StatePath(dir)};
     },
     kExitSuccess,
     "",
     {"tablet.state", "tablet.state.1", "tablet.state.2"}},
    {"TwoTabletsOneStateFile",
     "",
     [](const std::string& dir) {
         return Strings{
             "--cli", "--all",
             "--simulate=tablets=2,state@1=" + StatePath(dir) + ",state@2=" + StatePath(dir)};
     },
     kExitUsage,
     "have one state file",
     {"tablet.state"}},
};

class OwnFiles : public testing::TestWithParam<FileCase> {};

TEST_P(OwnFiles, ExitStatusAndWhatIsLeft) {
    const FileCase& c = GetParam();
    const std::string tmpfs =
        std::string(c.tmpfs) == "room" ? RoomForStateAnd(16 << 10) : std::string(c.tmpfs);
    if (!tmpfs.empty() && !MountNamespaces()) GTEST_SKIP() << "no mount namespace (unshare -rm)";
    CTempFolder dir("mendrix-own-files-");
    ASSERT_TRUE(dir.Made());
    CProgramRun run;
    const int exit = RunIn(run, c.args(dir.Path()), tmpfs, dir.Path());
    ASSERT_NE(exit, 99) << "the tmpfs could not be mounted: " << run.Err();
    EXPECT_EQ(exit, c.exit) << run.Out() << run.Err();
    EXPECT_NE((run.Err() + run.Out()).find(c.says), std::string::npos) << run.Out() << run.Err();
    if (c.exit == kExitUsage) {
        // Refused before the tablet was looked for.
        EXPECT_EQ(run.Out().find(kTextFindDevice), std::string::npos) << run.Out();
    }
    if (std::string(c.name) == "StateSaveFailsAfterSuccess") {
        // The tablet's outcome and status, the failure said before the result.
        const std::size_t result =
            run.Out().find(R"({"type":"result","outcome":"success","exit":0)");
        EXPECT_NE(result, std::string::npos) << run.Out();
        EXPECT_LT(run.Out().find(c.says), result) << run.Out();
    }
    for (const std::string& name : c.absent) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(dir.Path(name), error)) << name << " was made";
    }
}

INSTANTIATE_TEST_SUITE_P(Program, OwnFiles, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             return std::string(info.param.name);
                         });

// A run refused for its trace leaves the state file as it was: the next run uses it.
TEST(OwnFiles, ARefusedTraceLeavesTheStateFileUsable) {
    CTempFolder dir("mendrix-own-files-");
    ASSERT_TRUE(dir.Made());
    const std::string state = "--simulate=program_ms=1,state=" + dir.Path("tablet.state");
    CProgramRun refused;
    EXPECT_EQ(RunIn(refused, {"--cli", state, "--trace=" + dir.Path(".") + "/tablet.state"}),
              kExitUsage);
    CProgramRun next;
    EXPECT_EQ(RunIn(next, {"--cli", state}), kExitSuccess) << next.Err();
    EXPECT_EQ(ReadState(dir.Path("tablet.state")).mode, EVirtualTabletMode::Application);
}

// --- a trace file is emptied only once something is sent to a tablet ---

const std::string kLibrary = TOLVANE_LIBRARY;
const std::string kDamagedImage = std::string(TEST_IMAGE_DIR) + "/damaged-line-3000.hex";
constexpr const char* kEarlierTrace = "# 0 load ok\nthe earlier update's trace, not yet read\n";

struct TraceCase {
    const char* name;
    Strings args;  // --trace=FILE is added
    Strings unset;
    Strings set;
    // Runs a copy of the program whose configRepairer.ini is a directory.
    bool unusableConfig;
    int exit;
};

const TraceCase kUnsentCases[] = {
    {"NoDisplay",
     {"--simulate"},
     {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
     {},
     false,
     kExitNoDisplay},
    {"DisplayThatDoesNotAnswer",
     {"--simulate"},
     {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
     {"DISPLAY=:93"},
     false,
     kExitNoDisplay},
    {"NoTablet", {"--cli", "--simulate=absent=1"}, {}, {}, false, kExitNoDevice},
    {"NoTabletJson", {"--cli", "--json", "--simulate=absent=1"}, {}, {}, false, kExitNoDevice},
    {"List", {"--list", "--simulate"}, {}, {}, false, kExitSuccess},
    {"DamagedImage",
     {"--cli", "--simulate", "--image", kDamagedImage},
     {},
     {},
     false,
     kExitBadImage},
    {"UnusableConfiguration", {"--cli", "--simulate"}, {}, {}, true, kExitConfigMissing},
};

class TraceOfARunThatSendsNothing : public testing::TestWithParam<TraceCase> {};

// A run that ends before anything is sent to a tablet leaves an existing trace file as it was,
// byte for byte and with its modification time: the trace of a failed update survives a retry
// that finds no display or no tablet. (A copy refused because another program holds the tablet:
// TwoPrograms.* in CliEndToEndTest.cpp.)
TEST_P(TraceOfARunThatSendsNothing, LeavesTheFileAsItWas) {
    const TraceCase& c = GetParam();
    if (c.set == Strings{"DISPLAY=:93"} && fs::exists("/tmp/.X11-unix/X93"))
        GTEST_SKIP() << "an X server runs on :93";
    CTempFolder dir("mendrix-trace-kept-");
    ASSERT_TRUE(dir.Made());
    std::string program = kProgram;
    if (c.unusableConfig) {
        for (const std::string& file : {kProgram, kLibrary})
            fs::copy_file(file, dir.Path(fs::path(file).filename().string()));
        program = dir.Path(fs::path(kProgram).filename().string());
        fs::create_directory(dir.Path("configRepairer.ini"));
    }
    const std::string trace = dir.Path("trace.txt");
    WriteText(trace, kEarlierTrace);
    const auto written = fs::last_write_time(trace) - std::chrono::hours(1);
    fs::last_write_time(trace, written);

    Strings args = c.args;
    args.push_back("--trace=" + trace);
    CProgramRun run;
    ASSERT_TRUE(run.Start(program, args, c.unset, c.set));
    EXPECT_EQ(run.Wait(), c.exit) << run.Out() << run.Err();
    EXPECT_EQ(ReadText(trace), kEarlierTrace);
    EXPECT_EQ(fs::last_write_time(trace), written);
    // Said, so that nobody takes the earlier lines for this run's; a damaged image ends the run
    // before the trace is set up.
    const std::string says = "The trace '" + trace + "' was left as it was";
    if (c.exit != kExitBadImage) {
        EXPECT_NE((run.Out() + run.Err()).find(says), std::string::npos) << run.Out() << run.Err();
    }
}

INSTANTIATE_TEST_SUITE_P(Program, TraceOfARunThatSendsNothing, testing::ValuesIn(kUnsentCases),
                         [](const testing::TestParamInfo<TraceCase>& info) {
                             return std::string(info.param.name);
                         });

// The run that sends something to the tablet empties the file and writes its own trace.
TEST(TraceOfARunThatSends, EmptiesTheFileAndWritesItsOwn) {
    CTempFolder dir("mendrix-trace-sent-");
    ASSERT_TRUE(dir.Made());
    const std::string trace = dir.Path("trace.txt");
    WriteText(trace, kEarlierTrace);
    CProgramRun run;
    EXPECT_EQ(RunIn(run, {"--cli", "--simulate=boot_delay_ms=0,program_ms=1", "--trace=" + trace}),
              kExitSuccess)
        << run.Err();
    const std::string text = ReadText(trace);
    EXPECT_EQ(text.find("not yet read"), std::string::npos) << "the earlier lines are gone";
    EXPECT_EQ(text.rfind("# ", 0), 0U) << text.substr(0, 200);
    EXPECT_NE(text.find(" load ok\n"), std::string::npos);
    EXPECT_NE(text.find(" W "), std::string::npos) << "the reports sent";
    EXPECT_EQ(run.Err().find("was left as it was"), std::string::npos) << run.Err();
}

}  // namespace
