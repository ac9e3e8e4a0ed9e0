// Several tablets updated at once (--all, in this process) while one of them stops taking
// reports at ERASE_FLASH: from then on every write to it sits 5 s in the kernel, as a write to a
// USB HID node waits for the kernel's transfer time-out, and is not taken. Two layers above that
// kernel: one that bounds the wait as the Linux layer does (CHidrawWriter), and one that does not
// bound it at all, the worst a platform can do. Either way the others end "Burn success." with
// their flash whole, the blocked one ends with its own status within the bound of
// docs/reliability.md, nothing ends the process, and an interrupt during the block ends every
// update in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/ExitStatus.h"
#include "app/ReplyWatchdog.h"
#include "app/StatusTexts.h"
#include "app/cli/AllTablets.h"
#include "base/Crc16.h"
#include "base/LineOutput.h"
#include "device/HidDevice.h"
#include "device/virtual/VirtualTabletBus.h"
#include "device/virtual/VirtualTabletMode.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "image/ProductImage.h"
#include "protocol/BootEngine.h"
#include "protocol/FrameCodec.h"
#include "system/InterruptRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The kernel's time-out of a USB transfer: how long each write to the blocked tablet waits.
constexpr std::uint32_t kStallMs = 5000;
constexpr std::size_t kTablets = 3;
constexpr std::size_t kBlocked = 1;  // the tablet at port 1-2

const ProductRecord kProduct{MENDRIX_VENDOR_ID, MENDRIX_PRODUCT_ID_1,    2,
                             MENDRIX_VENDOR_ID, MENDRIX_BOOT_PRODUCT_ID, 0};

// How the layer above the kernel waits for a blocked write.
enum class EWriteLayer {
    // As the Linux layer: the caller waits at most the write's time-out; while the write is
    // still in the kernel, the next gives up at once.
    Bounded,
    // The caller waits as long as the kernel does.
    Unbounded,
};

// The bus of the tablets, with every write to the tablet at `port` blocked from its first
// ERASE_FLASH frame on: each sits kStallMs in the kernel (or until Release) and is not taken.
class CBlockingPort final : public IHidPlatform {
public:
    CBlockingPort(IHidPlatform& inner, std::string port, EWriteLayer layer)
        : m_inner(inner), m_port(std::move(port)), m_layer(layer) {}

    // The start of every blocked write so far.
    std::vector<Clock::time_point> BlockedWrites() const {
        std::lock_guard lock(m_mutex);
        return m_blocked;
    }
    // Blocked writes return at once from now on.
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
    }

    bool Load() override { return m_inner.Load(); }
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override {
        const bool listed = m_inner.EnumerateInterfaces(interfaces);
        std::lock_guard lock(m_mutex);
        for (const HidInterfaceInfo& i : interfaces) m_portOfNode[i.node] = i.usbPort;
        return listed;
    }
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override {
        return m_inner.HoldKeyOf(listed);
    }
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override {
        const HidHandle handle = m_inner.Open(node, mode, error);
        std::lock_guard lock(m_mutex);
        if (handle != kNoHandle) m_nodeOf[handle] = node;
        return handle;
    }
    void Close(HidHandle handle) override { m_inner.Close(handle); }
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override {
        return m_inner.GetAttributes(handle, vendorId, productId);
    }
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override {
        return m_inner.GetIndexedString(handle, index, buffer, size);
    }
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override {
        {
            std::unique_lock lock(m_mutex);
            const bool erase = report[1] == SOH && report[2] == ERASE_FLASH;
            if (m_portOfNode[m_nodeOf[handle]] == m_port && (m_blocking || erase)) {
                m_blocking = true;
                const Clock::time_point now = Clock::now();
                m_blocked.push_back(now);
                if (m_layer == EWriteLayer::Unbounded) {
                    m_release.wait_for(lock, Ms(kStallMs), [this] { return m_released; });
                    return EHidWrite::TimedOut;
                }
                // The write before is still in the kernel: this one is not even handed over.
                if (now < m_kernelBusyUntil) return EHidWrite::TimedOut;
                m_kernelBusyUntil = now + Ms(kStallMs);
                m_release.wait_for(lock, Ms(std::min(timeoutMs, kStallMs)),
                                   [this] { return m_released; });
                return EHidWrite::TimedOut;
            }
        }
        return m_inner.WriteReport(handle, report, timeoutMs);
    }
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override {
        return m_inner.ReadReport(handle, report, timeoutMs);
    }
    bool RegisterDeviceNotifications(INotifyTarget* target) override {
        return m_inner.RegisterDeviceNotifications(target);
    }
    void UnregisterDeviceNotifications() override { m_inner.UnregisterDeviceNotifications(); }

private:
    IHidPlatform& m_inner;
    const std::string m_port;
    const EWriteLayer m_layer;
    mutable std::mutex m_mutex;
    Clock::time_point m_kernelBusyUntil;
    std::condition_variable m_release;
    std::map<std::string, std::string> m_portOfNode;
    std::map<HidHandle, std::string> m_nodeOf;
    bool m_blocking = false;
    bool m_released = false;
    std::vector<Clock::time_point> m_blocked;
};

