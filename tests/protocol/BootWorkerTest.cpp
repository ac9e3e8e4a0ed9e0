// The worker: reply dispatch, give-ups, PROGRAM_FLASH chaining, start and stop, and a real
// worker thread racing the window thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineTestFixture.h"
#include "HexLines.h"
#include "tests/support/StartGate.h"

namespace {

using BootWorkerTest = EngineTest;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 30s;  // generous: only a broken build ever reaches it

// Waits for a condition that another thread makes true; false when the limit passed first.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

struct Notice {
    BootNoticeKind kind;
    std::uint32_t code;
    bool operator==(const Notice&) const = default;
};

std::vector<Notice> Summary(const std::vector<BootNotice>& notices) {
    std::vector<Notice> out;
    for (const BootNotice& n : notices) out.push_back({n.kind, n.code});
    return out;
}

Bytes PlainWire(std::uint8_t command) {
    return WireFrame({command});
}

struct GiveUpCase {
    std::uint8_t command;
    std::uint16_t tries;
    std::uint16_t timeoutMs;
    std::size_t frames;
    std::vector<Notice> notices;
};

// Unanswered commands: retransmitted one pass after each deadline, then reported once (never
// for RUN_APPLICATION) and never sent again.
TEST_F(BootWorkerTest, RetransmitsThenGivesUp) {
    const std::vector<GiveUpCase> cases = {
        {READ_BOOT_INFO, 30, 200, 30, {{BootNoticeKind::NoReply, READ_BOOT_INFO}}},
        {ERASE_FLASH, 3, 5000, 3, {{BootNoticeKind::NoReply, ERASE_FLASH}}},
        {RUN_APPLICATION, 1, 10, 1, {}},
    };
    Connect();
    // A pass without input lasts the 100 ms read time-out plus the 1 ms sleep.
    constexpr std::uint32_t kPassMs = kHidReadTimeoutMs + 1;
    for (const GiveUpCase& c : cases) {
        const std::size_t before = platform.FrameCount();
        window.Clear();
        ASSERT_TRUE(engine.QueueCommand(c.command, c.tries, c.timeoutMs));
        Pass(c.tries * (c.timeoutMs / kPassMs + 2) + 5);

        std::vector<Bytes> frames = platform.Frames();
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<std::uint32_t> times = platform.FrameTimes();
        times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(frames.size(), c.frames) << int(c.command);
        for (const Bytes& f : frames) EXPECT_EQ(f, PlainWire(c.command));
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i] - times[i - 1], c.timeoutMs) << int(c.command) << " #" << i;
            EXPECT_LE(times[i] - times[i - 1], c.timeoutMs + kPassMs)
                << int(c.command) << " #" << i;
        }
        EXPECT_EQ(Summary(window.Boot()), c.notices) << int(c.command);
    }
}

// RUN_APPLICATION is given up at the pass after its only transmission and dropped silently.
TEST_F(BootWorkerTest, RunApplicationEndsSilently) {
    Connect();
    ASSERT_TRUE(engine.QueueCommand(RUN_APPLICATION, 3, 5000));
    const std::vector<bool> noReplyAfterPass = {false, true, false, false};
    for (std::size_t i = 0; i < noReplyAfterPass.size(); ++i) {
        Pass();
        EXPECT_EQ(peer.NoReply(), noReplyAfterPass[i]) << "pass " << i;
    }
    EXPECT_EQ(platform.FrameCount(), 1u);
    EXPECT_TRUE(window.Boot().empty());
}

// A reply is posted with a copy of its data (without code and CRC) and ends the command.
TEST_F(BootWorkerTest, ReplyEndsCommandAndPostsItsData) {
    Connect();
    ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
    Pass();
    platform.QueueInput(WireFrame({ERASE_FLASH, 0x12, 0x04, 0x56}));
    Pass();
    EXPECT_EQ(peer.TriesLeft(), 0);
    EXPECT_EQ(peer.TxState(), CBootEngine::Idle);
    const auto notices = window.Boot();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, BootNoticeKind::Reply);
    EXPECT_EQ(notices[0].code, ERASE_FLASH);
    ASSERT_EQ(notices[0].dataLen, 3);
    EXPECT_EQ(Bytes(notices[0].data, notices[0].data + 3), (Bytes{0x12, 0x04, 0x56}));
    clock.Advance(60000);
    Pass(3);
    EXPECT_EQ(platform.FrameCount(), 1u);
    EXPECT_EQ(window.Boot().size(), 1u);
}

