// The report trace: one line per report with its time, direction and 130 hex digits; every
// other event on a line that starts with '#'; whole lines even when two threads trace at once.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TabletFixture.h"
#include "TabletLink.h"
#include "device/trace/TracingHidPlatform.h"
#include "tests/mock/RecordingNotifyTarget.h"

namespace {

// One trace line taken apart: "<ms> <W|R> <130 hex digits>" or "# <ms> <text>".
struct CTraceLine {
    enum EKind { Bad, Report, Note } kind = Bad;
    unsigned long long ms = 0;
    char direction = 0;
    std::string body;  // the hex digits, or the note's text
};

// Reads the decimal milliseconds and the space after them from `at` on.
bool ParseMs(const std::string& line, std::size_t& at, unsigned long long& ms) {
    const std::size_t start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
        ms = ms * 10 + (line[at++] - '0');
    return at > start && at < line.size() && line[at++] == ' ';
}

CTraceLine ParseLine(const std::string& line) {
    CTraceLine parsed;
    std::size_t at = 0;
    if (line.rfind("# ", 0) == 0) {
        at = 2;
        if (!ParseMs(line, at, parsed.ms) || at == line.size()) return parsed;
        parsed.body = line.substr(at);
        parsed.kind = CTraceLine::Note;
        return parsed;
    }
    if (!ParseMs(line, at, parsed.ms) || line.size() != at + 2 + kTraceReportHexDigits)
        return parsed;
    parsed.direction = line[at];
    if ((parsed.direction != 'W' && parsed.direction != 'R') || line[at + 1] != ' ') return parsed;
    parsed.body = line.substr(at + 2);
    for (char c : parsed.body) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return parsed;
    }
    parsed.kind = CTraceLine::Report;
    return parsed;
}

// A temporary file that the trace writes and the test reads back.
class CTraceFile {
public:
    CTraceFile() : m_file(std::tmpfile()) {}
    ~CTraceFile() { std::fclose(m_file); }
    std::FILE* Get() const { return m_file; }
    std::vector<std::string> Lines() const {
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> lines;
        std::string line;
        for (int c; (c = std::fgetc(m_file)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        EXPECT_TRUE(line.empty()) << "last line without newline: " << line;
        return lines;
    }

private:
    std::FILE* m_file;
};

std::string Hex(const std::uint8_t* report) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < kHidReportSize; ++i) {
        text += digits[report[i] >> 4];
        text += digits[report[i] & 0x0F];
    }
    return text;
}

