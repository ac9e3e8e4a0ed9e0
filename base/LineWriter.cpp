#include "base/LineWriter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

std::uint64_t LinesIn(const std::string& text) {
    const auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return std::max<std::uint64_t>(ends, 1);
}

struct CQueued {
    std::string text;
    ELineKind kind = ELineKind::Line;
    ELineSource source = ELineSource::Program;
    std::uint64_t lines = 0;  // LinesIn(text), counted once
};

}  // namespace

struct CLineWriter::CState {
    explicit CState(std::unique_ptr<IByteSink> s, CLineWriterLimits l)
        : sink(std::move(s)), limits(l) {}

    const std::unique_ptr<IByteSink> sink;  // used by the thread only
    const CLineWriterLimits limits;
    std::mutex mutex;
    std::condition_variable changed;  // a text queued, one written, the end asked or reached
    std::deque<CQueued> queue;
    std::size_t queuedBytes = 0;  // of texts that are not Final
    std::size_t queuedTexts = 0;  // the same
    bool writing = false;         // the thread is inside the sink with a text
    CQueued inSink{};             // that text, while writing
    bool stop = false;            // no more texts: the thread ends once the queue is empty
    bool finished = false;        // the thread has left its loop
    bool stalled = false;         // a wait for the queue ran out
    std::array<std::uint64_t, kLineSources> dropped{};
    std::array<std::uint64_t, kLineSources> failed{};
    int firstError = 0;

    void Dequeued(const CQueued& entry) {
        if (entry.kind == ELineKind::Final) return;
        queuedBytes -= entry.text.size();
        --queuedTexts;
    }
    bool Full(std::size_t adding) const {
        return queuedTexts + 1 > limits.texts || queuedBytes + adding > limits.bytes;
    }
};

CLineWriter::CLineWriter(std::unique_ptr<IByteSink> sink, CLineWriterLimits limits)
    : m_state(std::make_shared<CState>(std::move(sink), limits)) {
    m_thread = std::thread(&CLineWriter::Run, m_state);
}

CLineWriter::~CLineWriter() {
    std::unique_lock lock(m_state->mutex);
    m_state->stop = true;
    m_state->changed.notify_all();
    const auto bound = std::chrono::steady_clock::now() +
                       (m_state->stalled ? std::chrono::milliseconds(0) : kOutputLastChance);
    const bool ended =
        m_state->changed.wait_until(lock, bound, [this] { return m_state->finished; });
    lock.unlock();
    // A thread still inside the system's write is left to it: it holds its own share of the
    // state and sink, and ends with the process at the latest.
    if (ended) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

void CLineWriter::Write(std::string text, ELineKind kind, ELineSource source) {
    if (text.empty()) return;
    CState& s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        if (kind == ELineKind::Redraw && !s.queue.empty() &&
            s.queue.back().kind == ELineKind::Redraw) {
            // The newest bar replaces one nobody has seen yet.
            s.queuedBytes = s.queuedBytes - s.queue.back().text.size() + text.size();
            s.queue.back().text = std::move(text);
            return;
        }
        if (kind != ELineKind::Final) {
            // Room is made from the oldest texts that may go; Final ones stay where they are.
            for (auto it = s.queue.begin(); it != s.queue.end() && s.Full(text.size());) {
                if (it->kind == ELineKind::Final) {
                    ++it;
                    continue;
                }
                if (it->kind == ELineKind::Line) {
                    s.dropped[static_cast<std::size_t>(it->source)] += it->lines;
                }
                s.Dequeued(*it);
                it = s.queue.erase(it);
            }
            s.queuedBytes += text.size();
            ++s.queuedTexts;
        }
        const std::uint64_t lines = LinesIn(text);
        s.queue.push_back({std::move(text), kind, source, lines});
    }
    s.changed.notify_all();
}

void CLineWriter::Run(const std::shared_ptr<CState>& state) {
    CState& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&s] { return !s.queue.empty() || s.stop; });
        if (s.queue.empty()) break;
        CQueued entry = std::move(s.queue.front());
        s.queue.pop_front();
        s.Dequeued(entry);
        s.writing = true;
        s.inSink = {{}, entry.kind, entry.source, entry.lines};
        lock.unlock();
        const int error = s.sink->Write(entry.text.data(), entry.text.size());
        lock.lock();
        s.writing = false;
        if (error != 0) {
            s.failed[static_cast<std::size_t>(entry.source)] += entry.lines;
            if (s.firstError == 0) s.firstError = error;
        }
        s.changed.notify_all();
    }
    s.finished = true;
    s.changed.notify_all();
}

bool CLineWriter::WaitWritten(std::chrono::steady_clock::time_point deadline) {
    CState& s = *m_state;
    std::unique_lock lock(s.mutex);
    const bool written =
        s.changed.wait_until(lock, deadline, [&s] { return s.queue.empty() && !s.writing; });
    s.stalled = !written;
    return written;
}

std::uint64_t CLineWriter::Dropped(ELineSource source) const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->dropped[static_cast<std::size_t>(source)];
}

std::uint64_t CLineWriter::Pending(ELineSource source) const {
    const std::lock_guard lock(m_state->mutex);
    std::uint64_t lines = 0;
    for (const CQueued& entry : m_state->queue) {
        if (entry.source == source && entry.kind != ELineKind::Redraw) lines += entry.lines;
    }
    if (m_state->writing && m_state->inSink.source == source &&
        m_state->inSink.kind != ELineKind::Redraw) {
        lines += m_state->inSink.lines;
    }
    return lines;
}

std::uint64_t CLineWriter::Failed(ELineSource source) const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->failed[static_cast<std::size_t>(source)];
}

int CLineWriter::FirstError() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->firstError;
}
