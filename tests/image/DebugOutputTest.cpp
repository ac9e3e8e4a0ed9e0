/*
 * Checks that debug text comes out as whole lines ending in a newline, that nothing comes out
 * while the channel is off, and that two threads writing at once never split each other's lines. A
 * test takes over either the sink or file descriptor 2 for a scope, writes through
 * OutputDebugText, and compares what was collected. The enabled flag is shared by the whole
 * process, so each test must leave it off; the standard error test asserts this before it starts.
 */
#include "base/DebugOutput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "DebugCapture.h"

namespace {

struct LineCase {
    const char* name;
    const char* text;
    const char* written;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class DebugOutputLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DebugOutputLines, WritesWholeLines) {
    CDebugCapture capture;
    OutputDebugText(GetParam().text);
    EXPECT_EQ(capture.Text(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Texts, DebugOutputLines,
                         ::testing::Values(LineCase{"NewlineAdded", "abc", "abc\n"},
                                           LineCase{"OwnNewlineKept", "abc\n", "abc\n"},
                                           LineCase{"Empty", "", "\n"},
                                           LineCase{"InnerNewline", "a\nb", "a\nb\n"},
                                           LineCase{"Utf8", "总行数：", "总行数：\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugOutput, SilentWhenDisabled) {
    CDebugCapture capture;
    // The sink stays installed, so the empty text below shows that the flag alone holds the output
    // back.
    SetDebugOutputEnabled(false);
    EXPECT_FALSE(DebugOutputEnabled());
    OutputDebugText("not shown");
    EXPECT_EQ(capture.Text(), "");
}

// Points file descriptor 2 at a temporary file until Finish.
class CStderrCapture {
public:
    // dup keeps the real standard error reachable while descriptor 2 points at the temporary file;
    // without it Finish could not put it back.
    CStderrCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~CStderrCapture() { Finish(); }
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // A null m_file marks the capture as finished, so the destructor's call after an explicit
    // Finish returns at once and closes nothing twice.
    std::string Finish() {
        std::string text;
        if (m_file == nullptr) return text;
        // Text still buffered in stderr has to leave before descriptor 2 is switched back, or it
        // would miss the file.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        // The duplicated descriptor shares its file offset with m_file, so the writes left it at
        // the end of the text.
        std::rewind(m_file);
        for (int c = std::fgetc(m_file); c != EOF; c = std::fgetc(m_file)) {
            text += static_cast<char>(c);
        }
        std::fclose(m_file);
        m_file = nullptr;
        return text;
    }

private:
    std::FILE* m_file;
    int m_saved;
};

TEST(DebugOutput, GoesToStandardErrorOnlyWhenEnabled) {
    ASSERT_FALSE(DebugOutputEnabled());  // the channel starts silent
    // No sink is installed in this test, so enabled text takes the default way to descriptor 2.
    CStderrCapture stderrCapture;
    OutputDebugText("hidden");
    SetDebugOutputEnabled(true);
    OutputDebugText("shown");
    SetDebugOutputEnabled(false);
    EXPECT_EQ(stderrCapture.Finish(), "shown\n");
}

TEST(DebugOutput, LinesOfTwoThreadsStayWhole) {
    constexpr int kLinesPerThread = 200;
    const std::string texts[2] = {"first thread", "second thread"};
    std::string output;
    {
        CDebugCapture capture;
        auto writer = [](const char* text) {
            for (int i = 0; i < kLinesPerThread; ++i) OutputDebugText(text);
        };
        std::thread first(writer, texts[0].c_str());
        std::thread second(writer, texts[1].c_str());
        first.join();
        second.join();
        output = capture.Text();
    }
    int counts[2] = {0, 0};
    std::size_t begin = 0;
    for (std::size_t end = output.find('\n'); end != std::string::npos;
         begin = end + 1, end = output.find('\n', begin)) {
        const std::string line = output.substr(begin, end - begin);
        ASSERT_TRUE(line == texts[0] || line == texts[1]) << "mixed line: " << line;
        // The comparison serves as the index: false (0) counts the first thread's line, true (1)
        // the second's.
        ++counts[line == texts[1]];
    }
    // begin stands just past the last newline, so equality means no unfinished line trails the
    // output.
    EXPECT_EQ(begin, output.size());
    EXPECT_EQ(counts[0], kLinesPerThread);
    EXPECT_EQ(counts[1], kLinesPerThread);
}

}  // namespace
