#pragma once
// The program's standard output and standard error as line writers (base/LineWriter.h), each with
// its queue and thread, made at first use and kept for the life of the process: a thread may
// still be inside the system's write, waiting for a reader that stalled, when the process ends,
// and must find its writer there. Everything the program writes to them while an update runs
// goes through these (status and progress lines, messages, JSON lines, the trace on standard
// error, the debug channel). When both lead to one place (one terminal, one pipe), they are one
// writer, so that a status line and the message after it arrive in the order they were made.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/LineWriter.h"
#include "system/OutputSink.h"

[[nodiscard]] CLineWriter& StandardLines(EStandardStream stream);
inline CLineWriter& StandardOutputLines() {
    return StandardLines(EStandardStream::Output);
}
inline CLineWriter& StandardErrorLines() {
    return StandardLines(EStandardStream::Error);
}

// The program's own lines dropped on `stream` because its reader did not keep up; 0 when the
// stream's writer was never made. A writer shared by both counts as standard output.
[[nodiscard]] std::uint64_t StandardLinesDropped(EStandardStream stream);

// When the outputs' last chance ends: kOutputLastChance after the first call. Every wait of the
// program's ending (the trace, standard output and error) waits until this one deadline at most.
[[nodiscard]] std::chrono::steady_clock::time_point OutputsLastChanceEnds();

// Waits until each writer made so far has written what it was given, or until `deadline`. True
// when both are written.
bool WaitStandardLinesWritten(std::chrono::steady_clock::time_point deadline);

// Sends the debug channel's lines (-v) to the standard error writer, so that a thread writing
// one never waits on the reader either.
void SendDebugOutputToStandardLines();

// The least time the result line gets at the very end, even when waiting for a stalled trace used
// up the outputs' last chance before it was written: a reader that keeps up takes it at once.
constexpr std::chrono::milliseconds kResultLastChance{1000};

// Gives standard output and error their last chance when it goes out of scope: until
// OutputsLastChanceEnds(), or kResultLastChance from then if that is later (at most
// kOutputLastChance + kResultLastChance in all). main holds one, so that every way out of it
// waits, but never without a bound.
class CStandardLinesLastChance {
public:
    CStandardLinesLastChance() = default;
    ~CStandardLinesLastChance() {
        const auto least = std::chrono::steady_clock::now() + kResultLastChance;
        (void)WaitStandardLinesWritten(std::max(OutputsLastChanceEnds(), least));
    }
    CStandardLinesLastChance(const CStandardLinesLastChance&) = delete;
    CStandardLinesLastChance& operator=(const CStandardLinesLastChance&) = delete;
};
