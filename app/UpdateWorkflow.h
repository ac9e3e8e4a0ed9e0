#pragma once
// CUpdateWorkflow: the one-key update of the main window, without the window. It reacts to the
// button, the engine's notices, the results of its press runner and the window's ticks, and
// reaches the window only through IView. Its state lives on the window thread (the Qt dialog's,
// or the console loop's in headless mode). What may wait on the device before the worker takes
// over (the search, the switch request, the connect attempts with their waits, the presence
// check after a removal notice) runs on its press runner (PressRunner.h), which, like the
// engine's worker, reaches the workflow only through notices posted to the window.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/PressRunner.h"
#include "app/ProductRecord.h"
#include "app/StatusTexts.h"
#include "app/UpdatePhase.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "image/FirmwareImage.h"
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
// The window calls CUpdateWorkflow::OnTick this often, from its creation to its end. A fixed
// period kept by the window's own loop (a Qt timer, a Win32 window timer, the console loop's
// clock) asks nothing of the views but one call, and every loop has a way to make it; the
// workflow has no other use for time on the window thread, since its waits run on the runner.
constexpr std::uint32_t kTickPeriodMs = 300;

class CUpdateWorkflow {
public:
    // `window` is what the device object and the worker post their notices to; `hold` the hold
    // of the tablet, owned by the update's session (UpdateSession.h), which releases it last.
    CUpdateWorkflow(CBootEngine& engine, IView& view, INotifyTarget* window, CTabletHold& hold);
    // The same with a hold of the workflow's own (tests).
    CUpdateWorkflow(CBootEngine& engine, IView& view, INotifyTarget* window);
    // Shutdown, if not done before.
    ~CUpdateWorkflow();
    CUpdateWorkflow(const CUpdateWorkflow&) = delete;
    CUpdateWorkflow& operator=(const CUpdateWorkflow&) = delete;

    // Ends what the workflow started, in order: the press runner stops (waiting for its step in
    // progress), the worker stops, the device closes, and then the hold is released. Nothing
    // the workflow does reaches the tablet afterwards. Window thread.
    void Shutdown();

    // Takes the configured products (read once by the window's initialisation).
    void SetProducts(std::vector<ProductRecord> products);

    // The button: hands the search to the press runner; the switch request and the connect
    // attempts follow there, step by step, so the window stays responsive. Ignored while a
    // press is being handled.
    void OnOneKeyUpdate();
    // The window's tick (kTickPeriodMs): once an update has begun, the progress, and the end of
    // the hold once RUN_APPLICATION has left.
    void OnTick();
    void BeginUpdate();
    void OnBootReply(std::uint32_t code, const std::uint8_t* data);
    void OnBootNoReply(std::uint32_t code);
    // Device-interface notices are answered (true) and otherwise only traced.
    bool OnDeviceChange(const DeviceChangeNotice& notice);
    // Dispatches a posted notice: the worker's to OnBootReply or OnBootNoReply; a wake
    // (BootNoticeKind::Wake) hands the press runner's next result to the step that awaits it.
    void OnBootNotice(const BootNotice& notice);
    // A step of the press runs on the runner and its result has not been handled yet.
    bool StepRunning() const { return m_awaitedStep != 0; }
    // How the runner waits between steps (tests: record the waits and go on at once).
    void SetStepPause(CPressRunner::PauseFn pause) { m_runner.SetPause(std::move(pause)); }

