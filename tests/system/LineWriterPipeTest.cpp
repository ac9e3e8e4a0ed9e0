// The line writer on a real pipe: a reader that never reads does not hold up the thread that
// writes lines, the lines that get through keep their order and with the dropped ones make up
// all; a reader that went away (EPIPE) fails the writes at once, as before the writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/LineWriter.h"
#include "system/OutputSink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{10};

// A pipe whose write end a line writer owns (closed once its thread ends).
struct Pipe {
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = fdopen(ends[1], "w");
    }
    ~Pipe() {
        if (read >= 0) close(read);
    }
    // Everything until the write end is closed.
    std::string ReadToEnd() const {
        std::string all;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return all;
            all.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int read = -1;
    std::FILE* write = nullptr;
};

TEST(LineWriterOnAPipe, NobodyReadingNeverHoldsUpTheProducerAndNoLineIsLostUncounted) {
    constexpr int kLines = 20000;  // 2 MB: far more than the pipe and the queue hold
    Pipe pipe;
    auto writer = std::make_unique<CLineWriter>(FileSink(pipe.write, true));
    // The producer runs on a thread of its own, as the engine's worker would: the test waits for
    // it with a bound, and fails instead of hanging if a write waited on the reader.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread producer([&] {
        for (int n = 0; n < kLines; ++n) {
            char line[128];
            std::snprintf(line, sizeof line, "%08d %s\n", n, std::string(90, 'x').c_str());
            writer->Write(line);
        }
        const std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, kBound, [&] { return finished; }))
            << "a write waited for the reader";
    }
    producer.join();
    EXPECT_GT(writer->Dropped(), 0u);
    // Nobody reads: the last chance ends at its bound.
    EXPECT_FALSE(writer->WaitWritten(Clock::now() + std::chrono::milliseconds(20)));

    // The reader comes back: what it gets is in order, ends with the newest line, and with the
    // dropped lines makes up every line.
    std::string text;
    std::thread reader([&] { text = pipe.ReadToEnd(); });
    EXPECT_TRUE(writer->WaitWritten(Clock::now() + kBound));
    const std::uint64_t dropped = writer->Dropped();
    writer.reset();  // closes the write end: the reader sees the end
    reader.join();
    std::istringstream lines(text);
    int previous = -1;
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.size(), 99u) << "a line cut: " << line;
        const int n = std::stoi(line.substr(0, 8));
        ASSERT_GT(n, previous) << "out of order";
        previous = n;
    }
    EXPECT_EQ(previous, kLines - 1);
    EXPECT_EQ(count + dropped, static_cast<std::uint64_t>(kLines));
}

TEST(LineWriterOnAPipe, AReaderThatWentAwayFailsEachWriteAtOnce) {
    signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    close(pipe.read);
    pipe.read = -1;
    CLineWriter writer(FileSink(pipe.write, true));
    for (int n = 0; n < 100; ++n) writer.Write("lost\n");
    EXPECT_TRUE(writer.WaitWritten(Clock::now() + kBound));
    EXPECT_EQ(writer.Failed(), 100u);
    EXPECT_EQ(writer.FirstError(), EPIPE);
    EXPECT_EQ(writer.Dropped(), 0u);
}

}  // namespace