// Replies whose code is not the pending command's (a code the program never sends, or
// RUN_APPLICATION's) leave the pending command armed: it is sent again at its deadline and its
// own reply still ends it. Nothing is posted for them.
TEST_F(BootWorkerTest, UnrelatedReplyCodesLeaveThePendingCommandArmed) {
    Connect();
    for (std::uint8_t code : {0, 5, 6, 255}) {
        window.Clear();
        const std::size_t before = platform.FrameCount();
        ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
        Pass();
        platform.QueueInput(WireFrame({code, 0x01}));
        Pass();
        EXPECT_EQ(peer.TriesLeft(), 2) << int(code);
        EXPECT_EQ(peer.TxState(), CBootEngine::AwaitingReply) << int(code);
        EXPECT_TRUE(window.Boot().empty()) << int(code);
        clock.Advance(5001);
        Pass();
        EXPECT_EQ(platform.FrameCount() - before, 2u) << int(code);
        platform.QueueInput(WireFrame({ERASE_FLASH}));
        Pass();
        EXPECT_EQ(Summary(window.Boot()),
                  (std::vector<Notice>{{BootNoticeKind::Reply, ERASE_FLASH}}))
            << int(code);
        EXPECT_EQ(peer.TriesLeft(), 0) << int(code);
    }
}

// The window queues the first frame; the worker sends the rest on each reply and posts one
// reply after the last frame.
TEST_F(BootWorkerTest, ProgramFlashChainsFramesAndReportsOnce) {
    const std::vector<Bytes> records = WholeImageRecords(std::vector<std::size_t>(23, 16));
    peer.SetLines(LinesOf(records));
    Connect();
    ASSERT_TRUE(engine.QueueCommand(PROGRAM_FLASH, 3, 5000));
    const std::vector<std::size_t> expectedRecords = {11, 11, 3};
    for (std::size_t frame = 0; frame < expectedRecords.size(); ++frame) {
        Pass();
        ASSERT_EQ(platform.FrameCount(), frame + 1);
        const Bytes plain = Unescape(platform.Frames().back());
        EXPECT_EQ(SplitRecords(Bytes(plain.begin() + 1, plain.end() - 2)).size(),
                  expectedRecords[frame]);
        EXPECT_TRUE(window.Boot().empty()) << "frame " << frame;
        EXPECT_EQ(peer.TriesLeft(), 2);
        EXPECT_EQ(peer.TimeoutMs(), 5000);
        platform.QueueInput(WireFrame({PROGRAM_FLASH}));
    }
    Pass(3);
    EXPECT_EQ(platform.FrameCount(), expectedRecords.size());
    EXPECT_EQ(Summary(window.Boot()),
              (std::vector<Notice>{{BootNoticeKind::Reply, PROGRAM_FLASH}}));
    EXPECT_TRUE(peer.FirstBatch());
}

// A boot-info reply that arrives after ERASE_FLASH was queued (a second answer to a
// retransmission) is dropped and must not end ERASE_FLASH, which goes out and is answered.
TEST_F(BootWorkerTest, LateBootInfoReplyKeepsEraseFlash) {
    Connect();
    ASSERT_TRUE(engine.QueueCommand(READ_BOOT_INFO, 30, 200));
    Pass();
    ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 3, 5000));
    platform.QueueInput(WireFrame({READ_BOOT_INFO, 0x01, 0x02}));
    Pass();
    EXPECT_EQ(peer.TriesLeft(), 3);
    EXPECT_EQ(peer.TxState(), CBootEngine::AwaitingReply);
    Pass(3);  // past the boot-info deadline: ERASE_FLASH goes out
    const auto frames = platform.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], PlainWire(ERASE_FLASH));
    platform.QueueInput(WireFrame({ERASE_FLASH}));
    Pass();
    EXPECT_EQ(Summary(window.Boot()), (std::vector<Notice>{{BootNoticeKind::Reply, ERASE_FLASH}}));
}

