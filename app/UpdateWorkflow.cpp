#include "app/UpdateWorkflow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/Advice.h"
#include "app/StatusTexts.h"
#include "base/DebugOutput.h"
#include "device/HidDevice.h"
#include "device/TabletInventory.h"
#include "image/ImageCheck.h"
#include "image/ProductImage.h"

namespace {

// Status text of a command 1 to 4 given up without a reply.
const char* NoResponseText(std::uint32_t code) {
    switch (code) {
        case READ_BOOT_INFO:
            return kTextNoResponseReadBootInfo;
        case ERASE_FLASH:
            return kTextNoResponseEraseFlash;
        case PROGRAM_FLASH:
            return kTextNoResponseProgramFlash;
        case READ_CRC:
            return kTextNoResponseReadCrc;
        default:
            return nullptr;
    }
}

std::string Lower(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

CUpdateWorkflow::CUpdateWorkflow(CBootEngine& engine, IView& view, INotifyTarget* window,
                                 CTabletHold& hold)
    : m_engine(engine), m_view(view), m_window(window), m_hold(hold) {}

CUpdateWorkflow::CUpdateWorkflow(CBootEngine& engine, IView& view, INotifyTarget* window)
    : m_ownHold(std::make_unique<CTabletHold>()),
      m_engine(engine),
      m_view(view),
      m_window(window),
      m_hold(*m_ownHold) {}

CUpdateWorkflow::~CUpdateWorkflow() {
    Shutdown();
}

void CUpdateWorkflow::Shutdown() {
    // In order: no step touches the device any more, no frame leaves, the device closes; only
    // then may another program have the tablet. A worker that cannot be stopped keeps the hold:
    // the engine waits for it, and the hold's owner releases it after.
    m_runner.Stop();
    if (StopAndClose()) m_hold.Release();
}

void CUpdateWorkflow::SetProducts(std::vector<ProductRecord> products) {
    m_products = std::move(products);
    m_productCount = static_cast<std::int32_t>(m_products.size());
}

void CUpdateWorkflow::SetImage(std::string name, std::shared_ptr<const CFirmwareImage> image) {
    m_imageName = std::move(name);
    m_image = std::move(image);
}

void CUpdateWorkflow::SetVerifyOnly(bool inBootLoader) {
    m_verifyOnly = true;
    m_verifyInBootLoader = inBootLoader;
}

void CUpdateWorkflow::OnOneKeyUpdate() {
    // A press while the button is disabled (queued before it was) starts nothing.
    if (Busy()) return;
    m_selected = -1;
    // Whatever the worker of an earlier press still posts is not this press's business.
    m_connection = 0;
    m_outcome = UpdateOutcome::None;
    m_outcomeText.clear();
    m_switchSent = false;
    m_departedUnanswered = false;
    m_bootLoaderUntold = false;
    m_deniedPaths.clear();
    m_holder.clear();
    m_holdFailure = {};
    m_switchNotSent = {};
    (void)EnterPhase(EUpdatePhase::Search);
    m_view.EnableUpdateButton(false);
    m_view.SetStatusText(kTextFindDevice);
    // The window goes on painting "find device..." while the runner searches.
    RunStep(EPressStep::Search);
}

bool CUpdateWorkflow::EnterPhase(EUpdatePhase next) {
    if (next == m_phase) return true;
    const bool allowed = PhaseMayFollow(Kind(), m_phase, next);
    char line[96];
    std::snprintf(line, sizeof line, "phase %s -> %s%s\n", PhaseName(m_phase), PhaseName(next),
                  allowed ? "" : " refused");
    OutputDebugText(line);
    if (allowed) m_phase = next;
    return allowed;
}

CUpdateWorkflow::PressPlan CUpdateWorkflow::PlanNow() const {
    return PressPlan{m_products, m_selected, m_switchSent, m_usbPort, m_devicePort};
}

void CUpdateWorkflow::RunStep(EPressStep step, std::uint32_t pauseMs) {
    const std::uint64_t serial = ++m_stepSerial;
    m_awaitedStep = serial;
    m_runner.Post(
        [this, step, pauseMs, serial, plan = PlanNow()] { DoStep(step, pauseMs, serial, plan); });
}

void CUpdateWorkflow::DoStep(EPressStep step, std::uint32_t pauseMs, std::uint64_t serial,
                             const PressPlan& plan) {
    if (pauseMs != 0 && !m_runner.Pause(pauseMs)) return;
    StepResult result;
    result.serial = serial;
    result.step = step;
    CHidDevice& device = m_engine.Device();
    switch (step) {
        case EPressStep::Search: {
            // A worker still listening after the press before ("No Response") stops before its
            // device is closed and another opened: no frame of that press leaves any more.
            (void)StopAndClose();
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(plan.products.size()); ++i) {
                if (m_runner.Cancelled()) break;
                const ProductRecord& product = plan.products[static_cast<std::size_t>(i)];
                // The tablet at the --device port, else the first in port order.
                CBootSearch found =
                    device.FindBootDevice(product.bootVendorId, product.bootProductId, m_window,
                                          product.bootInterfaceNumber, plan.devicePort);
                // The ports of the product chosen, else of the first seen.
                if (result.ports.empty() || found.opened) result.ports = std::move(found.ports);
                result.deniedPaths = std::move(found.deniedPaths);
                if (!found.opened) continue;
                result.selected = i;
                if (device.IsOpen()) break;
            }
            result.ok = device.IsOpen();
            break;
        }
        case EPressStep::Switch:
            // Closed behind a cancelled press, the tablet hears nothing more.
            if (m_runner.Cancelled()) return;
            result.unsent = device.RequestBootMode();
            // A request that never left cannot restart the tablet.
            result.ok = result.unsent.kind == HidOpenError::None;
            break;
        case EPressStep::Connect:
            if (m_runner.Cancelled()) return;
            result.ok = OpenBootLoader(plan, &result);
            break;
        case EPressStep::Presence:
            result.ok = device.StillPresent();
            break;
        case EPressStep::Release:
            result.ok = StopAndClose();
            break;
        case EPressStep::GiveUp:
        case EPressStep::None:
            break;
    }
    if (m_window == nullptr) return;
    result.devicePath = device.DevicePath();
    // The result waits in the workflow's own queue; the notice only wakes the window thread.
    {
        std::lock_guard lock(m_newsMutex);
        m_news.push_back(std::move(result));
    }
    BootNotice notice;
    notice.kind = BootNoticeKind::Wake;
    m_window->PostBootNotice(notice);
}

void CUpdateWorkflow::OnStepResult(const StepResult& result) {
    // A step cancelled or overtaken since (the press ended, or a later step was posted).
    if (result.serial == 0 || result.serial != m_awaitedStep) return;
    m_awaitedStep = 0;
    m_devicePath = result.devicePath;
    switch (result.step) {
        case EPressStep::Search:
            OnSearched(result);
            break;
        case EPressStep::Switch:
            m_switchNotSent = result.unsent;
            OnSwitched(result.ok);
            break;
        case EPressStep::Connect:
            OnConnectAttempt(result);
            break;
        case EPressStep::GiveUp:
            GiveUpConnecting();
            break;
        case EPressStep::Presence:
            // A removal notice may be stale (the tablet leaving application mode for its boot
            // loader, or a node name used again): gone only when no longer listed.
            if (!result.ok && AwaitingTablet()) OnTabletGone();
            break;
        case EPressStep::Release:
            // The worker has stopped and the device is closed behind the ending: the tablet is
            // free for whoever comes next.
            if (result.ok) m_hold.Release();
            break;
        case EPressStep::None:
            break;
    }
}

void CUpdateWorkflow::ShowTabletChoice() {
    if (m_devicePort.empty() && m_portsSeen.size() > 1 && !m_usbPort.empty()) {
        m_view.ShowNote(SeveralTabletsNote(m_portsSeen.size(), m_usbPort));
        m_noteShown = true;
    } else if (m_noteShown) {
        m_view.ShowNote("");
        m_noteShown = false;
    }
}

void CUpdateWorkflow::EndSearch(const std::string& text, const std::string& advice) {
    (void)EnterPhase(EUpdatePhase::Ended);
    m_view.SetStatusText("");
    m_view.EnableUpdateButton(true);
    m_outcome = UpdateOutcome::NoDevice;
    m_outcomeText = text;
    m_view.ShowWarning(text, advice);
}

void CUpdateWorkflow::OnSearched(const StepResult& result) {
    m_selected = result.selected;
    m_portsSeen = result.ports;
    m_deniedPaths = result.deniedPaths;
    m_unknownPort = m_selected < 0 && !m_devicePort.empty() && !m_portsSeen.empty();
    // The search stopped whatever the press before left listening: a tablet held since then is
    // free again when none was found.
    if (m_selected < 0) m_hold.Release();
    if (m_unknownPort) {
        // --device named a port where no tablet is: say which ports have one.
        EndSearch(UnknownPortText(m_devicePort, m_portsSeen), kTextChoosePort);
        return;
    }
    if (m_selected < 0) {
        EndSearch(kTextNoDeviceBox, AdviceNow(UpdateOutcome::NoDevice));
        return;
    }
    if (!TakeHold()) return;
    ShowTabletChoice();
    // Nothing goes to the tablet, not even the switch request, before the image is known whole.
    if (!PrepareImage()) {
        (void)ReleaseTablet();  // no worker runs yet
        return;
    }
    if (m_verifyOnly && m_verifyInBootLoader) {
        // Already where the CRC can be read: nothing to switch, and it stays there afterwards.
        m_view.SetStatusText(kTextFoundInBootLoader);
    } else if (result.ok) {
        (void)EnterPhase(EUpdatePhase::Switch);
        RunStep(EPressStep::Switch);
        return;
    }
    m_attempt = 0;
    (void)EnterPhase(EUpdatePhase::Connect);
    ConnectStep(0);
}

void CUpdateWorkflow::OnSwitched(bool sent) {
    // A request that never left cannot restart the tablet: connecting would only find it still
    // in application mode and erase nothing but time. Say why at once instead.
    if (!sent) {
        (void)ReleaseTablet();  // no worker runs yet
        EndWithAdvice(UpdateOutcome::NoBootLoader, kTextSwitchNotSent);
        return;
    }
    m_switchSent = true;
    m_view.SetStatusText(kTextBootloaderMode);
    // The tablet restarts in its boot loader meanwhile: the first attempt goes at once, the
    // others 200 ms apart.
    m_attempt = 0;
    (void)EnterPhase(EUpdatePhase::Connect);
    ConnectStep(0);
}

void CUpdateWorkflow::ConnectStep(std::uint32_t pauseMs) {
    ++m_attempt;
    RunStep(EPressStep::Connect, pauseMs);
}

void CUpdateWorkflow::OnConnectAttempt(const StepResult& result) {
    ++m_connectCalls;
    m_deniedPaths = result.deniedPaths;
    if (result.untold) {
        // Waiting cannot make the other boot loaders go away, and guessing could write another
        // tablet: the press ends here with nothing erased.
        m_bootLoaderUntold = true;
        EndWithAdvice(UpdateOutcome::NoBootLoader, kTextBootLoaderUntold, true);
        return;
    }
    if (result.ok) {
        StartConnection();
        // READ_BOOT_INFO is under way; the update erases after its answer, the verification
        // asks for the CRC.
        if (m_verifyOnly) {
            m_selected = -1;
        } else {
            BeginUpdate();
        }
        return;
    }
    // The last attempt is followed by its wait as well before the press ends.
    if (m_attempt < kConnectAttempts) {
        ConnectStep(kConnectRetryMs);
    } else {
        RunStep(EPressStep::GiveUp, kConnectRetryMs);
    }
}

void CUpdateWorkflow::GiveUpConnecting() {
    // It was there and went away before a word from its boot loader, and never came back: the
    // tablet was unplugged, not misconfigured.
    if (m_departedUnanswered) {
        EndWithAdvice(UpdateOutcome::Unplugged, kTextUnpluggedBeforeErase, true);
        return;
    }
    EndWithAdvice(UpdateOutcome::NoBootLoader, kTextNoBootLoader);
}

void CUpdateWorkflow::Abandon() {
    if (!ReleaseTablet()) {
        OnWorkerStuck();
        return;
    }
    EndWithAdvice(UpdateOutcome::Interrupted, InterruptedText());
}

bool CUpdateWorkflow::TakeHold() {
    CHidDevice& device = m_engine.Device();
    m_usbPort = device.UsbPort();
    std::string holder;
    if (m_hold.Take(device.HoldKey(), holder)) {
        if (!m_hold.Warning().empty()) m_view.SetStatusText(kTextWarningPrefix + m_hold.Warning());
        return true;
    }
    // Another program updates this tablet, or one might unseen: even the switch request would
    // disturb it.
    m_holder = holder;
    m_holdFailure = m_hold.Failure();
    (void)ReleaseTablet();  // no worker runs yet
    m_selected = -1;
    if (!m_holdFailure.lockFile.empty()) {
        EndWithAdvice(UpdateOutcome::TabletHeld, kTextHoldFailedPrefix + m_holdFailure.lockFile +
                                                     " " + m_holdFailure.what + ".");
    } else {
        EndWithAdvice(UpdateOutcome::TabletHeld,
                      holder.empty() ? std::string(kTextTabletHeld)
                                     : std::string(kTextTabletHeld) + " (" + holder + ")");
    }
    return false;
}

bool CUpdateWorkflow::ApplicationStillPresent(const PressPlan& plan) {
    const ProductRecord& p = plan.products[static_cast<std::size_t>(plan.selected)];
    const CTabletModel model{{p.vendorId, p.productId, p.interfaceNumber},
                             {p.bootVendorId, p.bootProductId, p.bootInterfaceNumber}};
    return ApplicationInterfacesPresent(m_engine.Device().Platform(), model, plan.usbPort);
}

bool CUpdateWorkflow::PrepareImage() {
    const ProductRecord& product = m_products[static_cast<std::size_t>(m_selected)];
    // An empty file is no image: its verdict says so with the others.
    std::shared_ptr<const CFirmwareImage> image = m_image;
    if (!image)
        image = LoadProductImage(product.vendorId, product.productId, product.interfaceNumber);
    if (!image) {
        m_selected = -1;
        EndWithAdvice(UpdateOutcome::NoImage, kTextNoImage);
        return false;
    }
    m_engine.UseImage(image);
    const CImageCheckResult& check = image->Verdict();
    if (!check.Ok()) {
        m_selected = -1;
        EndWithAdvice(UpdateOutcome::BadImage, DamagedImageText(check, m_imageName));
        return false;
    }
    if (!m_imageName.empty()) m_view.SetStatusText(kTextImageFilePrefix + m_imageName);
    return true;
}

bool CUpdateWorkflow::OpenBootLoader(const PressPlan& plan, StepResult* result) {
    CHidDevice& device = m_engine.Device();
    // At most one worker runs: the old one stops before its device is closed.
    if (device.IsOpen()) {
        if (!m_engine.StopWorker()) return false;
        device.Close();
    }
    if (plan.selected < 0) return false;
    const ProductRecord& product = plan.products[static_cast<std::size_t>(plan.selected)];
    // Only the boot loader at the port of the tablet this press found: another tablet's (one
    // left in its boot loader by an interrupted update, say) is never opened. Without that port,
    // a boot loader is known for this tablet's only when it is the only one of the model listed.
    CBootSearch found =
        device.FindBootDevice(product.bootVendorId, product.bootProductId, m_window,
                              product.bootInterfaceNumber, plan.usbPort, result != nullptr);
    if (result != nullptr) {
        result->untold = found.several;
        result->deniedPaths = std::move(found.deniedPaths);
    }
    if (!found.opened || !device.IsOpen()) return false;
    // A tablet that answered the switch request may take a while to restart: until its
    // firmware's other interfaces have left the bus, the interface just opened may be the
    // firmware's own, which would take boot-loader frames for something else entirely.
    if (plan.switchSent && ApplicationStillPresent(plan)) {
        device.Close();
        return false;
    }
    return m_engine.StopWorker();
}

void CUpdateWorkflow::StartConnection() {
    m_engine.StartWorker(m_window);
    m_connection = m_engine.Connection();
    (void)EnterPhase(EUpdatePhase::ProveBootLoader);
    (void)m_engine.QueueCommand(READ_BOOT_INFO, kReadBootInfoTries, kReadBootInfoTimeoutMs);
    m_connectedProduct = m_selected;
}

// The image was loaded and checked whole before the switch request (PrepareImage). Nothing is
// erased before the boot loader has answered READ_BOOT_INFO (queued by StartConnection): only
// that answer proves that the frames reach a boot loader and not a firmware still on its way
// out. ERASE_FLASH follows it (OnBootReply); its give-up ends the update with nothing erased.
void CUpdateWorkflow::BeginUpdate() {
    m_view.SetStatusText(kTextBurning);
    m_showProgress = true;
    m_selected = -1;
}

void CUpdateWorkflow::BeginErase() {
    (void)EnterPhase(EUpdatePhase::Erase);
    (void)m_engine.QueueCommand(ERASE_FLASH, kUpdateCommandTries, kUpdateCommandTimeoutMs);
}

void CUpdateWorkflow::OnVerifyBootInfo(const std::uint8_t* data) {
    char version[64];
    std::snprintf(version, sizeof version, "%s%u.%u", kTextBootLoaderVersionPrefix,
                  static_cast<unsigned>(data[0]), static_cast<unsigned>(data[1]));
    m_view.SetStatusText(version);
    m_view.SetStatusText(kTextReadingCrc);
    (void)EnterPhase(EUpdatePhase::Check);
    if (!m_engine.QueueCommand(READ_CRC, kUpdateCommandTries, kUpdateCommandTimeoutMs)) {
        EndWithAdvice(UpdateOutcome::BadImage, kTextProgramCutShort, true);
    }
}

void CUpdateWorkflow::VerifyVerdict(const std::uint8_t* data) {
    const bool current = CrcMatchesImage(data);
    const char* verdict = current ? kTextFirmwareCurrent : kTextFirmwareDiffers;
    // Found in its boot loader: a firmware that is not the image stays there, where an update
    // finds it; the image's own (an update whose check went unanswered, a verification cut
    // short) is started, as a successful update starts it.
    if (m_verifyInBootLoader && !current) {
        EndWithAdvice(UpdateOutcome::LeftInBootLoader, verdict, true);
        return;
    }
    if (m_verifyInBootLoader) m_view.SetStatusText(kTextStartingCurrentFirmware);
    (void)EnterPhase(EUpdatePhase::Start);
    Finish(current ? UpdateOutcome::FirmwareCurrent : UpdateOutcome::FirmwareDiffers, verdict);
    // A tablet switched by this press ran this firmware a moment ago: it goes back to it
    // whatever the verdict.
    (void)m_engine.QueueCommand(RUN_APPLICATION, kRunApplicationTries, kRunApplicationWaitMs);
}

void CUpdateWorkflow::OnBootNotice(const BootNotice& notice) {
    const bool fromWorker =
        notice.kind == BootNoticeKind::Reply || notice.kind == BootNoticeKind::NoReply;
    // Posted by the worker of another connection: one stopped before a reconnect, or one of a
    // press that has ended. Its news is of a tablet this press no longer talks to that way.
    if (fromWorker && notice.connection != m_connection) {
        char line[96];
        std::snprintf(
            line, sizeof line, "notice of connection %u dropped: connection %u is current\n",
            static_cast<unsigned>(notice.connection), static_cast<unsigned>(m_connection));
        OutputDebugText(line);
        return;
    }
    if (notice.kind == BootNoticeKind::Reply) OnBootReply(notice.code, notice.data);
    if (notice.kind == BootNoticeKind::NoReply) OnBootNoReply(notice.code);
    if (notice.kind == BootNoticeKind::Wake) {
        StepResult result;
        {
            std::lock_guard lock(m_newsMutex);
            if (m_news.empty()) return;
            result = std::move(m_news.front());
            m_news.pop_front();
        }
        OnStepResult(result);
    }
}

void CUpdateWorkflow::OnBootReply(std::uint32_t code, const std::uint8_t* data) {
    // A reply acts only in the phase that awaits it: a late duplicate, or one of a phase the
    // press has left, changes nothing. After the window's "No Response" the phase stays where
    // the update was, so that a late reply of the erase, the programming or the check still
    // carries the update on; the boot loader's version never erases after an ending.
    const bool awaited = (code == ERASE_FLASH && m_phase == EUpdatePhase::Erase) ||
                         (code == PROGRAM_FLASH && m_phase == EUpdatePhase::Program) ||
                         (code == READ_CRC && m_phase == EUpdatePhase::Check);
    if (awaited && ListeningForLateReply()) ResumeAfterLateReply();
    switch (code) {
        case READ_BOOT_INFO: {
            // The first byte must be 1 and the second at most 2, read as a signed byte (so 0x80
            // to 0xFF pass). Either way the update goes on: the text is all that changes.
            const bool accepted = data[0] == 1 && static_cast<std::int8_t>(data[1]) <= 2;
            m_view.SetStatusText(accepted ? kTextDeviceOk : kTextDeviceNonsupport);
            if (m_phase != EUpdatePhase::ProveBootLoader || m_outcome != UpdateOutcome::None) break;
            if (m_verifyOnly) {
                OnVerifyBootInfo(data);
            } else {
                BeginErase();
            }
            break;
        }
        case ERASE_FLASH:
            if (m_phase != EUpdatePhase::Erase) break;
            (void)EnterPhase(EUpdatePhase::Program);
            // An image whose first line yields no record cannot be programmed, and no notice
            // would ever come: end here instead of waiting forever with the button disabled.
            if (!m_engine.QueueCommand(PROGRAM_FLASH, kUpdateCommandTries,
                                       kUpdateCommandTimeoutMs)) {
                Finish(UpdateOutcome::BadImage, kTextBadImage);
            }
            break;
        case PROGRAM_FLASH:
            if (m_phase != EUpdatePhase::Program) break;
            // Programming is over only when every line went out and was answered, and READ_CRC
            // goes out only with the range of the whole image.
            if (!m_engine.AllLinesSent()) {
                EndWithAdvice(UpdateOutcome::BadImage, kTextProgramCutShort, true);
                break;
            }
            (void)EnterPhase(EUpdatePhase::Check);
            if (!m_engine.QueueCommand(READ_CRC, kUpdateCommandTries, kUpdateCommandTimeoutMs)) {
                EndWithAdvice(UpdateOutcome::BadImage, kTextProgramCutShort, true);
            }
            break;
        case READ_CRC:
            if (m_phase != EUpdatePhase::Check) break;
            if (m_verifyOnly) {
                VerifyVerdict(data);
            } else {
                Verify(data);
            }
            break;
        default:
            break;
    }
}

bool CUpdateWorkflow::CrcMatchesImage(const std::uint8_t* data) {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    // A range built from part of the image proves nothing about the rest.
    const bool whole = m_engine.GetImageInfo(start, length, crc);
    const std::uint16_t deviceCrc = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    return whole && deviceCrc == crc;
}

void CUpdateWorkflow::Verify(const std::uint8_t* data) {
    if (!CrcMatchesImage(data)) {
        // A firmware that failed verification is never started: the tablet stays in its boot
        // loader, where the next run finds it and writes the image again.
        EndWithAdvice(UpdateOutcome::VerificationFailed, kTextVerificationFailed, true);
        return;
    }
    (void)EnterPhase(EUpdatePhase::Start);
    Finish(UpdateOutcome::Success, kTextBurnSuccess);
    (void)m_engine.QueueCommand(RUN_APPLICATION, kRunApplicationTries, kRunApplicationWaitMs);
}

void CUpdateWorkflow::OnBootNoReply(std::uint32_t code) {
    const char* text = NoResponseText(code);
    if (text == nullptr) return;
    if (AwaitingTablet() && m_engine.Device().IsLost()) {
        OnTabletGone();
        return;
    }
    // The window's rule: the worker goes on listening, and a late reply may still carry the
    // update on while this press owns the tablet. The next press, or the window's end, stops it.
    m_keepConnection = true;
    m_givenUpSerial = m_engine.PendingCommand().serial;
    EndWithAdvice(UpdateOutcome::NoResponse, text);
}

void CUpdateWorkflow::ResumeAfterLateReply() {
    OutputDebugText("late reply: the update goes on\n");
    // Busy again: the button is off, closing asks, the watchdog bounds the wait, a removal
    // notice is looked into, and the bench waits for this ending before it sums up.
    m_outcome = UpdateOutcome::None;
    m_outcomeText.clear();
    m_view.EnableUpdateButton(false);
    m_view.SetStatusText(kTextBurning);
}

bool CUpdateWorkflow::EngineWentOnAfterGiveUp() {
    // Nothing else composes a frame while the ending stands: the press does not queue any.
    return m_engine.PendingCommand().serial != m_givenUpSerial;
}

void CUpdateWorkflow::OnReplyOverdue() {
    if (m_outcome != UpdateOutcome::None) return;
    const char* text = NoResponseText(m_engine.PendingCommand().code);
    if (!ReleaseTablet()) {
        OnWorkerStuck();
        return;
    }
    EndWithAdvice(UpdateOutcome::NoResponse, text != nullptr ? text : kTextNoResponseReadBootInfo);
}

void CUpdateWorkflow::OnTabletGone() {
    // The worker stops at once: nothing it could still send would reach the tablet.
    const bool erasing = Updating();
    const bool written = ImageWrittenWhole(Kind(), m_phase);
    if (!ReleaseTablet()) {
        OnWorkerStuck();
        return;
    }
    // Gone before its boot loader ever answered: the interface was the firmware's, leaving to
    // restart (a model whose firmware shows no other interface gives no sign of it before).
    // Nothing was sent that could change the tablet, so connecting goes on where it was.
    if (m_phase == EUpdatePhase::ProveBootLoader && m_attempt < kConnectAttempts) {
        (void)EnterPhase(EUpdatePhase::Connect);
        m_departedUnanswered = true;
        m_selected = m_connectedProduct;
        m_view.SetStatusText(kTextBootloaderMode);
        ConnectStep(kConnectRetryMs);
        return;
    }
    const char* text = written   ? kTextUnpluggedBeforeCheck
                       : erasing ? kTextUnpluggedDuringUpdate
                                 : kTextUnpluggedBeforeErase;
    EndWithAdvice(UpdateOutcome::Unplugged, text, true);
}

bool CUpdateWorkflow::ReleaseTablet() {
    if (StepRunning()) {
        // The runner may be inside a device call: the step stops at its next check, and the
        // runner stops the worker and closes the device behind it. The press awaits that step
        // now, so nothing asks the device anything before it is done (AdviceNow).
        m_runner.Cancel();
        RunStep(EPressStep::Release);
        return true;
    }
    return StopAndClose();
}

bool CUpdateWorkflow::StopAndClose() {
    // A worker still inside a write holds the device: closing it would wait for that write.
    if (!m_engine.StopWorker()) return false;
    m_engine.Device().Close();
    return true;
}

void CUpdateWorkflow::OnWorkerStuck() {
    // The worker holds the device inside its write: nothing may ask the device anything now
    // (AdviceNow would wait behind that write), so the advice is made without it.
    CAdviceContext context;
    context.tabletTouched = Updating();
    context.imageWritten = ImageWrittenWhole(Kind(), m_phase);
    context.verifying = m_verifyOnly;
    context.configPath = m_configPath;
    context.imageFile = m_imageName;
    const std::string advice = AdviceFor(UpdateOutcome::NoResponse, context);
    (void)EnterPhase(EUpdatePhase::Ended);
    // Nothing can be stopped under a worker inside a write: the hold stays until it has left.
    m_keepConnection = true;
    Finish(UpdateOutcome::NoResponse, kTextStoppedTakingReports);
    // Every further search would wait behind that write: the button stays off, the program can
    // only be closed (the engine then waits for the write to return, see ~CBootEngine).
    m_workerStuck = true;
    m_view.EnableUpdateButton(false);
    m_view.ShowWarning(kTextStoppedTakingReports, advice);
}

void CUpdateWorkflow::EndWithAdvice(UpdateOutcome outcome, const std::string& status,
                                    bool updateOver) {
    const std::string advice = AdviceNow(outcome);
    // Before the box opens: its modal loop delivers late replies, which must not go on.
    if (updateOver) (void)EnterPhase(EUpdatePhase::Ended);
    Finish(outcome, status);
    m_view.ShowWarning(status, advice);
}

std::string CUpdateWorkflow::AdviceNow(UpdateOutcome outcome) const {
    CAdviceContext context;
    context.tabletTouched = Updating();
    context.imageWritten = ImageWrittenWhole(Kind(), m_phase);
    context.verifying = m_verifyOnly;
    context.configPath = m_configPath;
    context.configProblem = m_configProblem;
    context.imageFile = m_imageName;
    context.deniedPaths = m_deniedPaths;
    context.switchNode = m_switchNotSent.node;
    context.switchError = m_switchNotSent.kind;
    context.switchReason = m_switchNotSent.reason;
    context.holder = m_holder;
    context.holdFailure = m_holdFailure;
    context.bootLoaderUntold = m_bootLoaderUntold;
    return AdviceFor(outcome, context);
}

void CUpdateWorkflow::OnTick() {
    if (!m_showProgress) return;
    // The engine sends the next PROGRAM_FLASH frame on a late answer to the one given up, and
    // says nothing of it before the last frame: the tick finds the update going on.
    if (ListeningForLateReply() && EngineWentOnAfterGiveUp()) ResumeAfterLateReply();
    std::int32_t done = 0;
    std::int32_t total = 0;
    m_engine.GetProgress(done, total);
    // RUN_APPLICATION (one try) has left: the tablet is free for another program.
    if (m_phase == EUpdatePhase::Start && total == 1 && done == 1) {
        (void)EnterPhase(EUpdatePhase::Ended);
        EndConnection();
    }
    // Until the boot loader answers, the tries of READ_BOOT_INFO are a wait, not progress.
    if (m_phase == EUpdatePhase::ProveBootLoader && m_outcome == UpdateOutcome::None) {
        m_view.ShowWaiting(done, total);
    } else {
        m_view.ShowProgress(done, total);
    }
}

bool CUpdateWorkflow::OnDeviceChange(const DeviceChangeNotice& notice) {
    if (notice.event == DeviceEvent::Arrival) return true;
    // While a step runs the device may be busy: the path read when none ran stands for it.
    if (!StepRunning()) m_devicePath = m_engine.Device().DevicePath();
    const bool ours = Lower(notice.path) == Lower(m_devicePath.c_str());
    char line[600];
    std::snprintf(line, sizeof line, "device change %s for %s%s\n", DeviceEventName(notice.event),
                  notice.path, ours ? " (the device in use)" : "");
    OutputDebugText(line);
    // A removal notice may be stale (the tablet leaving application mode for its boot loader,
    // or a node name used again), so the tablet counts as gone only when it is no longer listed:
    // the runner looks (a whole enumeration) and the result decides (OnStepResult).
    if (ours && notice.event == DeviceEvent::RemoveComplete && AwaitingTablet() && !StepRunning()) {
        RunStep(EPressStep::Presence);
    }
    return true;
}

void CUpdateWorkflow::Finish(UpdateOutcome outcome, const std::string& status) {
    m_view.EnableUpdateButton(true);
    m_view.SetStatusText(status);
    m_outcome = outcome;
    m_outcomeText = status;
    const bool keep = m_keepConnection;
    m_keepConnection = false;
    // What the update started ends now, unless RUN_APPLICATION is still to leave (the tick ends
    // it once it has) or the worker goes on listening, in the phase it was in.
    if (m_phase != EUpdatePhase::Start && !keep) {
        (void)EnterPhase(EUpdatePhase::Ended);
        EndConnection();
    }
}

void CUpdateWorkflow::EndConnection() {
    // The worker stops and the device closes before the hold is released: until then another
    // program that took the tablet would share its replies with this one.
    if (StepRunning()) {
        m_runner.Cancel();
        RunStep(EPressStep::Release);  // its result releases the hold
        return;
    }
    if (StopAndClose()) m_hold.Release();
}
