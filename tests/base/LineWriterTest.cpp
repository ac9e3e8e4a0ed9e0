// The line writer on a sink the test holds shut (a reader that stalls) or lets go: order, the
// bounded queue that drops the oldest and counts, redraws that replace each other, final lines
// that stay, refused writes counted apart, and a last chance that ends at its bound.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/LineWriter.h"

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// The bound of every wait for the writer's thread: ends a test that has already failed.
constexpr std::chrono::seconds kBound{10};

// What the test and the sink share: the sink may outlive the writer (a thread let go at the end)
// and the test.
struct CGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;    // writes begun
    bool gone = false;  // the sink was destroyed (the writer's thread has ended)
    int error = 0;      // what each write returns once through the gate
    Texts written;

    void Open() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    [[nodiscard]] bool WaitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, condition);
    }
    Texts Written() {
        const std::lock_guard lock(mutex);
        return written;
    }
};

// A destination whose writes wait at the gate until the test opens it, as a write into a pipe
// nobody reads waits in the kernel.
class CGatedSink final : public IByteSink {
public:
    explicit CGatedSink(std::shared_ptr<CGate> gate) : m_gate(std::move(gate)) {}
    ~CGatedSink() override {
        const std::lock_guard lock(m_gate->mutex);
        m_gate->gone = true;
        m_gate->changed.notify_all();
    }
    int Write(const char* bytes, std::size_t length) override {
        std::unique_lock lock(m_gate->mutex);
        ++m_gate->entered;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return m_gate->open; });
        if (m_gate->error == 0) m_gate->written.emplace_back(bytes, length);
        return m_gate->error;
    }

private:
    std::shared_ptr<CGate> m_gate;
};

struct Shut {
    explicit Shut(CLineWriterLimits limits = {})
        : gate(std::make_shared<CGate>()),
          writer(std::make_unique<CLineWriter>(std::make_unique<CGatedSink>(gate), limits)) {}
    // The first text is taken by the thread, which then waits at the gate with it.
    void Stall(std::string first = "first\n") {
        writer->Write(std::move(first));
        ASSERT_TRUE(gate->WaitFor([this] { return gate->entered == 1; }));
    }
    Texts Drain() {
        gate->Open();
        EXPECT_TRUE(writer->WaitWritten(Clock::now() + kBound));
        return gate->Written();
    }
    std::shared_ptr<CGate> gate;
    std::unique_ptr<CLineWriter> writer;
};

std::string Numbered(int n) {
    return "line " + std::to_string(n) + "\n";
}

TEST(LineWriter, AReaderThatKeepsUpGetsEveryTextInOrder) {
    Shut out;
    out.gate->Open();
    Texts expected;
    for (int n = 0; n < 1000; ++n) {
        expected.push_back(Numbered(n));
        out.writer->Write(Numbered(n));
    }
    EXPECT_EQ(out.Drain(), expected);
    EXPECT_EQ(out.writer->Dropped(), 0u);
    EXPECT_EQ(out.writer->Failed(), 0u);
}

// A full queue drops its oldest texts for the new ones: the lines that come out keep their order,
// the newest are among them, and every dropped line is counted (a text of two lines counts two).
struct DropCase {
    const char* name;
    CLineWriterLimits limits;
    int texts;  // handed over while the first waits at the gate
    int kept;   // of them, the newest that stay queued
    std::uint64_t dropped;
};

class LineWriterFull : public testing::TestWithParam<DropCase> {};

