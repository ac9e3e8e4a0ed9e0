#pragma once
// CUpdateWorkflow: the one-key update of the main window, without the window. It reacts to the
// button, the engine's two notices, the progress timer and size changes, and reaches the window
// only through IView. Runs entirely on the window thread (the Qt dialog's, or the console
// loop's in headless mode); the engine's worker reaches it only through posted notices.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/ProductRecord.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "imagelib/HexLineList.h"
#include "protocol/BootEngine.h"
#include "system/TabletHold.h"

// Tries and time-outs passed to QueueCommand.
constexpr std::uint16_t kReadBootInfoTries = 30;
constexpr std::uint16_t kReadBootInfoTimeoutMs = 200;
constexpr std::uint16_t kUpdateCommandTries = 3;  // ERASE_FLASH, PROGRAM_FLASH, READ_CRC
constexpr std::uint16_t kUpdateCommandTimeoutMs = 5000;
constexpr std::uint16_t kRunApplicationTries = 1;
constexpr std::uint16_t kRunApplicationWaitMs = 10;
// The connect step: up to 20 attempts, 200 ms apart, while the tablet restarts in its boot loader.
constexpr int kConnectAttempts = 20;
constexpr std::uint32_t kConnectRetryMs = 200;
// The search waits this long after the press: time for the window to show "find device...".
constexpr std::uint32_t kStepSoonMs = 1;

class CUpdateWorkflow {
public:
    // `window` is what the device object and the worker post their notices to.
    CUpdateWorkflow(CBootEngine& engine, IView& view, INotifyTarget* window);

    // Takes the configured products (read once by the window's initialisation).
    void SetProducts(std::vector<ProductRecord> products);

    // The button: starts the search at the next step-timer tick; the connect attempts follow on
    // later ticks, so the window stays responsive. Ignored while a press is being handled.
    void OnOneKeyUpdate();
    // A tick of any timer of the window: the progress timer or the step timer.
    void OnTimer(std::uint32_t id);
    [[nodiscard]] std::int32_t ConnectBootMode();
    void BeginUpdate();
    void OnBootReply(std::uint32_t code, const std::uint8_t* data);
    void OnBootNoReply(std::uint32_t code);
    void OnProgressTimer(std::uint32_t id);
    void LayoutControls(int width);
    // Device-interface notices are answered (true) and otherwise only traced.
    bool OnDeviceChange(const DeviceChangeNotice& notice);
    // Dispatches a notice of the worker to OnBootReply or OnBootNoReply.
    void OnBootNotice(const BootNotice& notice);

    // How the last update ended; None while one runs (or before the first press).
    UpdateOutcome Outcome() const { return m_outcome; }
    // The status text of that ending.
    const std::string& OutcomeText() const { return m_outcomeText; }
    std::int32_t ProductCount() const { return m_productCount; }
    std::int32_t Selected() const { return m_selected; }
    bool Updating() const { return m_updating != 0; }
    // Calls of ConnectBootMode since construction.
    int ConnectCalls() const { return m_connectCalls; }
    // From the press until the update (or the search) has an ending: the button is disabled.
    bool Busy() const { return m_busy; }
    // The tablet is being erased, written or verified: ending now leaves it half-written.
    bool WritingTablet() const { return m_updating != 0 && m_outcome == UpdateOutcome::None; }
    // Ends the press at the user's wish (the window closed): nothing more is sent, the worker
    // stops, and the view says what the tablet is left with and what to do.
    void Abandon();
    // What the user should do after `outcome`, as things stand now (Advice.h).
    std::string AdviceNow(UpdateOutcome outcome) const;
    // The pending command has waited past every try it has (CReplyWatchdog) with no notice
    // about it: nothing more is sent, and the update ends as that command's "No Response".
    void OnReplyOverdue();
    // The program that held the tablet when this press found it held ("" when not known).
    const std::string& Holder() const { return m_holder; }
    // The hold of the tablet (tests).
    const CTabletHold& Hold() const { return m_hold; }
    // Where the configuration was read, for the advice texts.
    // `problem`: the configuration held no product record (NoRecordAdvice), for the advice.
    void SetConfigPath(std::string path, std::string problem = {}) {
        m_configPath = std::move(path);
        m_configProblem = std::move(problem);
    }
    // An image of the user's own (a file named `name`) instead of the built-in one.
    void SetImageFile(std::string name, HexLineList lines);
    // The press verifies instead of updating: it reads the tablet's CRC over the image's range
    // and never erases or writes. `inBootLoader`: the tablet was found in its boot loader, so
    // no switch request is sent and it is not started afterwards.
    void SetVerifyOnly(bool inBootLoader);
    bool VerifyOnly() const { return m_verifyOnly; }

private:
    // What the next tick of the step timer does.
    enum class EPressStep : std::uint8_t { None, Search, Connect, GiveUp };

