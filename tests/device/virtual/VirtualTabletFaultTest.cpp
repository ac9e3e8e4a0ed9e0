// Each fault option of the virtual tablet does what it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

#include "TabletFixture.h"
#include "TabletLink.h"
#include "base/Crc16.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

using std::chrono::milliseconds;

// The eight bytes that the tests program into flash. None of them is 0xFF, the value of erased
// flash, so programmed and erased contents differ in every byte.
const Bytes kData{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x04, 0x10, 0x00};

// Builds a program request with one good record and one whose last byte, the checksum, is
// inverted. XOR with 0xFF changes any value, so the checksum can't match by chance, and the data
// before it stays valid.
Bytes BadRecordRequest() {
    Bytes record = Record(0x0000, 0, kData);
    record.back() ^= 0xFF;
    return ProgramRequest({Linear(0x1D00), record});
}

// A request that must bring no good answer, with the fault options that cause this. `holds` checks
// the tablet's counters, which tell apart the reasons for the same silence: a command lost on the
// way, a frame refused, or an answer lost on the way back.
struct CUnansweredCase {
    const char* name;
    const char* options;
    Bytes request;
    std::function<bool(const CVirtualTabletStats&)> holds;
};

// A request goes out; once the tablet has settled, no good answer is there to read.
TEST(VirtualTabletFaults, RequestsThatGetNoAnswer) {
    const CUnansweredCase cases[] = {
        {"silent erase",
         "silent=2",
         {2},
         [](const auto& s) { return s.framesReceived == 1 && s.framesAnswered == 0; }},
        {"bad record checksum", "", BadRecordRequest(),
         [](const auto& s) { return s.refusedFrames == 1 && s.programFrames == 0; }},
        {"unknown command", "", {9}, [](const auto& s) { return s.refusedFrames == 1; }},
        {"read crc cut short",
         "",
         {4, 0, 0, 0},
         [](const auto& s) { return s.refusedFrames == 1; }},
        {"read crc longer than flash", "", ReadCrcRequest(0x1D000000, kTabletFlashSize + 1),
         [](const auto& s) { return s.refusedFrames == 1; }},
        {"every report lost",
         "drop=1",
         {1},
         [](const auto& s) { return s.framesReceived == 0 && s.reportsDropped == 1; }},
        {"commands corrupted",
         "corrupt=1,fault_dir=out",
         {1},
         [](const auto& s) { return s.framesReceived == 0 && s.reportsCorrupted == 1; }},
        {"answers lost",
         "drop=1,fault_dir=in",
         {1},
         [](const auto& s) {
             // The frame arrived and was answered, and the one dropped report is the answer. With
             // plain `drop=1` the command itself is dropped, so `framesReceived` stays 0 there.
             return s.framesReceived == 1 && s.framesAnswered == 1 && s.reportsDropped == 1;
         }},
        {"answers corrupted",
         "corrupt=1,fault_dir=in",
         {1},
         [](const auto& s) { return s.framesAnswered == 1 && s.reportsCorrupted == 1; }},
    };
    for (const auto& c : cases) {
        CBootTablet tablet(JoinOptions("boot_delay_ms=1,erase_ms=0", c.options));
        ASSERT_TRUE(tablet.Start()) << c.name;
        ASSERT_TRUE(tablet.link.Send(c.request)) << c.name;
        // Waiting first gives the empty `Drain` below its meaning: without it, an answer still on
        // its way would look like no answer. The counters are read after the same wait, so they
        // are final.
        ASSERT_TRUE(tablet.platform->WaitUntilSettled(kBusBound)) << c.name;
        EXPECT_FALSE(tablet.link.Drain().has_value()) << c.name;
        EXPECT_TRUE(c.holds(tablet.platform->Stats())) << c.name;
    }
}

// wrong_code: the command is carried out and answered, but under a code the program never sent.
TEST(VirtualTabletFaults, WrongCodeAnswersUnderAnotherCode) {
    // The option names the command whose answer is altered. `wrong_code=2` shifts the code of the
    // erase answer by `kWrongCodeOffset`, while `wrong_code=1` leaves the answer to command 2 as
    // it was.
    const struct {
        const char* options;
        Bytes answer;
    } cases[] = {{"", {2}}, {"wrong_code=2", {2 + kWrongCodeOffset}}, {"wrong_code=1", {2}}};
    for (const auto& c : cases) {
        CBootTablet tablet(JoinOptions("boot_delay_ms=1,erase_ms=0", c.options));
        ASSERT_TRUE(tablet.Start()) << c.options;
        EXPECT_EQ(tablet.link.Transact({2}), c.answer) << c.options;
    }
}

