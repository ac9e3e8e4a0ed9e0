#pragma once
// CTracingHidPlatform: wraps another IHidPlatform and writes one line per report that crosses
// it (`--trace[=FILE]`), on the real bus and the virtual one alike:
//
//   <ms> W <130 hex digits>     a report written: report ID first, then the 64 data bytes
//   <ms> R <130 hex digits>     a report read
//   # <ms> <event> ...          everything else: load, enumeration, open, close, attributes,
//                               string requests, failed writes, device notices
//
// <ms> counts milliseconds since the trace started. Two threads use a platform at once (the
// window thread and the worker); every line is handed whole to a line writer (base/LineWriter.h)
// under one lock, so lines never interleave and keep their time order. The writer's own thread
// writes them: a reader of the trace that stalls (standard error into `| less` that nobody
// scrolls) never holds up the thread that traced, whose report is the update's. A line that
// cannot be written (a full disk, /dev/full, a closed pipe) never stops the update: it is
// counted, and Failure() says afterwards that the trace is incomplete and why; lines dropped
// because the reader did not keep up are counted apart (Unwritten()).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/LineWriter.h"
#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"
#include "system/FileGuard.h"

// A report line carries the whole report, report ID first, as 130 hex digits.
constexpr std::size_t kTraceReportHexDigits = 2 * kHidReportSize;
static_assert(kTraceReportHexDigits == 130);

class CTracingHidPlatform final : public IHidPlatform, private INotifyTarget {
public:
    // Writes to `out`, which stays the caller's (an open file with nothing buffered), through a
    // writer of the trace's own.
    CTracingHidPlatform(IHidPlatform& inner, std::FILE* out);
    // Writes through `out` (the standard error writer), which outlives the trace.
    CTracingHidPlatform(IHidPlatform& inner, CLineWriter& out);
    ~CTracingHidPlatform() override;
    CTracingHidPlatform(const CTracingHidPlatform&) = delete;
    CTracingHidPlatform& operator=(const CTracingHidPlatform&) = delete;

    // Traces into the file at `path`, or to standard error when `path` is empty. Fails with the
    // reason when the file cannot be opened or may not be written: a symbolic link, a FIFO, a
    // device other than the null device, a file on a kernel file system, or one of `guarded`
    // (system/FileGuard.h). The file is found writable now but created or emptied only once
    // something is sent to a tablet (a string request, a report), which comes after the program
    // holds the tablet, or by BeginWriting(). A run that sends nothing (no tablet, no display,
    // --list, a copy refused because another program holds the tablet) discards its lines with
    // DiscardUnopened() and leaves the file as it was: the trace of an earlier update, or the one
    // the program holding the tablet is writing. The lines before are kept until then.
    [[nodiscard]] static CResult<std::unique_ptr<CTracingHidPlatform>> Create(
        IHidPlatform& inner, const std::string& path,
        const std::vector<CGuardedFile>& guarded = {});

    // From now on every line of one tablet (its handles' reports, opens, closes, requests, the
    // notices of its nodes) starts with its USB port in brackets, "[1-2] 1234 W ...", so that
    // the traces of several tablets updated at once can be told apart. Lines of the whole bus
    // (load, enumeration) have none.
    void ShowPorts();

    // Opens the trace's file now if it is still waiting, and writes the lines kept so far.
    void BeginWriting();
    // Drops the lines kept while the file waits; true when it was still waiting (nothing of the
    // file was touched), false when it was open already.
    bool DiscardUnopened();

    // "" while every line has been written; otherwise why the trace is incomplete ("312 lines
    // lost: No space left on device"), the reason being that of the first failed write.
    std::string Failure() const;
    // Lines the reader did not take in time: dropped for newer ones, or still waiting to be
    // written (at the end, once the last chance has run out).
    [[nodiscard]] std::uint64_t Unwritten() const;
    // Waits until every line traced so far has been written, or until `deadline`; true when so.
    bool WaitWritten(std::chrono::steady_clock::time_point deadline);

    // A "# <ms> <text>" line of the caller's; control characters in it become '?', so that it
    // stays one line.
    void Comment(const std::string& text);

    bool Load() override;
    bool EnumerateInterfaces(std::vector<HidInterfaceInfo>& interfaces) override;
    HidHandle Open(const std::string& node, HidOpenMode mode, HidOpenError* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, std::uint16_t& vendorId,
                       std::uint16_t& productId) override;
    std::string HoldKeyOf(const HidInterfaceInfo& listed) const override {
        return m_inner.HoldKeyOf(listed);
    }
    CStringRequestResult GetIndexedString(HidHandle handle, std::uint32_t index, void* buffer,
                                          std::uint32_t size) override;
    EHidWrite WriteReport(HidHandle handle, const std::uint8_t* report,
                          std::uint32_t timeoutMs) override;
    bool ReadReport(HidHandle handle, std::uint8_t* report, std::uint32_t timeoutMs) override;
    bool RegisterDeviceNotifications(INotifyTarget* target) override;
    void UnregisterDeviceNotifications() override;

private:
    // INotifyTarget: notices from the inner platform pass through here to the registered one.
    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;

    std::uint64_t ElapsedMs() const;
    void Report(const std::string& port, char direction, const std::uint8_t* report);
    // One "# <ms> ..." line; printf-style.
    [[gnu::format(printf, 2, 3)]] void Note(const char* format, ...);
    // The same for the tablet at `port` ("" for none: the whole bus).
    [[gnu::format(printf, 3, 4)]] void NoteOf(const std::string& port, const char* format, ...);
    // Hands "[<port>] <prefix><ms> <body>\n" to the writer (no brackets without a port).
    void WriteLine(const std::string& port, const char* prefix, const char* body);
    // The USB port of a node (from the last enumeration that listed it) or of an open handle,
    // while ports are shown; "" otherwise.
    std::string PortOfNode(const std::string& node) const;
    std::string PortOfHandle(HidHandle handle) const;

    // Under m_writeMutex: opens the waiting file and hands it the kept lines.
    void OpenWaitingFileLocked();

    IHidPlatform& m_inner;
    // Set when the trace has a writer of its own (a file); it closes the file it writes.
    std::unique_ptr<CLineWriter> m_ownedWriter;
    CLineWriter* m_out = nullptr;  // null while the file waits to be opened (or could not be)
    // The file waiting to be opened ("" once opened, or for standard error), and what it may not
    // be; the lines kept meanwhile; lines lost because it could not be opened after all, and why.
    std::string m_waitingPath;
    std::vector<CGuardedFile> m_guarded;
    std::vector<std::string> m_kept;
    std::uint64_t m_lostUnopened = 0;
    std::string m_openFailure;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_writeMutex;  // one whole line at a time, in time order
    mutable std::mutex m_portsMutex;  // the port maps below and m_showPorts
    bool m_showPorts = false;
    std::map<std::string, std::string> m_nodePorts;  // node -> USB port, as last enumerated
    std::map<HidHandle, std::string> m_handlePorts;  // open handle -> its node's port
    std::mutex m_targetMutex;
    INotifyTarget* m_target = nullptr;
};
