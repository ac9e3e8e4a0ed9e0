// The --simulate option text: every key read, every bad key or value refused with its name.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/virtual/VirtualTabletOptions.h"

namespace {

// Runs the option parser and its help text over literal inputs and checks what comes out. Accepted
// texts are paired with a predicate over the parsed options, refused texts with a fragment their
// error must contain. Each table row is parsed into its own options object, so rows don't depend
// on each other or on their order. Two further tests check that a refused text changes nothing in
// the caller's options and that the help mentions the keys.
struct CGoodCase {
    const char* text;
    // Looks just at the fields its row is about; a side effect on another field goes unnoticed.
    std::function<bool(const CVirtualTabletOptions&)> holds;
};

TEST(VirtualTabletOptions, ReadsEveryKey) {
    // A value may itself hold '=': "state=tablet=state" splits at the first one. Spaces around
    // keys and values are dropped, but one inside a path stays. Comparing doubles with == works
    // here because 0.25, 0.5 and 1 are exact in binary.
    const CGoodCase cases[] = {
        {"",
         [](const auto& o) {
             // Empty text is valid and leaves the defaults, so changing one of these defaults
             // means changing this row. "Never vanish" has its own constant because 0 is a real
             // setting, tested below.
             return o.bootDelayMs == 300 && o.restartDelayMs == 0 && o.wrongCode == 0 &&
                    o.versionMajor == 1 && o.versionMinor == 2 &&
                    o.vanishAfter == kVirtualTabletNeverVanish && !o.absent && !o.startInBoot &&
                    o.statePath.empty();
         }},
        {"boot_delay_ms=10", [](const auto& o) { return o.bootDelayMs == 10; }},
        {"restart_delay_ms=700", [](const auto& o) { return o.restartDelayMs == 700; }},
        {"wrong_code=2", [](const auto& o) { return o.wrongCode == 2; }},
        {"version=3.14", [](const auto& o) { return o.versionMajor == 3 && o.versionMinor == 14; }},
        {"erase_ms=0,program_ms=7",
         [](const auto& o) { return o.eraseMs == 0 && o.programMs == 7; }},
        {"usb_timing=1", [](const auto& o) { return o.usbTiming; }},
        {"reply_delay_ms=60000", [](const auto& o) { return o.replyDelayMs == 60000; }},
        {"late_boot_info_ms=250", [](const auto& o) { return o.lateBootInfoMs == 250; }},
        {"drop=0.25,corrupt=1", [](const auto& o) { return o.drop == 0.25 && o.corrupt == 1.0; }},
        {"fault_dir=in", [](const auto& o) { return o.faultDirection == EFaultDirection::In; }},
        {"fault_dir=out", [](const auto& o) { return o.faultDirection == EFaultDirection::Out; }},
        {"silent=2", [](const auto& o) { return o.silent == 2; }},
        {"vanish_after=0", [](const auto& o) { return o.vanishAfter == 0; }},
        {"bad_crc=1,never_boot=1,absent=1",
         [](const auto& o) { return o.badCrc && o.neverBoot && o.absent; }},
        {"start_in_boot=1", [](const auto& o) { return o.startInBoot; }},
        {"start_in_boot=0", [](const auto& o) { return !o.startInBoot; }},
        {"state=/tmp/run 1/tablet.state,start_in_boot=1",
         [](const auto& o) { return o.statePath == "/tmp/run 1/tablet.state" && o.startInBoot; }},
        {"state=tablet=state", [](const auto& o) { return o.statePath == "tablet=state"; }},
        {"seed=18446744073709551615", [](const auto& o) { return o.seed == UINT64_MAX; }},
        {" drop = 0.5 , seed=3", [](const auto& o) { return o.drop == 0.5 && o.seed == 3; }},
    };
    for (const auto& c : cases) {
        CVirtualTabletOptions options;
        const CError error = ParseVirtualTabletOptions(c.text, options);
        // A refused row ends the test here, as its predicate would only judge defaults; a failed
        // predicate lets the later rows run.
        ASSERT_FALSE(error.Failed()) << c.text << ": " << error.Text();
        EXPECT_TRUE(c.holds(options)) << c.text;
    }
}

struct CBadCase {
    const char* text;
    const char* named;  // the error must name this
};

TEST(VirtualTabletOptions, RefusesBadTextNamingTheCulprit) {
    // A comma always ends a value, so "state=/tmp/a,b.state" leaves "b.state" as an option without
    // a value. A trailing comma makes an empty option, although wholly empty text is accepted. The
    // seed is one above the largest 64-bit value. "nan" needs its own row because it compares
    // false with both bounds and slips past a test for "below 0 or above 1".
    const CBadCase cases[] = {
        {"speed=3", "unknown option 'speed'"},
        {"=5", "without a name"},
        {"drop", "'drop' needs a value"},
        {"drop=,seed=1", "'drop': bad value ''"},
        {"drop=1.5", "'drop': bad value '1.5'"},
        {"corrupt=-0.1", "'corrupt'"},
        {"corrupt=nan", "'corrupt'"},
        {"boot_delay_ms=abc", "'boot_delay_ms': bad value 'abc'"},
        {"boot_delay_ms=60001", "'boot_delay_ms'"},
        {"erase_ms=-1", "'erase_ms'"},
        {"erase_ms=12ms", "'erase_ms'"},
        {"version=1", "'version'"},
        {"version=1.256", "'version'"},
        {"version=1.2.3", "'version'"},
        {"silent=6", "'silent'"},
        {"wrong_code=6", "'wrong_code'"},
        {"restart_delay_ms=60001", "'restart_delay_ms'"},
        {"usb_timing=2", "'usb_timing'"},
        {"absent=yes", "'absent'"},
        {"fault_dir=up", "'fault_dir'"},
        {"seed=18446744073709551616", "'seed'"},
        {"vanish_after=4294967295", "'vanish_after'"},
        {"drop=0.1,,seed=1", "empty option"},
        {"drop=0.1,", "empty option"},
        {"drop=0.1,drop=0.2", "'drop' given twice"},
        {"start_in_boot=2", "'start_in_boot': bad value '2'"},
        {"start_in_boot=yes", "'start_in_boot'"},
        {"state=", "'state': bad value ''"},
        {"state= ", "'state': bad value ''"},
        {"state=/tmp/a,b.state", "option 'b.state' needs a value"},
        {"state=/tmp/a,state=/tmp/b", "'state' given twice"},
    };
    for (const auto& c : cases) {
        CVirtualTabletOptions options;
        const CError error = ParseVirtualTabletOptions(c.text, options);
        EXPECT_TRUE(error.Failed()) << c.text;
        // Matches a fragment, so the rest of the message may be reworded freely.
        EXPECT_NE(error.Text().find(c.named), std::string::npos)
            << c.text << " gave: " << error.Text();
    }
}

TEST(VirtualTabletOptions, AFailedParseLeavesTheDefaults) {
    CVirtualTabletOptions options;
    // The two valid settings come before the bad one, so a parser that stored values as it read
    // them would leave absent and statePath changed.
    ASSERT_TRUE(ParseVirtualTabletOptions("absent=1,state=/tmp/x,drop=2", options).Failed());
    EXPECT_FALSE(options.absent);
    EXPECT_TRUE(options.statePath.empty());
    EXPECT_EQ(options.drop, 0.0);
}

TEST(VirtualTabletOptions, HelpListsEveryKey) {
    const std::string help = VirtualTabletOptionsHelp();
    // This list is kept by hand: a new key goes unchecked until it is added here. The '=' makes a
    // mere mention of the word in prose insufficient.
    for (const char* key : {"boot_delay_ms=",     "version=",    "erase_ms=",
                            "program_ms=",        "usb_timing=", "reply_delay_ms=",
                            "late_boot_info_ms=", "drop=",       "corrupt=",
                            "fault_dir=",         "silent=",     "vanish_after=",
                            "bad_crc=",           "never_boot=", "absent=",
                            "start_in_boot=",     "state=",      "seed=",
                            "restart_delay_ms=",  "wrong_code="}) {
        EXPECT_NE(help.find(key), std::string::npos) << key;
    }
}

}  // namespace