TEST(TracingHidPlatform, LogsEveryReportAndEveryOtherEvent) {
    auto tablet = MakeTablet("boot_delay_ms=1");
    CTraceFile file;
    std::vector<std::string> written;
    std::vector<std::string> read;
    {
        CTracingHidPlatform trace(*tablet, file.Get());
        RecordingNotifyTarget notices;
        ASSERT_TRUE(trace.Load());
        ASSERT_TRUE(trace.RegisterDeviceNotifications(&notices));
        CTabletLink app(trace);
        ASSERT_TRUE(app.Open("mi_00"));
        std::uint8_t text[12];
        (void)trace.GetIndexedString(app.Handle(), 200, text, sizeof text);
        // Notices pass through the trace to the target registered with it.
        ASSERT_TRUE(notices.WaitForDevice(DeviceEvent::Arrival, 1, kBusBound));
        app.Close();

        CTabletLink link(trace);
        ASSERT_TRUE(link.Open(":boot&"));
        std::uint8_t report[kHidReportSize];
        std::fill(std::begin(report), std::end(report), 0xFF);
        const std::uint8_t readBootInfo[] = {0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
        std::copy(std::begin(readBootInfo), std::end(readBootInfo), report);
        ASSERT_EQ(trace.WriteReport(link.Handle(), report, 100), EHidWrite::Written);
        written.push_back(Hex(report));
        ASSERT_TRUE(trace.ReadReport(link.Handle(), report, 3000));
        read.push_back(Hex(report));
        EXPECT_FALSE(trace.ReadReport(link.Handle(), report, 0));  // a time-out: no line
        link.Close();
        trace.UnregisterDeviceNotifications();
    }

    std::vector<std::string> seenWritten;
    std::vector<std::string> seenRead;
    std::string notes;
    unsigned long long lastMs = 0;
    for (const std::string& line : file.Lines()) {
        const CTraceLine parsed = ParseLine(line);
        ASSERT_NE(parsed.kind, CTraceLine::Bad) << "bad line: " << line;
        if (parsed.kind == CTraceLine::Report) {
            (parsed.direction == 'W' ? seenWritten : seenRead).push_back(parsed.body);
        } else {
            notes += parsed.body + "\n";
        }
        EXPECT_GE(parsed.ms, lastMs) << line;
        lastMs = parsed.ms;
    }
    EXPECT_EQ(seenWritten, written);
    EXPECT_EQ(seenRead, read);
    for (const char* event :
         {"load ok", "enumeration begins", "open virtual:", "-> handle", "string handle",
          "index 200 -> failed", "notice arrival virtual:", "notice remove-complete virtual:",
          "close handle", "notices unregistered"}) {
        EXPECT_NE(notes.find(event), std::string::npos) << event << " missing in:\n" << notes;
    }
}

TEST(TracingHidPlatform, LinesOfTwoThreadsNeverInterleave) {
    auto tablet = MakeTablet("");
    CTraceFile file;
    constexpr int kWrites = 200;
    {
        CTracingHidPlatform trace(*tablet, file.Get());
        // Opened up front: an enumeration snapshot serves one thread at a time.
        CTabletLink first(trace);
        CTabletLink second(trace);
        ASSERT_TRUE(first.Open("mi_01"));
        ASSERT_TRUE(second.Open("mi_02"));
        const auto writer = [&](HidHandle handle, std::uint8_t fill) {
            std::uint8_t report[kHidReportSize];
            std::fill(std::begin(report), std::end(report), fill);
            report[0] = 0;
            for (int i = 0; i < kWrites; ++i) {
                ASSERT_EQ(trace.WriteReport(handle, report, 100), EHidWrite::Written);
            }
        };
        std::thread a(writer, first.Handle(), 0xAA);
        std::thread b(writer, second.Handle(), 0xBB);
        a.join();
        b.join();
    }
    int reports = 0;
    for (const std::string& line : file.Lines()) {
        const CTraceLine parsed = ParseLine(line);
        EXPECT_NE(parsed.kind, CTraceLine::Bad) << "bad line: " << line;
        if (parsed.kind != CTraceLine::Report) continue;
        ++reports;
        const std::string data = parsed.body.substr(2);
        EXPECT_TRUE(data == std::string(128, 'A') || data == std::string(128, 'B')) << line;
    }
    EXPECT_EQ(reports, 2 * kWrites);
}

TEST(TracingHidPlatform, CreateOpensTheFileOrSaysWhyNot) {
    auto tablet = MakeTablet("");
    const auto refused = CTracingHidPlatform::Create(*tablet, "/nonexistent-dir/trace.txt");
    EXPECT_TRUE(refused.Failed());
    EXPECT_EQ(refused.Value(), nullptr);
    EXPECT_NE(refused.Error().Text().find(std::strerror(ENOENT)), std::string::npos)
        << refused.Error().Text();

    const std::string path = ::testing::TempDir() + "mendrix-trace-test.txt";
    std::remove(path.c_str());
    {
        auto created = CTracingHidPlatform::Create(*tablet, path);
        ASSERT_FALSE(created.Failed()) << created.Error().Text();
        const std::unique_ptr<CTracingHidPlatform> trace = std::move(created.Value());
        ASSERT_NE(trace, nullptr);
        EXPECT_TRUE(trace->Load());
        // Nothing sent to a tablet yet: the file is not made; the line waits.
        EXPECT_FALSE(std::ifstream(path).is_open());
        trace->BeginWriting();
        EXPECT_TRUE(
            trace->WaitWritten(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    }
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const CTraceLine parsed = ParseLine(line);
    EXPECT_EQ(parsed.kind, CTraceLine::Note) << line;
    EXPECT_EQ(parsed.body, "load ok") << line;
    std::remove(path.c_str());
}

// Until something is sent to a tablet the file is left as it is: a run that sends nothing and
// discards its lines (another program holds the tablet) leaves another program's trace whole;
// the first thing sent opens it.
TEST(TracingHidPlatform, TheFileIsTouchedOnlyOnceSomethingIsSent) {
    auto tablet = MakeTablet("");
    const std::string path = ::testing::TempDir() + "mendrix-trace-waits.txt";
    for (const bool send : {false, true}) {
        { std::ofstream(path) << "another program's line\n"; }
        auto created = CTracingHidPlatform::Create(*tablet, path);
        ASSERT_FALSE(created.Failed()) << created.Error().Text();
        std::unique_ptr<CTracingHidPlatform> trace = std::move(created.Value());
        ASSERT_NE(trace, nullptr);
        EXPECT_TRUE(trace->Load());
        if (send) {
            // Any string request is something sent, answered or not.
            std::uint8_t buffer[12] = {};
            (void)trace->GetIndexedString(kNoHandle, 1, buffer, sizeof buffer);
        } else {
            EXPECT_TRUE(trace->DiscardUnopened());
        }
        EXPECT_EQ(trace->DiscardUnopened(), false) << "nothing waits any more";
        EXPECT_TRUE(
            trace->WaitWritten(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        trace.reset();
        std::ifstream in(path);
        std::string first;
        ASSERT_TRUE(std::getline(in, first));
        EXPECT_EQ(first == "another program's line", !send) << first;
        if (send) EXPECT_EQ(ParseLine(first).body, "load ok") << first;
    }
    std::remove(path.c_str());
}

TEST(TracingHidPlatform, LinesThatCannotBeWrittenAreCountedAndTheTabletStillAnswers) {
#if defined(_WIN32)
    GTEST_SKIP() << "wine's C library takes writes to a stream open for reading";
#endif
    auto tablet = MakeTablet("");
    // A stream open for reading only: every write to it fails, as on a full disk.
    const std::string path = ::testing::TempDir() + "mendrix-trace-readonly.txt";
    { std::ofstream(path) << ""; }
    std::FILE* readOnly = std::fopen(path.c_str(), "r");
    ASSERT_NE(readOnly, nullptr);
    {
        CTracingHidPlatform trace(*tablet, readOnly);
        EXPECT_EQ(trace.Failure(), "");
        EXPECT_TRUE(trace.Load());
        std::vector<HidInterfaceInfo> interfaces;
        EXPECT_TRUE(trace.EnumerateInterfaces(interfaces));
        // load; enumeration begins; one line per interface; the end of the list; enumeration ends
        // (counted once the trace's writer has tried them)
        EXPECT_TRUE(trace.WaitWritten(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        const std::string lost = std::to_string(interfaces.size() + 4) + " lines lost: ";
        const std::string failure = trace.Failure();
        EXPECT_EQ(failure.rfind(lost, 0), 0u) << failure;
    }
    std::fclose(readOnly);
    std::remove(path.c_str());
}

}  // namespace