    // How the last update ended; None while one runs (or before the first press).
    UpdateOutcome Outcome() const { return m_outcome; }
    // The status text of that ending.
    const std::string& OutcomeText() const { return m_outcomeText; }
    std::int32_t ProductCount() const { return m_productCount; }
    std::int32_t Selected() const { return m_selected; }
    // Where the press stands (UpdatePhase.h).
    EUpdatePhase Phase() const { return m_phase; }
    // The tablet was being erased, written or checked when the last ending came, and a late
    // reply may still carry the update on (the window's "No Response"), or it still is.
    bool Updating() const { return WritesTablet(Kind(), m_phase); }
    // Connect attempts since construction.
    int ConnectCalls() const { return m_connectCalls; }
    // From the press until the update (or the search) has an ending: the button is disabled.
    bool Busy() const {
        return m_workerStuck || (m_outcome == UpdateOutcome::None &&
                                 m_phase != EUpdatePhase::Idle && m_phase != EUpdatePhase::Ended);
    }
    // The press talks to the tablet through the engine and waits for its replies: connected,
    // and no ending yet.
    bool AwaitingTablet() const {
        return TalksToBootLoader(m_phase) && m_outcome == UpdateOutcome::None;
    }
    // The tablet is being erased, written or verified: ending now leaves it half-written. So
    // again once a late reply has carried an update on after its "No Response".
    bool WritingTablet() const { return Updating() && m_outcome == UpdateOutcome::None; }
    // The update ended "No Response" in its erase, programming or check, and its worker still
    // listens: a late reply would carry it on.
    bool ListeningForLateReply() const {
        return m_outcome == UpdateOutcome::NoResponse && Updating();
    }
    // Ends the press at the user's wish (the window closed): nothing more is sent, the worker
    // stops, and the view says what the tablet is left with and what to do.
    void Abandon();
    // What the user should do after `outcome`, as things stand now (Advice.h).
    std::string AdviceNow(UpdateOutcome outcome) const;
    // The status text of an ending by the user's wish: "Update interrupted." or, for a
    // verification, "Verification interrupted.".
    const char* InterruptedText() const {
        return m_verifyOnly ? kTextVerificationInterrupted : kTextInterrupted;
    }
    // The status text of `outcome` as this press ended with it: that of an interrupt even when
    // the caller stopped the press before it had an ending of its own.
    std::string EndingText(UpdateOutcome outcome) const {
        return outcome == UpdateOutcome::Interrupted ? std::string(InterruptedText())
                                                     : m_outcomeText;
    }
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
    // The image to write, read beforehand and shared by several updates at once: the user's file
    // `name`, or with `name` empty the built-in image of the product. Null: none set (the press
    // loads the built-in one).
    void SetImage(std::string name, std::shared_ptr<const CFirmwareImage> image);
    // The press verifies instead of updating: it reads the tablet's CRC over the image's range
    // and never erases or writes. `inBootLoader`: the tablet was found in its boot loader, so
    // no switch request is sent, and it is started afterwards only when its firmware is the
    // image's (else it stays there, where an update finds it).
    void SetVerifyOnly(bool inBootLoader);
    bool VerifyOnly() const { return m_verifyOnly; }
    EPressKind Kind() const { return m_verifyOnly ? EPressKind::Verify : EPressKind::Update; }
    // --device: the press updates only the tablet at this USB port; "" (the default): the first
    // tablet in port order.
    void SetDevicePort(std::string usbPort) { m_devicePort = std::move(usbPort); }
    // The USB port of the tablet the last search chose ("" when the platform tells no ports, or
    // none was found), and the ports of every tablet of its model it saw, in port order.
    const std::string& ChosenPort() const { return m_usbPort; }
    const std::vector<std::string>& PortsSeen() const { return m_portsSeen; }
    // The last press ended because no tablet was at the --device port (while others were): a
    // window that closes after it ends with the same exit status as --cli (kExitNoDevice).
    bool EndedAtUnknownPort() const { return m_unknownPort; }

private:
    // The steps that run on the press runner.
    enum class EPressStep : std::uint8_t {
        None,
        Search,
        Switch,
        Connect,
        GiveUp,
        Presence,
        Release
    };
    // What a step needs to know of the press, copied for the runner when the step is posted.
    struct PressPlan {
        std::vector<ProductRecord> products;
        std::int32_t selected = -1;
        bool switchSent = false;
        std::string usbPort;
        std::string devicePort;  // --device
    };
    // What a step found, queued for the window thread (m_news).
    struct StepResult {
        std::uint64_t serial = 0;
        EPressStep step = EPressStep::None;
        std::int32_t selected = -1;  // Search: the product found, -1 none
        bool ok = false;  // Search: open; Switch: sent; Connect: opened; Presence: still listed
        // Connect: no USB port to go by, and several boot loaders of the model listed.
        bool untold = false;
        // Search: the ports of the tablets of the product found (else of the first product
        // seen), in port order. Search and Connect: the nodes refused for lack of rights.
        std::vector<std::string> ports;
        std::string deniedPaths;
        // Switch: why the request never left for the tablet (kind None: it went out).
        CUnsentRequest unsent;
        // The node of the interface accepted last, read by the runner after its step.
        std::string devicePath;
    };