// restart_delay_ms: the firmware answers the switch request and stays in application mode,
// taking boot-loader frames for nothing (and the model counts them), before it restarts.
TEST(VirtualTabletFaults, ALateRestartAnswersTheSwitchRequestAndTakesNoFrameMeanwhile) {
    // A minute is far longer than this part of the test takes, so the tablet is still in
    // application mode at every check below.
    auto platform = MakeTablet("restart_delay_ms=60000,boot_delay_ms=1");
    CTabletLink app(*platform);
    ASSERT_TRUE(app.Open("mi_00"));
    std::uint8_t buffer[12] = {};
    EXPECT_TRUE(platform->GetIndexedString(app.Handle(), 200, buffer, sizeof buffer));
    EXPECT_EQ(platform->Mode(), EVirtualTabletMode::Application);
    EXPECT_EQ(Enumerate(*platform).size(), 3u);
    EXPECT_FALSE(app.Transact({1}, milliseconds(300)).has_value());
    ASSERT_TRUE(app.Send({2}));
    const CVirtualTabletStats stats = platform->Stats();
    // The two frames are the {1} from `Transact` and the {2} from `Send`. They count as
    // application frames and leave `framesReceived` at 0, so the two counters don't overlap.
    EXPECT_EQ(stats.applicationFrames, 2u);
    EXPECT_EQ(stats.framesReceived, 0u);
    EXPECT_EQ(stats.departures, 0u);

    // A short delay: the tablet leaves by itself and comes back in its boot loader.
    auto quick = MakeTablet("restart_delay_ms=50,boot_delay_ms=1");
    ASSERT_TRUE(RequestSwitch(*quick));
    EXPECT_TRUE(quick->WaitForMode(EVirtualTabletMode::BootLoader, kBusBound));
    EXPECT_EQ(quick->Stats().applicationFrames, 0u);
}

TEST(VirtualTabletFaults, CorruptedAnswersArriveButFailTheirCrc) {
    CBootTablet tablet("boot_delay_ms=1,corrupt=1,fault_dir=in");
    ASSERT_TRUE(tablet.Start());
    ASSERT_TRUE(tablet.link.Send({1}));
    ASSERT_TRUE(tablet.platform->WaitUntilSettled(kBusBound));
    EXPECT_FALSE(tablet.link.Drain().has_value());
    // One report was read although `Drain` returned nothing, so the answer did arrive and was
    // rejected by its CRC. A dropped answer would leave this count at 0.
    EXPECT_EQ(tablet.link.ReportsRead(), 1u);
}

TEST(VirtualTabletFaults, ASilentEraseIsStillCarriedOut) {
    CBootTablet tablet("boot_delay_ms=1,erase_ms=0,silent=2");
    ASSERT_TRUE(tablet.Start());
    // Data is programmed first so that the erase has something to remove. On flash that was
    // already blank, the final comparison would pass without any erase.
    ASSERT_EQ(tablet.link.Transact(ProgramRequest({Linear(0x1D00), Record(0, 0, kData)})),
              Bytes{3});
    ASSERT_TRUE(tablet.link.Send({2}));
    ASSERT_TRUE(tablet.platform->WaitUntilSettled(kBusBound));
    // The buffer starts as zeros, so the 0xFF bytes expected below can only come from `ReadFlash`.
    Bytes flash(kData.size());
    tablet.platform->ReadFlash(0x1D000000, flash.data(), static_cast<std::uint32_t>(flash.size()));
    EXPECT_EQ(flash, Bytes(kData.size(), 0xFF));
}