struct StaleCase {
    std::uint8_t pending;
    std::uint8_t replyCode;
    std::vector<Notice> notices;
    std::uint16_t triesAfterOwnReply;  // PROGRAM_FLASH: the next frame is out at once
};

// A reply to another reported command leaves the pending one armed and is dropped: acting on
// it would restart a step.
TEST_F(BootWorkerTest, StaleRepliesDoNotEndPendingCommand) {
    const std::vector<StaleCase> cases = {
        {ERASE_FLASH, READ_BOOT_INFO, {}, 0},
        {PROGRAM_FLASH, ERASE_FLASH, {}, 2},
        {READ_CRC, PROGRAM_FLASH, {}, 0},
        {READ_BOOT_INFO, READ_CRC, {}, 0},
    };
    for (const StaleCase& c : cases) {
        // Each case on an idle engine of its own.
        CHidDevice ownDevice(platform);
        CBootEngine own(ownDevice, clock);
        CBootEngineTestPeer state(own);
        OpenFakeDevice(own);
        state.SetNotifyTarget(&window);
        state.SetLines(FlashImageLinesOf(DataRecords(std::vector<std::size_t>(25, 16))));
        window.Clear();
        ASSERT_TRUE(own.QueueCommand(c.pending, 3, 5000));
        own.RunWorkerPass();
        const std::size_t framesBefore = platform.FrameCount();
        const std::size_t recordsBefore = state.NextRecord();
        platform.QueueInput(WireFrame({c.replyCode, 0x00, 0x00}));
        own.RunWorkerPass();
        EXPECT_EQ(Summary(window.Boot()), c.notices) << int(c.pending) << "/" << int(c.replyCode);
        EXPECT_EQ(state.TriesLeft(), 2) << int(c.pending);
        EXPECT_EQ(state.TxState(), CBootEngine::AwaitingReply) << int(c.pending);
        EXPECT_EQ(platform.FrameCount(), framesBefore) << int(c.pending);
        EXPECT_EQ(state.NextRecord(), recordsBefore) << int(c.pending);
        // The pending command's own reply still ends it.
        platform.QueueInput(WireFrame({c.pending, 0x00, 0x00}));
        own.RunWorkerPass();
        EXPECT_EQ(state.Command(), c.pending);
        EXPECT_EQ(state.TriesLeft(), c.triesAfterOwnReply) << int(c.pending);
    }
}

struct RaceCase {
    std::uint8_t replyCode;
    std::vector<Notice> notices;
};

// A reply that completes in the pass right after the give-up: if it answers the given-up
// command, nothing is reported as unanswered.
TEST_F(BootWorkerTest, ReplyRightAfterGiveUp) {
    const std::vector<RaceCase> cases = {
        {ERASE_FLASH, {{BootNoticeKind::Reply, ERASE_FLASH}}},
        {0, {{BootNoticeKind::NoReply, ERASE_FLASH}}},
        {READ_BOOT_INFO, {{BootNoticeKind::NoReply, ERASE_FLASH}}},
    };
    Connect();
    for (const RaceCase& c : cases) {
        window.Clear();
        ASSERT_TRUE(engine.QueueCommand(ERASE_FLASH, 1, 5000));
        Pass(2);
        ASSERT_TRUE(peer.NoReply());
        platform.QueueInput(WireFrame({c.replyCode}));
        Pass(3);
        EXPECT_EQ(Summary(window.Boot()), c.notices) << int(c.replyCode);
        EXPECT_FALSE(peer.NoReply());
    }
}

struct ShortReplyCase {
    std::uint8_t command;
    Bytes data;  // after the code
    std::vector<Notice> notices;
};

