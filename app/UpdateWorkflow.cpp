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
    if (m_busy) return;
    m_busy = true;
    m_selected = -1;
    // Whatever the worker of an earlier press still posts is not this press's business.
    m_connection = 0;
    m_outcome = UpdateOutcome::None;
    m_outcomeText.clear();
    m_connected = false;
    m_verifyStep = EVerifyStep::None;
    m_awaitingBootInfo = false;
    m_switchSent = false;
    m_releaseAfterRun = false;
    m_departedUnanswered = false;
    m_bootLoaderUntold = false;
    m_holder.clear();
    {
        std::lock_guard lock(m_searchMutex);
        m_switchNotSent = {};
    }
    m_view.EnableUpdateButton(false);
    m_view.SetStatusText(kTextFindDevice);
    // The window goes on painting "find device..." while the runner searches.
    RunStep(EPressStep::Search);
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
            std::vector<std::string> ports;  // of the product chosen, else of the first seen
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(plan.products.size()); ++i) {
                if (m_runner.Cancelled()) break;
                const ProductRecord& product = plan.products[static_cast<std::size_t>(i)];
                // The tablet at the --device port, else the first in port order.
                const std::int32_t opened =
                    device.OpenBootDevice(product.bootVendorId, product.bootProductId, m_window,
                                          product.bootInterfaceNumber, plan.devicePort);
                if (ports.empty() || opened != 0) ports = device.PortsSeen();
                if (opened == 0) continue;
                result.selected = i;
                if (device.IsOpen()) break;
            }
            {
                std::lock_guard lock(m_searchMutex);
                m_searchPorts = std::move(ports);
            }
            result.ok = device.IsOpen();
            break;
        }
        case EPressStep::Switch: {
            // Closed behind a cancelled press, the tablet hears nothing more.
            if (m_runner.Cancelled()) return;
            const CUnsentRequest unsent = device.RequestBootMode();
            // A request that never left cannot restart the tablet.
            result.ok = unsent.kind == HidOpenError::None;
            std::lock_guard lock(m_searchMutex);
            m_switchNotSent = unsent;
            break;
        }
        case EPressStep::Connect:
            if (m_runner.Cancelled()) return;
            result.ok = OpenBootLoader(plan, &result.untold);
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
    // The result travels as a copy in the notice; nothing of the runner's is read afterwards.
    BootNotice notice;
    notice.kind = BootNoticeKind::PressStep;
    notice.code = static_cast<std::uint32_t>(step);
    static_assert(sizeof(StepResult) <= sizeof notice.data);
    notice.dataLen = sizeof(StepResult);
    std::memcpy(notice.data, &result, sizeof result);
    m_window->PostBootNotice(notice);
}