TEST(VirtualTabletFaults, BadCrcSpoilsOneByteOfFlash) {
    const struct {
        const char* options;
        bool crcMatches;
    } cases[] = {{"", true}, {"bad_crc=1", false}};
    const std::uint16_t crc = Crc16(kData.data(), static_cast<std::uint32_t>(kData.size()));
    // The answer is the command code 4 followed by the CRC, low byte first: a CRC of 0x1234 would
    // give {4, 0x34, 0x12}.
    const Bytes good{4, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
    for (const auto& c : cases) {
        CBootTablet tablet(JoinOptions("boot_delay_ms=1,erase_ms=0", c.options));
        ASSERT_TRUE(tablet.Start());
        ASSERT_EQ(tablet.link.Transact({2}), Bytes{2});
        ASSERT_EQ(tablet.link.Transact(ProgramRequest({Linear(0x1D00), Record(0, 0, kData)})),
                  Bytes{3});
        // The record was programmed at 0x1D000000 and is read back at 0x9D000000, which differs
        // only in the top bit. The matching CRC in the case without options shows that both
        // addresses lead to the same flash.
        const auto answer = tablet.link.Transact(ReadCrcRequest(0x9D000000, 8));
        ASSERT_TRUE(answer.has_value()) << c.options;
        // Both cases must give an answer of normal length, so with `bad_crc` the difference lies
        // in the bytes and not in a missing or shortened answer.
        ASSERT_EQ(answer->size(), 3u);
        EXPECT_EQ(*answer == good, c.crcMatches) << c.options;
    }
}

TEST(VirtualTabletFaults, NeverBootLeavesTheBusForGood) {
    auto platform = MakeTablet("boot_delay_ms=1,never_boot=1");
    ASSERT_TRUE(RequestSwitch(*platform));
    // The switch request is answered before the tablet has left, so the mode is checked only after
    // things have settled.
    ASSERT_TRUE(platform->WaitUntilSettled(kBusBound));
    EXPECT_EQ(platform->Mode(), EVirtualTabletMode::Off);
    EXPECT_TRUE(Enumerate(*platform).empty());
}

TEST(VirtualTabletFaults, AbsentMeansAnEmptyBus) {
    auto platform = MakeTablet("absent=1");
    EXPECT_TRUE(platform->Load());
    EXPECT_EQ(platform->Mode(), EVirtualTabletMode::Off);
    EXPECT_TRUE(Enumerate(*platform).empty());
    HidOpenError error = HidOpenError::None;
    // The path is the one the application interface would have if the tablet were present, so
    // Missing comes from the absent tablet and not from a malformed path.
    EXPECT_EQ(
        platform->Open(CVirtualTabletPlatform::InterfacePath(EVirtualTabletMode::Application, 0),
                       HidOpenMode::Read, &error),
        kNoHandle);
    EXPECT_EQ(error, HidOpenError::Missing);
}

TEST(VirtualTabletFaults, VanishAfterAnswersThatManyFramesThenLeavesForGood) {
    CBootTablet tablet("boot_delay_ms=1,erase_ms=0,vanish_after=2");
    ASSERT_TRUE(tablet.Start());
    RecordingNotifyTarget notices;
    // Registering after `Start` keeps any notices from the start-up out of the count, so the one
    // removal awaited below is the tablet vanishing.
    ASSERT_TRUE(tablet.platform->RegisterDeviceNotifications(&notices));
    const Bytes frame = ProgramRequest({Linear(0x1D00), Record(0, 0, kData)});
    EXPECT_EQ(tablet.link.Transact(frame), Bytes{3});
    EXPECT_EQ(tablet.link.Transact(frame), Bytes{3});
    // The third frame gets no answer, so it is sent without waiting for one. `programFrames` stays
    // at 2, which shows that the frame was not carried out either.
    ASSERT_TRUE(tablet.link.Send(frame));
    ASSERT_TRUE(tablet.platform->WaitUntilSettled(kBusBound));
    EXPECT_EQ(tablet.platform->Mode(), EVirtualTabletMode::Off);
    EXPECT_TRUE(Enumerate(*tablet.platform).empty());
    EXPECT_EQ(tablet.platform->Stats().programFrames, 2u);
    EXPECT_TRUE(notices.WaitForDevice(DeviceEvent::RemoveComplete, 1, kBusBound));
    // `notices` is declared after `tablet` and so is destroyed first. Unregistering here keeps the
    // platform from holding a pointer to a target that is gone.
    tablet.platform->UnregisterDeviceNotifications();
}

TEST(VirtualTabletFaults, ALateBootInfoAnswerComesAfterTheEraseAnswer) {
    CBootTablet tablet("boot_delay_ms=1,erase_ms=0,late_boot_info_ms=500");
    ASSERT_TRUE(tablet.Start());
    // Both commands go out before any answer is read. The answer to {1} is held back for 500 ms
    // and the erase takes 0 ms, so the answers arrive in the opposite order to the commands.
    ASSERT_TRUE(tablet.link.Send({1}));
    ASSERT_TRUE(tablet.link.Send({2}));
    EXPECT_EQ(tablet.link.Receive(), Bytes{2});
    EXPECT_EQ(tablet.link.Receive(), (Bytes{1, 1, 2}));
}

// Lower bounds only: an answer may come later on a loaded machine, never sooner.
TEST(VirtualTabletFaults, DelayOptionsHoldAnswersBack) {
    const struct {
        const char* options;
        Bytes request;
        Bytes answer;
    } cases[] = {
        {"erase_ms=80", {2}, {2}},
        {"program_ms=80", ProgramRequest({Linear(0x1D00), Record(0, 0, kData)}), {3}},
        {"reply_delay_ms=80", {2}, {2}},
        {"late_boot_info_ms=80", {1}, {1, 1, 2}},
    };
    for (const auto& c : cases) {
        CBootTablet tablet(std::string("boot_delay_ms=1,") + c.options);
        ASSERT_TRUE(tablet.Start());
        // The clock starts after `Start`, so the time spent reaching the boot loader can't hide an
        // answer that came too soon.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(tablet.link.Transact(c.request), c.answer) << c.options;
        EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(80)) << c.options;
    }
}

