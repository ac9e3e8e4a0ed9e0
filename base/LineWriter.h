#pragma once
// CLineWriter: one destination's lines (standard output, standard error, a trace file) written
// by a thread of its own from a bounded queue, so that no thread of an update ever waits on a
// reader: not the engine's worker, not a device thread, not the loop or the window.
//
// Write() only queues. While the reader keeps up, every text goes out whole and in the order it
// was handed over. When the reader stalls and the queue is full, the oldest queued text makes
// room for the new one and its lines are counted as dropped: the lines that do come out keep
// their order, with a gap where the dropped ones were, and the newest (the ending, the result)
// are always among them. A redraw of the progress bar takes the place of one still queued, and is
// not counted. Final texts (the result, a report of what was lost) are never dropped.
//
// A write the destination refuses (a reader gone: EPIPE; a full disk) is counted as failed,
// apart from the dropped ones; the thread goes on with the next text.
//
// Ending: WaitWritten(deadline) gives the queue a last chance, bounded. The destructor gives
// it once more (kOutputLastChance) unless a wait already ran out, then lets the thread go if it
// is still inside the system's write: the thread owns what it uses (the queue, the sink), and
// the process may end under it.
//
// Thread contract: Write, WaitWritten and the counts from any thread; the mutex is never held
// across the sink's write.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/ByteSink.h"
#include "base/LineOutput.h"

// How long the last lines (the result, the reports of lost lines) may wait for a slow reader at
// the end before the program ends without them.
constexpr std::chrono::milliseconds kOutputLastChance{3000};

// A burst the reader may take later (a trace line is about 140 bytes), not a whole update's
// trace (some 2,700 lines): a reader that stalls must not make the program keep it all.
struct CLineWriterLimits {
    std::size_t texts = 1024;                    // queued texts
    std::size_t bytes = std::size_t{256} << 10;  // queued bytes
};

class CLineWriter final : public ILineOutput {
public:
    explicit CLineWriter(std::unique_ptr<IByteSink> sink, CLineWriterLimits limits = {});
    ~CLineWriter() override;
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;

    void Write(std::string text, ELineKind kind = ELineKind::Line,
               ELineSource source = ELineSource::Program) override;

    // Waits until every text handed over so far has been written (or refused), or until
    // `deadline`; true when nothing is left. While the last wait has run out, the destination
    // counts as stalled: the destructor then waits no more.
    [[nodiscard]] bool WaitWritten(std::chrono::steady_clock::time_point deadline);

    // Lines of `source` dropped because the queue was full.
    [[nodiscard]] std::uint64_t Dropped(ELineSource source = ELineSource::Program) const;
    // Lines of `source` not yet written: queued, or in the system's write (redraws left out).
    [[nodiscard]] std::uint64_t Pending(ELineSource source = ELineSource::Program) const;
    // Lines of `source` the destination refused, and the code of the first refusal (0: none).
    [[nodiscard]] std::uint64_t Failed(ELineSource source = ELineSource::Program) const;
    [[nodiscard]] int FirstError() const;

private:
    struct CState;
    static void Run(const std::shared_ptr<CState>& state);

    std::shared_ptr<CState> m_state;  // shared with the thread, which may outlive the writer
    std::thread m_thread;
};