void CUpdateWorkflow::OnStepResult(const StepResult& result) {
    // A step cancelled or overtaken since (the press ended, or a later step was posted).
    if (result.serial == 0 || result.serial != m_awaitedStep) return;
    m_awaitedStep = 0;
    // The runner is idle now: the device answers at once.
    m_devicePath = m_engine.Device().DevicePath();
    switch (result.step) {
        case EPressStep::Search:
            OnSearched(result);
            break;
        case EPressStep::Switch:
            OnSwitched(result.ok);
            break;
        case EPressStep::Connect:
            OnConnectAttempt(result.ok, result.untold);
            break;
        case EPressStep::GiveUp:
            GiveUpConnecting();
            break;
        case EPressStep::Presence:
            // A removal notice may be stale (the tablet leaving application mode for its boot
            // loader, or a node name used again): gone only when no longer listed.
            if (!result.ok && m_connected && m_outcome == UpdateOutcome::None) OnTabletGone();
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

void CUpdateWorkflow::OnSearched(const StepResult& result) {
    m_selected = result.selected;
    {
        std::lock_guard lock(m_searchMutex);
        m_portsSeen = m_searchPorts;
    }
    m_unknownPort = m_selected < 0 && !m_devicePort.empty() && !m_portsSeen.empty();
    // The search stopped whatever the press before left listening: a tablet held since then is
    // free again when none was found.
    if (m_selected < 0) m_hold.Release();
    if (m_unknownPort) {
        // --device named a port where no tablet is: say which ports have one.
        const std::string text = UnknownPortText(m_devicePort, m_portsSeen);
        m_view.SetStatusText("");
        m_view.EnableUpdateButton(true);
        m_outcome = UpdateOutcome::NoDevice;
        m_outcomeText = text;
        m_busy = false;
        m_view.ShowWarning(text, kTextChoosePort);
        return;
    }
    if (m_selected < 0) {
        m_view.SetStatusText("");
        m_view.EnableUpdateButton(true);
        m_outcome = UpdateOutcome::NoDevice;
        m_outcomeText = kTextNoDeviceBox;
        m_busy = false;
        m_view.ShowWarning(kTextNoDeviceBox, AdviceNow(UpdateOutcome::NoDevice));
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
        RunStep(EPressStep::Switch);
        return;
    }
    m_attempt = 0;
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
    ConnectStep(0);
}

void CUpdateWorkflow::ConnectStep(std::uint32_t pauseMs) {
    ++m_attempt;
    RunStep(EPressStep::Connect, pauseMs);
}

void CUpdateWorkflow::OnConnectAttempt(bool opened, bool untold) {
    ++m_connectCalls;
    if (untold) {
        // Waiting cannot make the other boot loaders go away, and guessing could write another
        // tablet: the press ends here with nothing erased.
        m_bootLoaderUntold = true;
        EndWithAdvice(UpdateOutcome::NoBootLoader, kTextBootLoaderUntold, true);
        return;
    }
    if (opened) {
        StartConnection();
        if (m_verifyOnly) {
            BeginVerify();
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
    EndWithAdvice(UpdateOutcome::Interrupted, kTextInterrupted);
}

bool CUpdateWorkflow::TakeHold() {
    CHidDevice& device = m_engine.Device();
    m_usbPort = device.UsbPort();
    std::string holder;
    if (m_hold.Take(device.HoldKey(), holder)) return true;
    // Another program updates this tablet: even the switch request would disturb it.
    m_holder = holder;
    (void)ReleaseTablet();  // no worker runs yet
    m_selected = -1;
    EndWithAdvice(UpdateOutcome::TabletHeld,
                  holder.empty() ? std::string(kTextTabletHeld)
                                 : std::string(kTextTabletHeld) + " (" + holder + ")");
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

std::int32_t CUpdateWorkflow::ConnectBootMode() {
    ++m_connectCalls;
    if (!OpenBootLoader(PlanNow())) return 0;
    StartConnection();
    return 1;
}

bool CUpdateWorkflow::OpenBootLoader(const PressPlan& plan, bool* untold) {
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
    bool several = false;
    if (device.OpenBootDevice(product.bootVendorId, product.bootProductId, m_window,
                              product.bootInterfaceNumber, plan.usbPort, &several) == 0 ||
        !device.IsOpen()) {
        if (untold != nullptr) *untold = several;
        return false;
    }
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
    (void)m_engine.QueueCommand(READ_BOOT_INFO, kReadBootInfoTries, kReadBootInfoTimeoutMs);
    m_connected = true;
    m_connectedProduct = m_selected;
}

// The image was loaded and checked whole before the switch request (PrepareImage). Nothing is
// erased before the boot loader has answered READ_BOOT_INFO (queued by ConnectBootMode): only
// that answer proves that the frames reach a boot loader and not a firmware still on its way
// out. ERASE_FLASH follows it (OnBootReply); its give-up ends the update with nothing erased.
void CUpdateWorkflow::BeginUpdate() {
    m_view.SetStatusText(kTextBurning);
    m_showProgress = true;
    m_awaitingBootInfo = true;
    m_selected = -1;
}

void CUpdateWorkflow::BeginErase() {
    m_awaitingBootInfo = false;
    m_updating = 1;
    (void)m_engine.QueueCommand(ERASE_FLASH, kUpdateCommandTries, kUpdateCommandTimeoutMs);
}

void CUpdateWorkflow::BeginVerify() {
    // READ_BOOT_INFO is under way (ConnectBootMode); READ_CRC follows its answer.
    m_verifyStep = EVerifyStep::BootInfo;
    m_selected = -1;
}

void CUpdateWorkflow::OnVerifyBootInfo(const std::uint8_t* data) {
    char version[64];
    std::snprintf(version, sizeof version, "%s%u.%u", kTextBootLoaderVersionPrefix,
                  static_cast<unsigned>(data[0]), static_cast<unsigned>(data[1]));
    m_view.SetStatusText(version);
    m_view.SetStatusText(kTextReadingCrc);
    m_verifyStep = EVerifyStep::Crc;
    if (!m_engine.QueueCommand(READ_CRC, kUpdateCommandTries, kUpdateCommandTimeoutMs)) {
        m_verifyStep = EVerifyStep::None;
        EndWithAdvice(UpdateOutcome::BadImage, kTextProgramCutShort, true);
    }
}

void CUpdateWorkflow::VerifyVerdict(const std::uint8_t* data) {
    m_verifyStep = EVerifyStep::None;
    const bool current = CrcMatchesImage(data);
    const char* verdict = current ? kTextFirmwareCurrent : kTextFirmwareDiffers;
    if (m_verifyInBootLoader) {
        EndWithAdvice(UpdateOutcome::LeftInBootLoader, verdict, true);
        return;
    }
    m_releaseAfterRun = true;
    Finish(current ? UpdateOutcome::FirmwareCurrent : UpdateOutcome::FirmwareDiffers, verdict);
    // The tablet ran this firmware a moment ago: it goes back to it whatever the verdict.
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
    if (notice.kind == BootNoticeKind::PressStep && notice.dataLen == sizeof(StepResult)) {
        StepResult result;
        std::memcpy(&result, notice.data, sizeof result);
        OnStepResult(result);
    }
}

void CUpdateWorkflow::OnBootReply(std::uint32_t code, const std::uint8_t* data) {
    switch (code) {
        case READ_BOOT_INFO: {
            // The first byte must be 1 and the second at most 2, read as a signed byte (so 0x80
            // to 0xFF pass). Either way the update goes on: the text is all that changes.
            const bool accepted = data[0] == 1 && static_cast<std::int8_t>(data[1]) <= 2;
            m_view.SetStatusText(accepted ? kTextDeviceOk : kTextDeviceNonsupport);
            // A late duplicate of this answer must not ask for the CRC again, nor erase again.
            if (m_verifyStep == EVerifyStep::BootInfo) OnVerifyBootInfo(data);
            if (m_awaitingBootInfo) BeginErase();
            break;
        }
        case ERASE_FLASH:
            if (m_updating == 0) break;
            // An image whose first line yields no record cannot be programmed, and no notice
            // would ever come: end here instead of waiting forever with the button disabled.
            if (!m_engine.QueueCommand(PROGRAM_FLASH, kUpdateCommandTries,
                                       kUpdateCommandTimeoutMs)) {
                Finish(UpdateOutcome::BadImage, kTextBadImage);
            }
            break;
        case PROGRAM_FLASH:
            if (m_updating == 0) break;
            // Programming is over only when every line went out and was answered, and READ_CRC
            // goes out only with the range of the whole image.
            if (!m_engine.AllLinesSent() ||
                !m_engine.QueueCommand(READ_CRC, kUpdateCommandTries, kUpdateCommandTimeoutMs)) {
                EndWithAdvice(UpdateOutcome::BadImage, kTextProgramCutShort, true);
            }
            break;
        case READ_CRC:
            if (m_verifyStep == EVerifyStep::Crc) {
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
    const bool updating = m_updating != 0;
    if (!CrcMatchesImage(data)) {
        // A firmware that failed verification is never started: the tablet stays in its boot
        // loader, where the next run finds it and writes the image again.
        EndWithAdvice(UpdateOutcome::VerificationFailed, kTextVerificationFailed, true);
        return;
    }
    m_updating = 0;
    m_releaseAfterRun = updating;
    Finish(UpdateOutcome::Success, kTextBurnSuccess);
    if (updating) {
        (void)m_engine.QueueCommand(RUN_APPLICATION, kRunApplicationTries, kRunApplicationWaitMs);
    }
}

void CUpdateWorkflow::OnBootNoReply(std::uint32_t code) {
    const char* text = NoResponseText(code);
    if (text == nullptr) return;
    if (m_connected && m_engine.Device().IsLost()) {
        OnTabletGone();
        return;
    }
    // The window's rule: the worker goes on listening, and a late reply may still carry the
    // update on while this press owns the tablet. The next press, or the window's end, stops it.
    m_keepConnection = true;
    EndWithAdvice(UpdateOutcome::NoResponse, text);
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
    const bool erasing = m_updating != 0;
    if (!ReleaseTablet()) {
        OnWorkerStuck();
        return;
    }
    // Gone before its boot loader ever answered: the interface was the firmware's, leaving to
    // restart (a model whose firmware shows no other interface gives no sign of it before).
    // Nothing was sent that could change the tablet, so connecting goes on where it was.
    const bool unanswered = m_awaitingBootInfo || m_verifyStep == EVerifyStep::BootInfo;
    if (unanswered && m_attempt < kConnectAttempts) {
        m_awaitingBootInfo = false;
        m_verifyStep = EVerifyStep::None;
        m_connected = false;
        m_departedUnanswered = true;
        m_selected = m_connectedProduct;
        m_view.SetStatusText(kTextBootloaderMode);
        ConnectStep(kConnectRetryMs);
        return;
    }
    EndWithAdvice(UpdateOutcome::Unplugged,
                  erasing ? kTextUnpluggedDuringUpdate : kTextUnpluggedBeforeErase, true);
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
    context.tabletTouched = m_updating != 0;
    context.configPath = m_configPath;
    context.imageFile = m_imageName;
    const std::string advice = AdviceFor(UpdateOutcome::NoResponse, context);
    m_updating = 0;
    // Nothing can be stopped under a worker inside a write: the hold stays until it has left.
    m_keepConnection = true;
    Finish(UpdateOutcome::NoResponse, kTextStoppedTakingReports);
    // Every further search would wait behind that write: the button stays off, the program can
    // only be closed (the engine then waits for the write to return, see ~CBootEngine).
    m_busy = true;
    m_view.EnableUpdateButton(false);
    m_view.ShowWarning(kTextStoppedTakingReports, advice);
}

void CUpdateWorkflow::EndWithAdvice(UpdateOutcome outcome, const std::string& status,
                                    bool updateOver) {
    const std::string advice = AdviceNow(outcome);
    // Before the box opens: its modal loop delivers late replies, which must not go on.
    if (updateOver) m_updating = 0;
    Finish(outcome, status);
    m_view.ShowWarning(status, advice);
}

std::string CUpdateWorkflow::AdviceNow(UpdateOutcome outcome) const {
    CAdviceContext context;
    context.tabletTouched = m_updating != 0;
    context.configPath = m_configPath;
    context.configProblem = m_configProblem;
    context.imageFile = m_imageName;
    // While a step runs the runner may be inside a device call: the advice is made without
    // what the device knows rather than wait for it.
    if (!StepRunning()) {
        context.deniedPaths = m_engine.Device().DeniedPaths();
        CUnsentRequest unsent;
        {
            std::lock_guard lock(m_searchMutex);
            unsent = m_switchNotSent;
        }
        context.switchNode = unsent.node;
        context.switchError = unsent.kind;
        context.switchReason = unsent.reason;
    }
    context.holder = m_holder;
    context.bootLoaderUntold = m_bootLoaderUntold;
    return AdviceFor(outcome, context);
}

void CUpdateWorkflow::OnTick() {
    if (!m_showProgress) return;
    std::int32_t done = 0;
    std::int32_t total = 0;
    m_engine.GetProgress(done, total);
    // RUN_APPLICATION (one try) has left: the tablet is free for another program.
    if (m_releaseAfterRun && total == 1 && done == 1) {
        m_releaseAfterRun = false;
        EndConnection();
    }
    m_view.ShowProgress(done, total);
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
    if (ours && notice.event == DeviceEvent::RemoveComplete && m_connected &&
        m_outcome == UpdateOutcome::None && !StepRunning()) {
        RunStep(EPressStep::Presence);
    }
    return true;
}

void CUpdateWorkflow::Finish(UpdateOutcome outcome, const std::string& status) {
    m_view.EnableUpdateButton(true);
    m_view.SetStatusText(status);
    m_outcome = outcome;
    m_outcomeText = status;
    m_connected = false;
    m_busy = false;
    m_awaitingBootInfo = false;
    const bool keep = m_keepConnection;
    m_keepConnection = false;
    // What the update started ends now, unless RUN_APPLICATION is still to leave (the tick ends
    // it once it has) or the worker goes on listening.
    if (!m_releaseAfterRun && !keep) EndConnection();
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