    void ScheduleStep(EPressStep step, std::uint32_t delayMs);
    void OnStepTimer();
    void Search();
    void ConnectStep();
    void GiveUpConnecting();
    void Finish(UpdateOutcome outcome, const std::string& status);
    // Finish, then the status and what to do next (Advice.h) in a warning. `updateOver`: the
    // ending leaves the tablet as it is, and no late reply may carry the update on.
    void EndWithAdvice(UpdateOutcome outcome, const std::string& status, bool updateOver = false);
    // Stops the worker and closes the device: nothing more goes to the tablet. False when the
    // worker is still inside a write past the stop wait: the device is then left as it is.
    [[nodiscard]] bool ReleaseTablet();
    // The worker could not be stopped: say that the tablet stopped taking reports.
    void OnWorkerStuck();
    // Loads the selected product's image and checks it whole; false (with the ending shown)
    // when there is none or it is damaged.
    [[nodiscard]] bool PrepareImage();
    // Takes the hold of the tablet the search opened; false (with the ending shown and the
    // tablet closed, nothing sent) when another program holds it.
    [[nodiscard]] bool TakeHold();
    // The tablet that was sent to its boot loader still shows its firmware's interfaces.
    [[nodiscard]] bool ApplicationStillPresent();
    // ERASE_FLASH, once the boot loader has answered READ_BOOT_INFO.
    void BeginErase();
    // The boot-loader device in use has left the bus: stop, and say what the tablet holds.
    void OnTabletGone();
    void Verify(const std::uint8_t* data);
    // --verify: READ_CRC after the boot-loader version, and the verdict.
    void BeginVerify();
    void OnVerifyBootInfo(const std::uint8_t* data);
    void VerifyVerdict(const std::uint8_t* data);
    // The READ_CRC answer equals the CRC of the whole image's range.
    [[nodiscard]] bool CrcMatchesImage(const std::uint8_t* data);

    CBootEngine& m_engine;
    IView& m_view;
    INotifyTarget* m_window;
    std::int32_t m_productCount = 0;
    std::int32_t m_selected = -1;
    std::vector<ProductRecord> m_products;
    std::string m_configPath;
    std::string m_configProblem;
    std::uint32_t m_updating = 0;
    // The boot-loader device is open and the worker talks to it; cleared by every ending.
    bool m_connected = false;
    bool m_busy = false;
    EPressStep m_step = EPressStep::None;
    int m_attempt = 0;  // connect attempts of this press
    UpdateOutcome m_outcome = UpdateOutcome::None;
    std::string m_outcomeText;
    int m_connectCalls = 0;
    std::string m_imageName;  // the user's image file; empty: the built-in image
    HexLineList m_imageLines;
    bool m_verifyOnly = false;
    bool m_verifyInBootLoader = false;
    // What a verification awaits: the boot loader's version, then the CRC.
    enum class EVerifyStep : std::uint8_t { None, BootInfo, Crc };
    EVerifyStep m_verifyStep = EVerifyStep::None;
    // The update waits for the boot loader's READ_BOOT_INFO answer before it erases.
    bool m_awaitingBootInfo = false;
    // The switch request of this press went out: connecting waits until the tablet has left
    // application mode.
    bool m_switchSent = false;
    std::string m_usbPort;  // where the tablet of this press is plugged in ("" unknown)
    std::int32_t m_connectedProduct = -1;  // the product of the last successful connect
    // A boot-loader interface of this press left the bus before READ_BOOT_INFO was answered.
    bool m_departedUnanswered = false;
    CTabletHold m_hold;
    std::string m_holder;
    // RUN_APPLICATION is on its way: the hold lasts until it has left.
    bool m_releaseAfterRun = false;
};