// A reply too short for its command's data (READ_BOOT_INFO's version, READ_CRC's CRC) is no
// answer: never posted with zeros in place of the missing bytes; the command goes on with its
// tries and is given up after them, as if the frame had been damaged. A reply with all its data
// still ends the command, and a command without data takes one of none.
TEST_F(BootWorkerTest, AReplyShorterThanItsDataIsDroppedAndTheCommandGoesOn) {
    const std::vector<ShortReplyCase> cases = {
        {READ_BOOT_INFO, {}, {{BootNoticeKind::NoReply, READ_BOOT_INFO}}},
        {READ_BOOT_INFO, {0x01}, {{BootNoticeKind::NoReply, READ_BOOT_INFO}}},
        {READ_CRC, {}, {{BootNoticeKind::NoReply, READ_CRC}}},
        {READ_CRC, {0x34}, {{BootNoticeKind::NoReply, READ_CRC}}},
        {READ_BOOT_INFO, {0x01, 0x02}, {{BootNoticeKind::Reply, READ_BOOT_INFO}}},
        {READ_CRC, {0x34, 0x12}, {{BootNoticeKind::Reply, READ_CRC}}},
        {ERASE_FLASH, {}, {{BootNoticeKind::Reply, ERASE_FLASH}}},
    };
    peer.SetLines(FlashImageLinesOf(DataRecords(std::vector<std::size_t>(25, 16))));
    Connect();
    constexpr std::uint16_t kTries = 3;
    constexpr std::uint16_t kTimeoutMs = 5000;
    constexpr std::uint32_t kPassMs = kHidReadTimeoutMs + 1;
    for (const ShortReplyCase& c : cases) {
        const std::string label = std::to_string(c.command) + "/" + std::to_string(c.data.size());
        window.Clear();
        const std::size_t before = platform.FrameCount();
        ASSERT_TRUE(engine.QueueCommand(c.command, kTries, kTimeoutMs)) << label;
        Pass();
        Bytes reply(1 + c.data.size(), c.command);
        std::copy(c.data.begin(), c.data.end(), reply.begin() + 1);
        platform.QueueInput(WireFrame(reply));
        Pass(kTries * (kTimeoutMs / kPassMs + 2) + 5);
        const auto notices = window.Boot();
        EXPECT_EQ(Summary(notices), c.notices) << label;
        const bool answered = c.notices.front().kind == BootNoticeKind::Reply;
        EXPECT_EQ(platform.FrameCount() - before, answered ? 1u : kTries) << label;
        if (answered && !notices.empty()) {
            EXPECT_EQ(Bytes(notices[0].data, notices[0].data + notices[0].dataLen), c.data)
                << label;
        }
    }
}

// The worker writes outside the engine lock: while a write waits in the system, a command can be
// queued and the pending command and the progress read. The command queued meanwhile is neither
// overwritten nor charged with the write of the frame before it: it goes out next, with all of
// its tries.
TEST_F(BootWorkerTest, ACommandQueuedWhileAWriteWaitsKeepsItsFrameAndTries) {
    Connect();
    platform.HoldWrites();
    ASSERT_TRUE(engine.QueueCommand(READ_BOOT_INFO, 30, 200));
    auto pass = std::async(std::launch::async, [&] { engine.RunWorkerPass(); });
    ASSERT_TRUE(WaitFor([&] { return platform.WritesHeld() == 1; }));

    auto window = std::async(std::launch::async, [&] {
        const bool queued = engine.QueueCommand(ERASE_FLASH, 3, 5000);
        std::int32_t done = -1;
        std::int32_t total = -1;
        engine.GetProgress(done, total);
        return std::make_tuple(queued, engine.PendingCommand().code, done, total);
    });
    ASSERT_EQ(window.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_EQ(window.get(), std::make_tuple(true, std::uint8_t{ERASE_FLASH}, 0, 3));
    EXPECT_EQ(platform.WritesHeld(), 1u);  // all of it while the write was still held

    platform.ReleaseWrites();
    ASSERT_EQ(pass.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_EQ(peer.Command(), ERASE_FLASH);
    EXPECT_EQ(peer.TriesLeft(), 3);  // the READ_BOOT_INFO write counts for nothing of it
    Pass(4);                         // the first frame's deadline: ERASE_FLASH goes out
    const auto frames = platform.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], PlainWire(READ_BOOT_INFO));
    EXPECT_EQ(frames[1], PlainWire(ERASE_FLASH));
    EXPECT_EQ(peer.TriesLeft(), 2);
}

// ---- with a real worker thread ----