    // Posts `step` to the runner, `pauseMs` after the step before it, and awaits its result.
    void RunStep(EPressStep step, std::uint32_t pauseMs = 0);
    // Runner thread: the step's device work, ending with its result posted to the window.
    void DoStep(EPressStep step, std::uint32_t pauseMs, std::uint64_t serial,
                const PressPlan& plan);
    // Runner (or calling) thread: closes an earlier connection, opens the selected product's
    // boot-loader device and checks that the firmware has left the bus. No worker runs then.
    [[nodiscard]] bool OpenBootLoader(const PressPlan& plan, StepResult* result = nullptr);
    // Window thread: the worker of a connection just made starts, and READ_BOOT_INFO with it.
    void StartConnection();
    void OnStepResult(const StepResult& result);
    void OnSearched(const StepResult& result);
    // Moves the press to `next`, which must follow the phase it is in (PhaseMayFollow); the
    // move is traced. False, with nothing changed, for a move the sequence does not have.
    bool EnterPhase(EUpdatePhase next);
    // The ending of a search that found nothing to update (no tablet, none at --device).
    void EndSearch(const std::string& text, const std::string& advice);
    void OnSwitched(bool sent);
    void OnConnectAttempt(const StepResult& result);
    // The next connect attempt, `pauseMs` after the one before.
    void ConnectStep(std::uint32_t pauseMs);
    void GiveUpConnecting();
    void Finish(UpdateOutcome outcome, const std::string& status);
    // The ending of an update: the worker stops and the device closes (on the runner when a
    // step is under way), and the hold is released once both are done.
    void EndConnection();
    // Finish, then the status and what to do next (Advice.h) in a warning. `updateOver`: the
    // ending leaves the tablet as it is, and no late reply may carry the update on.
    void EndWithAdvice(UpdateOutcome outcome, const std::string& status, bool updateOver = false);
    // Stops the worker and closes the device: nothing more goes to the tablet. False when the
    // worker is still inside a write past the stop wait: the device is then left as it is.
    // While a step runs on the runner, that step is cancelled and the runner closes the device
    // behind it; nothing here waits for it.
    [[nodiscard]] bool ReleaseTablet();
    // The same on the calling thread (the window's, or the runner's in a Release step).
    [[nodiscard]] bool StopAndClose();
    // The worker could not be stopped: say that the tablet stopped taking reports.
    void OnWorkerStuck();
    // Loads the selected product's image and checks it whole; false (with the ending shown)
    // when there is none or it is damaged.
    [[nodiscard]] bool PrepareImage();
    // Takes the hold of the tablet the search opened; false (with the ending shown and the
    // tablet closed, nothing sent) when another program holds it.
    [[nodiscard]] bool TakeHold();
    // After the search: the note on several tablets, or the ending for an unknown --device port.
    void ShowTabletChoice();
    // The tablet that was sent to its boot loader still shows its firmware's interfaces.
    [[nodiscard]] bool ApplicationStillPresent(const PressPlan& plan);
    PressPlan PlanNow() const;
    // ERASE_FLASH, once the boot loader has answered READ_BOOT_INFO.
    void BeginErase();
    // The boot-loader device in use has left the bus: stop, and say what the tablet holds.
    void OnTabletGone();
    void Verify(const std::uint8_t* data);
    // --verify: READ_CRC after the boot-loader version, and the verdict.
    void OnVerifyBootInfo(const std::uint8_t* data);
    void VerifyVerdict(const std::uint8_t* data);
    // The READ_CRC answer equals the CRC of the whole image's range.
    [[nodiscard]] bool CrcMatchesImage(const std::uint8_t* data);
    // A late reply carries the update on after its "No Response": the ending is taken back, and
    // the update is under every guard of a running one again.
    void ResumeAfterLateReply();
    // The engine composed a frame since the "No Response": a late PROGRAM_FLASH answer, which
    // the engine answers with the next frame without a notice.
    [[nodiscard]] bool EngineWentOnAfterGiveUp();