TEST(VirtualTabletFaults, UsbTimingTakesAMillisecondPerReport) {
    CBootTablet tablet("boot_delay_ms=1,usb_timing=1");
    ASSERT_TRUE(tablet.Start());
    std::uint8_t report[kHidReportSize];
    std::fill(std::begin(report), std::end(report), 0xFF);
    report[0] = 0;
    // No report crosses the bus in no time.
    EXPECT_EQ(tablet.platform->WriteReport(tablet.link.Handle(), report, 0), EHidWrite::TimedOut);
    // Twenty reports at one millisecond each need at least 20 ms. The limit of 100 ms per write
    // leaves ample room, so a time-out is not expected here.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(tablet.platform->WriteReport(tablet.link.Handle(), report, 100),
                  EHidWrite::Written);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
}

TEST(VirtualTabletFaults, TheSameSeedDropsTheSameReports) {
    // Which of 60 commands got through, as a string of 0 and 1.
    const auto pattern = [](const char* options) {
        // Faults are limited to the way out, so a 0 in the pattern means that the command was
        // lost, never its answer.
        CBootTablet tablet(std::string("boot_delay_ms=1,fault_dir=out,") + options);
        std::string answered;
        EXPECT_TRUE(tablet.Start());
        for (int i = 0; i < 60; ++i) {
            EXPECT_TRUE(tablet.link.Send({1}));
            // Settling after each command keeps its answer from being counted for the next one,
            // which would shift the pattern and make it depend on timing.
            EXPECT_TRUE(tablet.platform->WaitUntilSettled(kBusBound));
            answered += tablet.link.Drain().has_value() ? '1' : '0';
        }
        return answered;
    };
    const std::string first = pattern("drop=0.5,seed=7");
    EXPECT_EQ(pattern("drop=0.5,seed=7"), first);
    EXPECT_NE(pattern("drop=0.5,seed=8"), first);
    const auto through = std::count(first.begin(), first.end(), '1');
    // With `drop=0.5` about 30 of the 60 commands should get through. The bounds accept 11 to 49,
    // which is wide, but rules out a fault that drops nearly everything or nearly nothing.
    EXPECT_GT(through, 10);
    EXPECT_LT(through, 50);
}

TEST(VirtualTabletFaults, NoNoticesAfterUnregistering) {
    auto platform = MakeTablet("boot_delay_ms=1");
    RecordingNotifyTarget notices;
    ASSERT_TRUE(platform->RegisterDeviceNotifications(&notices));
    platform->UnregisterDeviceNotifications();
    // The switch makes the tablet leave the bus and come back, which would bring notices to a
    // registered target. Settling before the check gives a late notice time to show up.
    ASSERT_TRUE(SwitchToBootLoader(*platform));
    ASSERT_TRUE(platform->WaitUntilSettled(kBusBound));
    EXPECT_TRUE(notices.Device().empty());
}

}  // namespace