// Standard output of the run through a pipe, each line noted with the time it arrived.
class CTimedLines {
public:
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    CTimedLines() {
        int ends[2] = {-1, -1};
#ifdef _WIN32
        if (_pipe(ends, 65536, _O_BINARY) != 0) return;
#else
        if (::pipe(ends) != 0) return;
#endif
        m_file = fdopen(ends[1], "w");
        m_reader = std::thread([this, fd = ends[0]] { Read(fd); });
    }
    ~CTimedLines() {
        Close();
    }

    std::FILE* File() const {
        return m_file;
    }
    // Ends the writing side and waits until every line is read.
    void Close() {
        if (m_file != nullptr) std::fclose(m_file);
        m_file = nullptr;
        if (m_reader.joinable()) m_reader.join();
    }
    // Lines read so far, in order.
    std::vector<Line> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    void Read(int fd) {
        std::string partial;
        char buffer[4096];
        for (;;) {
#ifdef _WIN32
            const int n = _read(fd, buffer, sizeof buffer);
#else
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
#endif
            if (n <= 0) break;
            const Clock::time_point at = Clock::now();
            for (int i = 0; i < static_cast<int>(n); ++i) {
                // A progress bar redraws with carriage returns: each draw counts as a line.
                if (buffer[i] != '\n' && buffer[i] != '\r') {
                    partial += buffer[i];
                    continue;
                }
                if (partial.empty()) continue;
                std::lock_guard lock(m_mutex);
                m_lines.push_back({at, partial});
                partial.clear();
            }
        }
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
    }

    std::FILE* m_file = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    std::thread m_reader;  // last: starts once the rest is made
};

struct CRun {
    std::unique_ptr<CVirtualTabletBus> bus;
    std::unique_ptr<CBlockingPort> platform;
    std::vector<std::string> ports;
};

CRun MakeRun(const char* optionText, EWriteLayer layer) {
    CRun run;
    CVirtualTabletOptions options;
    const CError error = ParseVirtualTabletOptions(optionText, options);
    EXPECT_FALSE(error.Failed()) << error.Text();
    std::vector<std::unique_ptr<CVirtualTabletPlatform>> tablets;
    for (std::size_t k = 0; k < kTablets; ++k) {
        tablets.push_back(std::make_unique<CVirtualTabletPlatform>(options, nullptr,
                                                                   CVirtualTabletBus::PortOf(k)));
        run.ports.push_back(CVirtualTabletBus::PortOf(k));
    }
    run.bus = std::make_unique<CVirtualTabletBus>(std::move(tablets));
    run.platform = std::make_unique<CBlockingPort>(*run.bus, run.ports[kBlocked], layer);
    return run;
}

// Whether the tablet's flash holds the image over the image's range.
bool FlashIsTheImage(CVirtualTabletPlatform& tablet) {
    const auto image =
        LoadProductImage(kProduct.vendorId, kProduct.productId, kProduct.interfaceNumber);
    if (!image || !image->Whole() || image->Range().length == 0 ||
        !tablet.WaitUntilSettled(std::chrono::seconds(10))) {
        return false;
    }
    const std::uint32_t start = image->Range().start;
    const std::uint32_t length = image->Range().length;
    const std::uint16_t crc = image->Range().crc;
    std::vector<std::uint8_t> flash(length);
    tablet.ReadFlash(start, flash.data(), length);
    return Crc16(flash.data(), length) == crc;
}

// The first line of the tablet at `port` that holds `text`; null when none does.
const CTimedLines::Line* LineOf(const std::vector<CTimedLines::Line>& lines,
                                const std::string& port, const std::string& text) {
    for (const CTimedLines::Line& line : lines) {
        if (line.text.rfind("[" + port + "] ", 0) == 0 &&
            line.text.find(text) != std::string::npos) {
            return &line;
        }
    }
    return nullptr;
}

std::string Joined(const std::vector<CTimedLines::Line>& lines) {
    std::string text;
    for (const CTimedLines::Line& line : lines) text += line.text + "\n";
    return text;
}

struct BlockedCase {
    const char* name;
    EWriteLayer layer;
    const char* ending;  // the blocked tablet's status
    // The longest from the start of the last try of its pending command to its ending.
    std::uint32_t boundMs;
};

// Bounded: the engine's own give-up after its tries: one write time-out and two worker passes
// after the last try. Unbounded: that try's whole wait in the kernel, the stop's bound once the
// watchdog has ended the step, and two passes. Both with the watchdog's margin for the delivery
// of the notice and the loop's look on a busy machine.
const BlockedCase kBlockedCases[] = {
    {"LinuxLayer", EWriteLayer::Bounded, kTextNoResponseEraseFlash,
     kHidWriteTimeoutMs + 2 * kWatchdogPassMs + kWatchdogMarginMs},
    {"UnboundedLayer", EWriteLayer::Unbounded, kTextStoppedTakingReports,
     kStallMs + kStopWaitMs + 2 * kWatchdogPassMs + kWatchdogMarginMs},
};

