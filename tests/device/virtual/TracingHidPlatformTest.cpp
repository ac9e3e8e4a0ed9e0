// The report trace: one line per report with its time, direction and 130 hex digits; every
// other event on a line that starts with '#'; whole lines even when two threads trace at once.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NoticeRecorder.h"
#include "TabletFixture.h"
#include "TabletLink.h"
#include "device/trace/TracingHidPlatform.h"

namespace {

const std::regex kReportLine("^([0-9]+) ([WR]) ([0-9A-F]{130})$");
const std::regex kNoteLine("^# ([0-9]+) (.+)$");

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
        CNoticeRecorder notices;
        ASSERT_TRUE(trace.Load());
        ASSERT_TRUE(trace.RegisterDeviceNotifications(&notices));
        CTabletLink app(trace);
        ASSERT_TRUE(app.Open("mi_00"));
        std::uint8_t text[12];
        (void)trace.GetIndexedString(app.Handle(), 200, text, sizeof text);
        // Notices pass through the trace to the target registered with it.
        ASSERT_TRUE(notices.WaitFor(DBT_DEVICEARRIVAL, 1, kBusBound));
        app.Close();

        CTabletLink link(trace);
        ASSERT_TRUE(link.Open(":boot&"));
        std::uint8_t report[kHidReportSize];
        std::fill(std::begin(report), std::end(report), 0xFF);
        const std::uint8_t readBootInfo[] = {0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
        std::copy(std::begin(readBootInfo), std::end(readBootInfo), report);
        ASSERT_TRUE(trace.WriteReport(link.Handle(), report, 100));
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
        std::smatch m;
        if (std::regex_match(line, m, kReportLine)) {
            (m[2] == "W" ? seenWritten : seenRead).push_back(m[3]);
        } else {
            ASSERT_TRUE(std::regex_match(line, m, kNoteLine)) << "bad line: " << line;
            notes += m[2].str() + "\n";
        }
        const unsigned long long ms = std::stoull(m[1]);
        EXPECT_GE(ms, lastMs) << line;
        lastMs = ms;
    }
    EXPECT_EQ(seenWritten, written);
    EXPECT_EQ(seenRead, read);
    for (const char* event :
         {"load ok", "enumeration begins", "open virtual:", "-> handle", "string handle",
          "index 200 -> failed", "notice arrival 0x8000", "notice remove-complete 0x8004",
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
        const auto writer = [&](const char* marker, std::uint8_t fill) {
            CTabletLink link(trace);
            ASSERT_TRUE(link.Open(marker));
            std::uint8_t report[kHidReportSize];
            std::fill(std::begin(report), std::end(report), fill);
            report[0] = 0;
            for (int i = 0; i < kWrites; ++i)
                ASSERT_TRUE(trace.WriteReport(link.Handle(), report, 100));
        };
        std::thread a(writer, "mi_01", 0xAA);
        std::thread b(writer, "mi_02", 0xBB);
        a.join();
        b.join();
    }
    int reports = 0;
    for (const std::string& line : file.Lines()) {
        std::smatch m;
        if (std::regex_match(line, m, kReportLine)) {
            ++reports;
            const std::string body = m[3].str().substr(2);
            EXPECT_TRUE(body == std::string(128, 'A') || body == std::string(128, 'B')) << line;
        } else {
            EXPECT_TRUE(std::regex_match(line, kNoteLine)) << "bad line: " << line;
        }
    }
    EXPECT_EQ(reports, 2 * kWrites);
}

TEST(TracingHidPlatform, CreateOpensTheFileOrSaysWhyNot) {
    auto tablet = MakeTablet("");
    std::string error;
    EXPECT_EQ(CTracingHidPlatform::Create(*tablet, "/nonexistent-dir/trace.txt", error), nullptr);
    EXPECT_EQ(error, std::strerror(ENOENT));

    const std::string path = ::testing::TempDir() + "mendrix-trace-test.txt";
    {
        auto trace = CTracingHidPlatform::Create(*tablet, path, error);
        ASSERT_NE(trace, nullptr) << error;
        EXPECT_TRUE(trace->Load());
    }
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(std::regex_match(line, std::regex("^# [0-9]+ load ok$"))) << line;
    std::remove(path.c_str());
}

}  // namespace
