#pragma once
// ILineOutput: where the program's lines go (status, progress, messages, JSON lines, the
// trace): standard output, standard error or a file, each through a writer of its own
// (base/LineWriter.h), or straight to a stdio stream (CStdioLines, for tests and tools).

#include <cstdint>
#include <cstdio>
#include <string>

enum class ELineKind : std::uint8_t {
    Line,    // one or more whole lines
    Redraw,  // a progress bar drawn over the last one: a newer redraw may take its place
    Final,   // a result or a report of what was lost: never dropped to make room
};

// Who wrote a line, so that a destination shared by the trace and the program's own lines says
// afterwards whose lines were lost.
enum class ELineSource : std::uint8_t { Program, Trace };
constexpr std::size_t kLineSources = 2;

class ILineOutput {
public:
    virtual ~ILineOutput() = default;
    // Hands `text` over; never waits for a reader.
    virtual void Write(std::string text, ELineKind kind = ELineKind::Line,
                       ELineSource source = ELineSource::Program) = 0;
};

// Writes and flushes each text at once, on the caller's thread. For tests, tools and benchmarks
// that write to a file of their own; never for a stream a stalled reader may block.
class CStdioLines final : public ILineOutput {
public:
    explicit CStdioLines(std::FILE* file) : m_file(file) {}
    void Write(std::string text, ELineKind, ELineSource) override {
        std::fputs(text.c_str(), m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};