    // Only when constructed without a hold of the caller's.
    std::unique_ptr<CTabletHold> m_ownHold;
    CBootEngine& m_engine;
    IView& m_view;
    INotifyTarget* m_window;
    std::int32_t m_productCount = 0;
    std::int32_t m_selected = -1;
    std::vector<ProductRecord> m_products;
    std::string m_configPath;
    std::string m_configProblem;
    // Where the press stands; only EnterPhase changes it.
    EUpdatePhase m_phase = EUpdatePhase::Idle;
    // A worker could not be stopped: every further press would wait behind its write.
    bool m_workerStuck = false;
    std::uint64_t m_stepSerial = 0;   // steps posted to the runner so far
    std::uint64_t m_awaitedStep = 0;  // the step whose result the press awaits; 0 none
    // Results of the runner's steps, oldest first; each comes with one wake notice.
    std::mutex m_newsMutex;
    std::deque<StepResult> m_news;  // guarded by m_newsMutex
    // The path of the device accepted last, as read while no step ran (OnDeviceChange).
    std::string m_devicePath;
    // Progress is shown from the first BeginUpdate on, at every tick.
    bool m_showProgress = false;
    int m_attempt = 0;  // connect attempts of this press
    UpdateOutcome m_outcome = UpdateOutcome::None;
    std::string m_outcomeText;
    int m_connectCalls = 0;
    std::string m_imageName;  // the user's image file; empty: the built-in image
    // The image given beforehand (SetImage); null: the built-in image, loaded by the press.
    std::shared_ptr<const CFirmwareImage> m_image;
    bool m_verifyOnly = false;
    bool m_verifyInBootLoader = false;
    // The switch request of this press went out: connecting waits until the tablet has left
    // application mode.
    bool m_switchSent = false;
    std::string m_usbPort;     // where the tablet of this press is plugged in ("" unknown)
    std::string m_devicePort;  // --device; "" the first tablet in port order
    // What this press's search saw: the ports of the tablets of the product, in port order.
    std::vector<std::string> m_portsSeen;
    // The nodes the last search or connect attempt could not open for lack of rights.
    std::string m_deniedPaths;
    bool m_noteShown = false;              // a note stands beside the status
    bool m_unknownPort = false;            // the last search found nothing at --device
    std::int32_t m_connectedProduct = -1;  // the product of the last successful connect
    // The engine's connection this press talks through (CBootEngine::Connection); 0 none yet.
    // Only its worker's notices act.
    std::uint32_t m_connection = 0;
    // This press's connect step found several boot loaders and no port to choose by.
    bool m_bootLoaderUntold = false;
    // Why this press's switch request never left for the tablet (kind None: it went out, or none
    // was made).
    CUnsentRequest m_switchNotSent;
    // A boot-loader interface of this press left the bus before READ_BOOT_INFO was answered.
    bool m_departedUnanswered = false;
    CTabletHold& m_hold;
    std::string m_holder;
    CHoldFailure m_holdFailure;  // why the hold could not be made (no other holder); or none
    // The ending about to be shown leaves the connection open: the worker goes on listening
    // (a late reply may carry the update on) or cannot be stopped.
    bool m_keepConnection = false;
    // The engine's frame count (CPendingCommand::serial) when the update ended "No Response".
    std::uint32_t m_givenUpSerial = 0;
    // Last: destroyed first, so that no step runs once the rest of the workflow is gone.
    CPressRunner m_runner;
};