TEST_P(LineWriterFull, DropsTheOldestAndCountsTheirLines) {
    const DropCase& c = GetParam();
    Shut out(c.limits);
    out.Stall();
    for (int n = 0; n < c.texts; ++n) {
        // Every fifth text holds two lines.
        out.writer->Write(n % 5 == 4 ? Numbered(n) + Numbered(n) : Numbered(n));
    }
    EXPECT_EQ(out.writer->Dropped(), c.dropped);
    Texts expected = {"first\n"};
    for (int n = c.texts - c.kept; n < c.texts; ++n) {
        expected.push_back(n % 5 == 4 ? Numbered(n) + Numbered(n) : Numbered(n));
    }
    EXPECT_EQ(out.Drain(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LineWriterFull,
    testing::Values(
        // 100 texts into room for 10: texts 0..89 go, 18 of them of two lines.
        DropCase{"ByTexts", {10, 1 << 20}, 100, 10, 90 + 18},
        // "line NN\n" is 8 bytes, 99 holds two lines (16): 40 bytes hold 96 to 99 and no more.
        DropCase{"ByBytes", {1000, 40}, 100, 4, 96 + 19},
        DropCase{"NotFull", {10, 1 << 20}, 10, 10, 0}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(LineWriter, ARedrawTakesThePlaceOfOneNotYetWrittenAndIsNotCounted) {
    Shut out;
    out.Stall();
    for (const char* text : {"a\n", "bar 1", "bar 2", "bar 3", "b\n", "bar 4"}) {
        out.writer->Write(text,
                          text[0] == 'b' && text[1] == 'a' ? ELineKind::Redraw : ELineKind::Line);
    }
    EXPECT_EQ(out.Drain(), (Texts{"first\n", "a\n", "bar 3", "b\n", "bar 4"}));
    EXPECT_EQ(out.writer->Dropped(), 0u);
}

TEST(LineWriter, FinalTextsAreNeverDroppedAndKeepTheirPlace) {
    Shut out({2, 1 << 20});
    out.Stall();
    out.writer->Write("one\n");
    out.writer->Write("result\n", ELineKind::Final);
    for (const char* text : {"two\n", "three\n", "four\n"}) out.writer->Write(text);
    out.writer->Write("report\n", ELineKind::Final);
    EXPECT_EQ(out.Drain(), (Texts{"first\n", "result\n", "three\n", "four\n", "report\n"}));
    EXPECT_EQ(out.writer->Dropped(), 2u);
}

TEST(LineWriter, TheLinesOfEachSourceAreCountedApart) {
    Shut out({1, 1 << 20});
    out.Stall();
    for (int n = 0; n < 4; ++n) out.writer->Write(Numbered(n), ELineKind::Line, ELineSource::Trace);
    out.writer->Write("program\n");
    out.writer->Write("program\n");
    EXPECT_EQ(out.writer->Dropped(ELineSource::Trace), 4u);
    EXPECT_EQ(out.writer->Dropped(ELineSource::Program), 1u);
    EXPECT_EQ(out.Drain(), (Texts{"first\n", "program\n"}));
}

TEST(LineWriter, RefusedWritesAreCountedWithTheFirstReasonNotAsDropped) {
    Shut out;
    out.gate->error = EPIPE;
    out.gate->Open();
    out.writer->Write("a\nb\n");
    out.writer->Write("c\n", ELineKind::Line, ELineSource::Trace);
    EXPECT_TRUE(out.writer->WaitWritten(Clock::now() + kBound));
    EXPECT_EQ(out.writer->Failed(ELineSource::Program), 2u);
    EXPECT_EQ(out.writer->Failed(ELineSource::Trace), 1u);
    EXPECT_EQ(out.writer->FirstError(), EPIPE);
    EXPECT_EQ(out.writer->Dropped(), 0u);
}

TEST(LineWriter, TheDestructorGivesQueuedLinesTheirLastChance) {
    auto gate = std::make_shared<CGate>();
    {
        CLineWriter writer(std::make_unique<CGatedSink>(gate));
        writer.Write("one\n");
        ASSERT_TRUE(gate->WaitFor([&gate] { return gate->entered == 1; }));
        writer.Write("two\n", ELineKind::Final);
        gate->Open();
    }
    EXPECT_EQ(gate->Written(), (Texts{"one\n", "two\n"}));
    EXPECT_TRUE(gate->gone);
}

// A reader that never comes back: the wait for the last lines ends at its bound, the writer goes
// without waiting again, and its thread, still in the write, keeps what it needs until it ends.
TEST(LineWriter, TheLastChanceEndsAtItsBoundAndTheWriterGoesWithoutItsThread) {
    auto gate = std::make_shared<CGate>();
    {
        CLineWriter writer(std::make_unique<CGatedSink>(gate));
        writer.Write("stuck\n");
        ASSERT_TRUE(gate->WaitFor([&gate] { return gate->entered == 1; }));
        writer.Write("result\n", ELineKind::Final);
        const auto asked = Clock::now();
        EXPECT_FALSE(writer.WaitWritten(asked + std::chrono::milliseconds(50)));
        EXPECT_GE(Clock::now(), asked + std::chrono::milliseconds(50));
        // What is left unwritten, the line in the write included.
        EXPECT_EQ(writer.Pending(), 2u);
        EXPECT_EQ(writer.Pending(ELineSource::Trace), 0u);
        // Leaving the scope must not wait for the gate: the test would hang here otherwise.
    }
    EXPECT_FALSE(gate->gone);
    // The reader comes back after all: the thread writes what it held and ends.
    gate->Open();
    EXPECT_TRUE(gate->WaitFor([&gate] { return gate->gone; }));
    EXPECT_EQ(gate->Written(), (Texts{"stuck\n", "result\n"}));
}

}  // namespace