// Updates every tablet of `run` at once as --all does; `lines` gets standard output's lines with
// the time each arrived. The exit status; -1 when the outputs could not be made.
int RunAll(CRun& run, std::vector<CTimedLines::Line>& lines) {
    CTimedLines out;
    std::FILE* err = std::tmpfile();
    if (out.File() == nullptr || err == nullptr) {
        if (err != nullptr) std::fclose(err);
        return -1;
    }
    const CFaceRequest request;
    const CProductConfigRead config{ConfigStatus::Loaded, {}, {}};
    CStdioLines outLines(out.File());
    CStdioLines errLines(err);
    const int status =
        RunAllTablets(*run.platform, request, kProduct, config, run.ports, outLines, errLines);
    out.Close();
    std::fclose(err);
    lines = out.Lines();
    return status;
}

class BlockedTablet : public testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedTablet, TheOthersSucceedAndTheBlockedOneEndsWithinTheBound) {
    const BlockedCase& c = GetParam();
    CRun run = MakeRun("restart_delay_ms=1,boot_delay_ms=0", c.layer);
    std::vector<CTimedLines::Line> lines;
    const int status = RunAll(run, lines);
    const std::string shown = Joined(lines);

    EXPECT_EQ(status, kExitNoResponse) << shown;
    for (std::size_t k = 0; k < kTablets; ++k) {
        if (k == kBlocked) continue;
        EXPECT_NE(LineOf(lines, run.ports[k], kTextBurnSuccess), nullptr) << k << "\n" << shown;
        EXPECT_TRUE(FlashIsTheImage(run.bus->Tablet(k))) << k;
    }
    const std::vector<Clock::time_point> blocked = run.platform->BlockedWrites();
    ASSERT_GE(blocked.size(), 2u);
    // Its own status.
    const CTimedLines::Line* ending = LineOf(lines, run.ports[kBlocked], c.ending);
    ASSERT_NE(ending, nullptr) << shown;
    EXPECT_EQ(LineOf(lines, run.ports[kBlocked], kTextBurnSuccess), nullptr) << shown;
    // Within the bound from the start of the last try before it.
    Clock::time_point lastTry = blocked.front();
    for (const Clock::time_point at : blocked) {
        if (at < ending->at) lastTry = at;
    }
    const auto took = std::chrono::duration_cast<Ms>(ending->at - lastTry).count();
    RecordProperty("ms_from_last_try_to_ending", static_cast<int>(took));
    std::printf("%s: %u tries blocked, ended %lld ms after the start of the last (bound %u)\n",
                c.name, static_cast<unsigned>(blocked.size()), static_cast<long long>(took),
                static_cast<unsigned>(c.boundMs));
    EXPECT_LE(took, static_cast<long long>(c.boundMs));
    EXPECT_FALSE(run.bus->Tablet(kBlocked).Mode() == EVirtualTabletMode::Application);
}

// Ctrl-C while the blocked tablet's write waits: every update ends "Update interrupted.", in
// order, the blocked one as soon as its write has returned; then the summary.
TEST_P(BlockedTablet, AnInterruptDuringTheBlockEndsEveryUpdate) {
    // Programming takes a few seconds: the other tablets are still being written when it comes.
    CRun run = MakeRun("restart_delay_ms=1,boot_delay_ms=0,program_ms=5", GetParam().layer);
    std::thread interrupt([&] {
        // At the first write that blocks.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (run.platform->BlockedWrites().empty() && Clock::now() < until) {
            std::this_thread::yield();
        }
        RequestInterrupt();
    });
    std::vector<CTimedLines::Line> lines;
    const int status = RunAll(run, lines);
    interrupt.join();
    ClearInterruptRequest();
    const std::string shown = Joined(lines);

    EXPECT_EQ(status, kExitInterrupted) << shown;
    EXPECT_FALSE(run.platform->BlockedWrites().empty());
    std::size_t summaryAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.rfind("Summary of ", 0) == 0) summaryAt = i;
    }
    ASSERT_LT(summaryAt, lines.size()) << shown;
    for (std::size_t k = 0; k < kTablets; ++k) {
        const std::string expected = "port " + run.ports[k] + ": " + kTextInterrupted;
        bool found = false;
        for (std::size_t i = summaryAt; i < lines.size(); ++i) {
            found = found || lines[i].text.find(expected) != std::string::npos;
        }
        EXPECT_TRUE(found) << k << "\n" << shown;
        EXPECT_EQ(LineOf(lines, run.ports[k], kTextBurnSuccess), nullptr) << k << "\n" << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTablets, BlockedTablet, testing::ValuesIn(kBlockedCases),
                         [](const testing::TestParamInfo<BlockedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
