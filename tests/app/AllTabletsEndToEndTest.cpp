// The built program updating every tablet on the bus at once (--all): each tablet ends on its own
// and is judged by its own flash, the exit status is that of the first failure in port order,
// Ctrl-C ends every update in order, and the next --all run finishes what was left.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ImageFlash.h"
#include "ProgramEnding.h"
#include "ProgramRun.h"
#include "SavedTablet.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"

namespace {

const std::string kProgram = MENDRIX_PROGRAM;
const std::string kLongImage = std::string(TEST_IMAGE_DIR) + "/long-records.hex";
constexpr int kTablets = 3;
using Strings = std::vector<std::string>;
using Json = nlohmann::ordered_json;

std::string Port(int k) {
    return "1-" + std::to_string(k);
}

Strings AllArgs(const StateFiles& states, const std::string& faults, bool json = false) {
    Strings args = {"--cli", "--all", "--image", kLongImage};
    if (json) args.push_back("--json");
    args.push_back("--simulate=tablets=" + std::to_string(kTablets) + ",boot_delay_ms=0,state=" +
                   states.Base() + (faults.empty() ? "" : ",") + faults);
    return args;
}

// Every tablet holds the image and runs it.
void ExpectAllUpdated(const StateFiles& states, const std::vector<std::uint8_t>& image) {
    for (int k = 1; k <= kTablets; ++k) {
        const CTabletState tablet = ReadState(states.Of(k));
        EXPECT_TRUE(tablet.flash == image) << "tablet " << k;
        EXPECT_EQ(tablet.mode, EVirtualTabletMode::Application) << "tablet " << k;
    }
}

// How a tablet the faults hit ends.
struct TabletFailure {
    int exit;
    const char* text;
};

struct FailureCase {
    const char* name;
    const char* faults;
    std::map<int, TabletFailure> failing;  // by tablet
    int exit;                              // the first failing tablet's, in port order
    bool json;
};

class AllTabletsFailure : public testing::TestWithParam<FailureCase> {};

// The others go on to "Burn success." whatever befalls one; a failed tablet keeps its firmware
// unstarted, and the next --all run finishes it.
TEST_P(AllTabletsFailure, TheOthersSucceedAndTheNextRunFinishesTheFailed) {
    const FailureCase& c = GetParam();
    const std::vector<std::uint8_t> image = FileImageFlash(kLongImage);
    ASSERT_EQ(image.size(), kFlashImageSize);
    const StateFiles states(c.name);
    const Ran run = RunProgram(AllArgs(states, c.faults, c.json));
    ASSERT_EQ(run.exit, c.exit) << run.out << run.err;
    for (int k = 1; k <= kTablets; ++k) {
        const CTabletState tablet = ReadState(states.Of(k));
        if (c.failing.count(k) != 0) {
            EXPECT_FALSE(tablet.flash == image) << "tablet " << k;
            EXPECT_EQ(tablet.mode, EVirtualTabletMode::BootLoader) << "tablet " << k;
        } else {
            EXPECT_TRUE(tablet.flash == image) << "tablet " << k;
            EXPECT_EQ(tablet.mode, EVirtualTabletMode::Application) << "tablet " << k;
        }
    }
    if (c.json) {
        // Every object but the last names its tablet; one result per tablet, in port order.
        const std::vector<Json> lines = JsonLines(run.out);
        ASSERT_GT(lines.size(), static_cast<std::size_t>(kTablets));
        Strings resultPorts;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            ASSERT_TRUE(lines[i].contains("port")) << lines[i];
            EXPECT_EQ(lines[i].begin().key(), "type");
            EXPECT_EQ(std::next(lines[i].begin()).key(), "port");
            if (lines[i]["type"] != "result") continue;
            const int k = static_cast<int>(resultPorts.size()) + 1;
            resultPorts.push_back(lines[i]["port"]);
            EXPECT_EQ(lines[i]["exit"],
                      c.failing.count(k) != 0 ? c.failing.at(k).exit : kExitSuccess);
        }
        EXPECT_EQ(resultPorts, (Strings{"1-1", "1-2", "1-3"}));
        EXPECT_FALSE(lines.back().contains("port")) << lines.back();
        EXPECT_EQ(lines.back()["exit"], c.exit);
    } else {
        for (int k = 1; k <= kTablets; ++k) {
            const std::string ending =
                c.failing.count(k) != 0 ? std::string(c.failing.at(k).text) : kTextBurnSuccess;
            EXPECT_NE(run.out.find("[" + Port(k) + "] " + ending + "\n"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("  port " + Port(k) + ": " + ending + "\n"), std::string::npos)
                << run.out;
        }
        EXPECT_NE(run.out.find("Summary of 3 tablets:\n"), std::string::npos) << run.out;
        // Each failure's message names its tablet.
        for (const auto& [k, failure] : c.failing) {
            EXPECT_NE(run.err.find("[" + Port(k) + "] Mendrix: " + failure.text), std::string::npos)
                << run.err;
        }
    }

    const Ran again = RunProgram(AllArgs(states, ""));
    ASSERT_EQ(again.exit, kExitSuccess) << again.out << again.err;
    ExpectAllUpdated(states, image);
}

const TabletFailure kVanished{kExitUnplugged, kTextUnpluggedDuringUpdate};
const TabletFailure kBadCrc{kExitVerificationFailed, kTextVerificationFailed};

INSTANTIATE_TEST_SUITE_P(
    AllTablets, AllTabletsFailure,
    testing::Values(
        FailureCase{"OneVanishes", "vanish_after@2=40", {{2, kVanished}}, kExitUnplugged, false},
        FailureCase{"OneFailsItsCrc", "bad_crc@3=1", {{3, kBadCrc}}, kExitVerificationFailed, true},
        FailureCase{"FirstFailureInPortOrderGivesTheStatus",
                    "vanish_after@3=40,bad_crc@2=1",
                    {{2, kBadCrc}, {3, kVanished}},
                    kExitVerificationFailed,
                    false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(AllTablets, CtrlCEndsEveryUpdateInOrderAndTheNextRunFinishesThem) {
    const std::vector<std::uint8_t> image = FileImageFlash(kLongImage);
    const StateFiles states("interrupt");
    CProgramRun run;
    // Slow frames, so that every tablet is surely being written when the signal comes.
    ASSERT_TRUE(run.Start(kProgram, AllArgs(states, "program_ms=20")));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto allWriting = [&run] {
        const std::string out = run.Out();
        for (int k = 1; k <= kTablets; ++k) {
            if (out.find("[" + Port(k) + "] Progress") == std::string::npos) return false;
        }
        return true;
    };
    while (!allWriting() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_TRUE(allWriting()) << run.Out() << run.Err();
    ASSERT_TRUE(run.Interrupt());
    ASSERT_EQ(run.Wait(), kExitInterrupted) << run.Out() << run.Err();
    const std::string out = run.Out();
    const std::string err = run.Err();
    EXPECT_EQ(out.find(kTextBurnSuccess), std::string::npos) << out;
    for (int k = 1; k <= kTablets; ++k) {
        // Each tablet is told apart: interrupted, and left with an incomplete firmware.
        const std::string prefix = "[" + Port(k) + "] ";
        const std::size_t said = err.find(prefix + "Mendrix: " + kTextInterrupted);
        ASSERT_NE(said, std::string::npos) << err;
        EXPECT_NE(err.find(prefix, said + 1), std::string::npos) << err;
        EXPECT_NE(out.find("  port " + Port(k) + ": " + kTextInterrupted), std::string::npos)
            << out;
        EXPECT_FALSE(ReadState(states.Of(k)).flash == image) << "tablet " << k;
    }
    EXPECT_NE(err.find("firmware is incomplete"), std::string::npos) << err;

    const Ran again = RunProgram(AllArgs(states, ""));
    ASSERT_EQ(again.exit, kExitSuccess) << again.out << again.err;
    ExpectAllUpdated(states, image);
}

TEST(AllTablets, VerifyJudgesEveryTablet) {
    const StateFiles states("verify");
    // Tablet 2 waits in its boot loader with a firmware other than the image's (its update
    // failed verification): it is read there and left there; the others are current.
    const Ran fresh =
        RunProgram({"--cli", "--all",
                    "--simulate=tablets=3,boot_delay_ms=0,bad_crc@2=1,state=" + states.Base()});
    ASSERT_EQ(fresh.exit, kExitVerificationFailed) << fresh.out << fresh.err;
    const Ran verify = RunProgram({"--verify", "--all",
                                   "--simulate=tablets=3,boot_delay_ms=0,start_in_boot@2=1"
                                   ",state=" +
                                       states.Base()});
    EXPECT_EQ(verify.exit, kExitInBootLoader) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("[1-2] " + std::string(kTextFoundInBootLoader)), std::string::npos)
        << verify.out;
    EXPECT_EQ(verify.out.find("[1-1] " + std::string(kTextFoundInBootLoader)), std::string::npos)
        << verify.out;
    EXPECT_NE(verify.out.find("Summary of 3 tablets:"), std::string::npos) << verify.out;
}

TEST(AllTablets, WithNoTabletItEndsLikeAPlainRun) {
    const Ran run = RunProgram({"--cli", "--all", "--simulate=absent=1"});
    EXPECT_EQ(run.exit, kExitNoDevice) << run.out << run.err;
    EXPECT_EQ(run.out.find("Summary"), std::string::npos) << run.out;
}

// The reports of one trace line, without its time: "W <hex>" or "R <hex>"; "" for a note.
std::string ReportOf(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line[0] == '#') return {};
    const std::string rest = line.substr(space + 1);
    return rest.rfind("W ", 0) == 0 || rest.rfind("R ", 0) == 0 ? rest : std::string();
}

// The reports in the order each first appeared: a frame sent again after a time-out (a loaded
// machine answers late) repeats reports already seen, and says nothing of whose they are.
Strings FirstAppearances(const Strings& reports) {
    Strings first;
    std::set<std::string> seen;
    for (const std::string& report : reports) {
        if (seen.insert(report).second) first.push_back(report);
    }
    return first;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// With --all the trace splits by the port in front of each tablet's lines into one trace per
// tablet, whose reports are those of that tablet updated alone (apart from timing: frames sent
// again after a time-out).
TEST(AllTablets, TheTraceSplitsByPortIntoEachTabletsOwnTrace) {
    const StateFiles states("trace-split");
    const std::string trace = states.Base() + ".trace";
    const Ran all = RunProgram({"--cli", "--all", "--trace=" + trace,
                                "--simulate=tablets=3,boot_delay_ms=0,state=" + states.Base()});
    ASSERT_EQ(all.exit, kExitSuccess) << all.out << all.err;
    std::map<std::string, Strings> byPort;
    for (const std::string& line : Lines(trace)) {
        if (line.rfind("[", 0) != 0) {
            // The whole bus's lines: no reports among them.
            EXPECT_EQ(ReportOf(line), "") << line;
            continue;
        }
        const std::size_t end = line.find("] ");
        ASSERT_NE(end, std::string::npos) << line;
        const std::string report = ReportOf(line.substr(end + 2));
        if (!report.empty()) byPort[line.substr(1, end - 1)].push_back(report);
    }
    ASSERT_EQ(byPort.size(), 3u);
    const std::string alone = states.Base() + ".alone";
    const Ran single = RunProgram({"--cli", "--trace=" + alone, "--simulate=boot_delay_ms=0"});
    ASSERT_EQ(single.exit, kExitSuccess) << single.out << single.err;
    Strings aloneReports;
    for (const std::string& line : Lines(alone)) {
        EXPECT_NE(line[0], '[') << "one tablet's trace keeps its plain lines: " << line;
        if (const std::string report = ReportOf(line); !report.empty())
            aloneReports.push_back(report);
    }
    ASSERT_FALSE(aloneReports.empty());
    const Strings expected = FirstAppearances(aloneReports);
    for (const auto& [port, reports] : byPort) {
        const Strings got = FirstAppearances(reports);
        std::size_t at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
        EXPECT_TRUE(got == expected)
            << port << ": " << got.size() << " reports against " << expected.size()
            << ", the first difference at " << at << ": " << (at < got.size() ? got[at] : "(none)")
            << " against " << (at < expected.size() ? expected[at] : "(none)");
    }
    std::remove(trace.c_str());
    std::remove(alone.c_str());
}

// Every JSON object of --all names its port, the messages about the whole run too (""), and the
// summary counts in good English.
TEST(AllTablets, EveryObjectNamesItsPortAndTheSummaryCounts) {
    const Ran json = RunProgram(
        {"--cli", "--all", "--json", "--trace=/dev/full", "--simulate=tablets=2,boot_delay_ms=0"});
    ASSERT_EQ(json.exit, kExitSuccess) << json.out << json.err;
    const std::vector<Json> lines = JsonLines(json.out);
    ASSERT_GT(lines.size(), 3u);
    bool traceMessage = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(std::next(lines[i].begin()).key(), "port") << lines[i];
        if (lines[i]["type"] == "message" &&
            lines[i]["text"].get<std::string>().find("/dev/full") != std::string::npos) {
            traceMessage = true;
            EXPECT_EQ(lines[i]["port"], "") << lines[i];
        }
    }
    EXPECT_TRUE(traceMessage) << json.out;
    for (const auto& [count, summary] : std::map<int, std::string>{
             {1, "Summary of 1 tablet:\n"}, {3, "Summary of 3 tablets:\n"}}) {
        const Ran run = RunProgram(
            {"--cli", "--all", "--simulate=boot_delay_ms=0,tablets=" + std::to_string(count)});
        EXPECT_EQ(run.exit, kExitSuccess) << run.out << run.err;
        EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
    }
}

}  // namespace