// The window and the press runner may stop the worker at the same moment: one joins it, the
// other waits for that and sees it stopped; nothing is joined twice.
TEST_F(BootWorkerTest, StopWorkerFromTwoThreadsAtOnceJoinsOnce) {
    platform.SetBlockingReads(true);
    Connect();
    engine.StartWorker(&window);
    ASSERT_TRUE(WaitFor([&] { return platform.ReadCalls() > 0; }));
    CStartGate together(2);
    const auto stop = [&] {
        together.ArriveAndWait();
        return engine.StopWorker();
    };
    auto first = std::async(std::launch::async, stop);
    auto second = std::async(std::launch::async, stop);
    ASSERT_EQ(first.wait_for(kWaitLimit), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_FALSE(peer.WorkerRunning());
}

// An engine destroyed while its worker is still inside a write past the stop's bound waits for
// the worker to leave: nothing is freed under it, and the process goes on (other tablets may be
// updating in it).
TEST_F(BootWorkerTest, DestructionWaitsForAWorkerStuckInAWrite) {
    FakeClock ownClock;
    ScriptedHidBus ownPlatform(ownClock);
    ownPlatform.SetBlockingReads(true);
    ownPlatform.HoldWrites();
    CHidDevice ownDevice(ownPlatform);
    auto own = std::make_unique<CBootEngine>(ownDevice, ownClock);
    OpenFakeDevice(*own);
    own->StartWorker(&window);
    ASSERT_TRUE(own->QueueCommand(READ_BOOT_INFO, 30, 200));
    ASSERT_TRUE(WaitFor([&] { return ownPlatform.WritesHeld() == 1; }));
    EXPECT_FALSE(own->StopWorker());  // past its bound

    const auto started = std::chrono::steady_clock::now();
    auto destroyed = std::async(std::launch::async, [&] { own.reset(); });
    // Past the bound of the destruction's own stop, it still waits.
    ASSERT_TRUE(WaitFor([&] {
        return std::chrono::steady_clock::now() - started >
               std::chrono::milliseconds(kStopWaitMs + 200);
    }));
    EXPECT_EQ(destroyed.wait_for(0ms), std::future_status::timeout);
    ownPlatform.ReleaseWrites();
    ASSERT_EQ(destroyed.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_EQ(ownPlatform.OpenHandleCount(), 0u);
    EXPECT_EQ(ownPlatform.Violations(), 0);
}

TEST_F(BootWorkerTest, StopWithoutWorkerReturnsAtOnce) {
    engine.StopWorker();
    EXPECT_EQ(clock.SleepCount(kStopPollMs), 0u);
}

// StopWorker asks the worker to stop, waits on the clock until the worker has left its loop
// (one second at most), then joins: no worker remains afterwards.
TEST_F(BootWorkerTest, StopWorkerWaitsUntilTheWorkerHasLeftThenJoins) {
    platform.SetBlockingReads(true);
    Connect();
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> joinedBeforeWait{false};
    std::atomic<bool> finishedDuringWait{false};
    clock.SetSleepHook([&](std::uint32_t ms) {
        if (ms != kStopPollMs) return;
        stopSeen = peer.StopSet();
        joinedBeforeWait = joinedBeforeWait || !peer.WorkerRunning();
        // The first wait holds the clock until the worker has left: the next look ends it.
        finishedDuringWait = finishedDuringWait || WaitFor([&] { return peer.Finished(); });
    });
    engine.StartWorker(&window);
    ASSERT_TRUE(WaitFor([&] { return platform.ReadCalls() > 0; }));
    engine.StopWorker();

    EXPECT_EQ(clock.SleepCount(kStopPollMs), 1u);
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(joinedBeforeWait);
    EXPECT_TRUE(finishedDuringWait);
    EXPECT_FALSE(peer.WorkerRunning());
    const std::size_t reads = platform.ReadCalls();
    engine.StopWorker();  // nothing left to stop
    EXPECT_EQ(clock.SleepCount(kStopPollMs), 1u);
    EXPECT_EQ(platform.ReadCalls(), reads);
}

// A device call that never returns (a write the system never ends): the progress query still
// answers at once with the progress the pass started from, and StopWorker gives up after its
// bound instead of waiting for ever; once the call returns, the worker leaves and is joined.
TEST_F(BootWorkerTest, AWorkerStuckInAWriteNeitherBlocksTheProgressNorTheStop) {
    platform.SetBlockingReads(true);
    platform.HoldWrites();
    Connect();
    engine.StartWorker(&window);
    ASSERT_TRUE(engine.QueueCommand(READ_BOOT_INFO, 30, 200));
    ASSERT_TRUE(WaitFor([&] { return platform.WritesHeld() == 1; }));

    auto progress = std::async(std::launch::async, [&] {
        std::int32_t done = -1;
        std::int32_t total = -1;
        engine.GetProgress(done, total);
        return std::make_pair(done, total);
    });
    ASSERT_EQ(progress.wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_EQ(progress.get(), std::make_pair(0, 30));
    EXPECT_EQ(platform.WritesHeld(), 1u);  // answered while the write was still held

    EXPECT_FALSE(engine.StopWorker());
    EXPECT_TRUE(peer.WorkerRunning());
    platform.ReleaseWrites();
    EXPECT_TRUE(WaitFor([&] { return engine.StopWorker(); }));
    EXPECT_FALSE(peer.WorkerRunning());
}

TEST_F(BootWorkerTest, DestructionStopsRunningWorker) {
    FakeClock ownClock;
    ScriptedHidBus ownPlatform(ownClock);
    ownPlatform.SetBlockingReads(true);
    {
        CHidDevice ownDevice(ownPlatform);
        CBootEngine own(ownDevice, ownClock);
        OpenFakeDevice(own);
        own.StartWorker(&window);
        ASSERT_TRUE(WaitFor([&] { return ownPlatform.ReadCalls() > 0; }));
    }
    EXPECT_GE(ownClock.SleepCount(kStopPollMs), 1u);
}

// A device that answers every frame with its command code.
Bytes EchoCode(const Bytes& wire) {
    const Bytes plain = Unescape(wire);
    return WireFrame({plain.at(0), 0x02, 0x05});
}

TEST_F(BootWorkerTest, WorkerThreadExchangesWithDevice) {
    platform.SetBlockingReads(true);
    platform.SetResponder(EchoCode);
    Connect();
    RecordingNotifyTarget other;
    engine.StartWorker(&other);
    engine.StartWorker(&window);  // a running worker keeps running; notices go to the new window
    ASSERT_TRUE(engine.QueueCommand(READ_BOOT_INFO, 30, 200));
    ASSERT_TRUE(window.WaitUntil([](const auto& n) { return !n.empty(); }, kWaitLimit));
    engine.StopWorker();
    const auto notices = window.Boot();
    ASSERT_EQ(Summary(notices), (std::vector<Notice>{{BootNoticeKind::Reply, READ_BOOT_INFO}}));
    EXPECT_EQ(Bytes(notices[0].data, notices[0].data + notices[0].dataLen), (Bytes{0x02, 0x05}));
    EXPECT_TRUE(other.Boot().empty());
}

// The window thread queues commands and reads the progress as fast as it can while the worker
// runs on its own thread against a device that answers at once. Run under ThreadSanitizer this
// shows the sharing is sound; the final READ_CRC must still be answered and reported.
TEST_F(BootWorkerTest, QueueingRacesWorkerThread) {
    platform.SetBlockingReads(true);
    platform.SetResponder(EchoCode);
    peer.SetLines(FlashImageLinesOf(DataRecords(std::vector<std::size_t>(25, 16))));
    Connect();
    engine.StartWorker(&window);

    const std::uint8_t cycle[] = {READ_BOOT_INFO, ERASE_FLASH, PROGRAM_FLASH, RUN_APPLICATION};
    int badProgress = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::uint8_t command = cycle[i % 4];
        (void)engine.QueueCommand(command, 3, 5000);
        std::int32_t done = -1;
        std::int32_t total = -1;
        engine.GetProgress(done, total);
        if (done < 0 || done > total) ++badProgress;
    }
    ASSERT_TRUE(engine.QueueCommand(READ_CRC, 3, 5000));
    const bool answered = window.WaitUntil(
        [](const std::vector<BootNotice>& n) {
            for (const BootNotice& x : n)
                if (x.kind == BootNoticeKind::Reply && x.code == READ_CRC) return true;
            return false;
        },
        kWaitLimit);
    engine.StopWorker();

    EXPECT_TRUE(answered);
    EXPECT_EQ(badProgress, 0);
    EXPECT_EQ(platform.LayoutErrors(), 0u);
    for (const BootNotice& n : window.Boot()) {
        EXPECT_GE(n.code, READ_BOOT_INFO);
        EXPECT_LE(n.code, READ_CRC);
    }
}

}  // namespace
