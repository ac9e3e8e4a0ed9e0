#include "app/bench/TabletBench.h"

#include <algorithm>
#include <utility>

#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/bench/ReadablePort.h"
#include "image/ProductImage.h"
#include "system/InterruptRequest.h"
#include "system/StandardOutputs.h"

namespace {

// The tag of the listing thread's notices; updates count from 1 up.
constexpr std::uint64_t kListingTag = ~std::uint64_t{0};

int Percent(std::int32_t done, std::int32_t total) {
    if (total <= 0) return 0;
    return static_cast<int>(std::int64_t{done} * 100 / total);
}

std::string AccessText(const CAttachedTablet& tablet) {
    if (tablet.access == ENodeAccess::Open) return "yes";
    return std::string("no: ") + HidOpenErrorText(tablet.error);
}

}  // namespace

// The one-key update's view: everything goes to the window as before; what the update of a
// picked tablet says also goes into that tablet's row.
class CTabletBench::CMainView final : public IView {
public:
    CMainView(CTabletBench& bench, IView& window) : m_bench(bench), m_window(window) {}
    void SetStatusText(const std::string& text) override {
        m_window.SetStatusText(text);
        if (CRowNews* news = Row()) news->status = text;
        m_bench.OnMainNews();
    }
    void EnableUpdateButton(bool enabled) override {
        m_bench.m_mainWantsButton = enabled;
        m_bench.EnableMainButton();
    }
    void ShowWarning(const std::string& text, const std::string& advice) override {
        if (CRowNews* news = Row()) {
            news->warning = text;
            news->advice = advice;
        }
        m_bench.OnMainNews();
        m_bench.Warn(text, advice);
    }
    void ShowProgress(std::int32_t done, std::int32_t total) override {
        m_window.ShowProgress(done, total);
        if (CRowNews* news = Row()) {
            news->done = done;
            news->total = total;
        }
    }
    void ShowWaiting(std::int32_t done, std::int32_t total) override {
        m_window.ShowWaiting(done, total);
    }
    void ShowNote(const std::string& text) override { m_window.ShowNote(text); }

private:
    CRowNews* Row() {
        return m_bench.m_mainPort.empty() ? nullptr : m_bench.NewsOf(m_bench.m_mainPort);
    }

    CTabletBench& m_bench;
    IView& m_window;
};

// The view of one tablet's update under "Update all": its row, never a box of its own.
class CTabletBench::CRowView final : public IView {
public:
    CRowView(CTabletBench& bench, std::string port) : m_bench(bench), m_port(std::move(port)) {}
    void SetStatusText(const std::string& text) override { News().status = text; }
    void EnableUpdateButton(bool) override {}
    void ShowWarning(const std::string& text, const std::string& advice) override {
        News().warning = text;
        News().advice = advice;
    }
    void ShowProgress(std::int32_t done, std::int32_t total) override {
        News().done = done;
        News().total = total;
    }

private:
    CRowNews& News() { return *m_bench.NewsOf(m_port); }

    CTabletBench& m_bench;
    std::string m_port;
};

CTabletBench::CTabletBench(IHidPlatform& platform, IView& view, IBenchView& benchView,
                           INotifyTarget* window, IClock& clock)
    : m_view(view),
      m_benchView(benchView),
      m_clock(clock),
      m_inbox(window),
      m_shared(platform),
      m_listSlot(m_inbox.Slot(kListingTag)),
      m_listClient(m_shared.NewClient()) {
    // The listing thread hears every tablet come and go.
    (void)m_listClient->RegisterDeviceNotifications(m_listSlot.get());
    NewMainUpdate();
}

CTabletBench::~CTabletBench() {
    m_lister.Stop();
    m_listClient->UnregisterDeviceNotifications();
}

std::unique_ptr<CTabletBench::CBenchUpdate> CTabletBench::NewUpdate(const std::string& port,
                                                                    std::unique_ptr<IView> view) {
    auto update = std::make_unique<CBenchUpdate>();
    update->tag = ++m_lastTag;
    update->port = port;
    update->slot = m_inbox.Slot(update->tag);
    update->client = m_shared.NewClient();
    update->view = std::move(view);
    update->session = std::make_unique<CUpdateSession>(*update->client, *update->view,
                                                       update->slot.get(), m_clock);
    CUpdateWorkflow& workflow = update->session->Workflow();
    workflow.SetProducts(m_products);
    workflow.SetConfigPath(m_configPath, m_configProblem);
    if (m_image || !m_imageName.empty()) workflow.SetImage(m_imageName, m_image);
    workflow.SetDevicePort(port);
    return update;
}

void CTabletBench::NewMainUpdate() {
    // The old one (if any) ends first: its worker, device and hold are gone before the new one
    // or any other update can look for the tablet.
    m_main.reset();
    m_main = NewUpdate(m_commandPort, std::make_unique<CMainView>(*this, m_view));
}

void CTabletBench::SetProducts(std::vector<ProductRecord> products) {
    m_products = std::move(products);
    m_main->session->Workflow().SetProducts(m_products);
}

void CTabletBench::SetConfigPath(std::string path, std::string problem) {
    m_configPath = std::move(path);
    m_configProblem = std::move(problem);
    m_main->session->Workflow().SetConfigPath(m_configPath, m_configProblem);
}

void CTabletBench::SetImage(std::string name, std::shared_ptr<const CFirmwareImage> image) {
    m_imageName = std::move(name);
    m_image = std::move(image);
    m_main->session->Workflow().SetImage(m_imageName, m_image);
}

void CTabletBench::SetDevicePort(std::string usbPort) {
    m_commandPort = std::move(usbPort);
    m_main->session->Workflow().SetDevicePort(m_commandPort);
}

void CTabletBench::Start() {
    RequestListing();
}

bool CTabletBench::Busy() const {
    return m_updatingAll || m_main->session->Workflow().Busy() || AnyRowRunning();
}

bool CTabletBench::AnyRowRunning() const {
    return std::any_of(m_all.begin(), m_all.end(), [](const auto& update) {
        const CUpdateWorkflow& workflow = update->session->Workflow();
        return workflow.Outcome() == UpdateOutcome::None && workflow.Busy();
    });
}

bool CTabletBench::EndedAtUnknownPort() const {
    return m_mainPort == m_commandPort && m_main->session->Workflow().EndedAtUnknownPort();
}

CUpdateWorkflow* CTabletBench::RowWorkflow(std::size_t index) {
    return index < m_rows.size() ? WorkflowOf(m_rows[index].port) : nullptr;
}

CUpdateWorkflow* CTabletBench::WorkflowOf(const std::string& port) {
    for (const auto& update : m_all) {
        if (update->port == port) return &update->session->Workflow();
    }
    if (!m_mainPort.empty() && port == m_mainPort) return &m_main->session->Workflow();
    return nullptr;
}

CTabletBench::CRowNews* CTabletBench::NewsOf(const std::string& port) {
    return &m_news[port];
}

void CTabletBench::EnableChoice(bool enabled) {
    if (m_choiceEnabled == enabled) return;
    m_choiceEnabled = enabled;
    m_benchView.EnableTabletChoice(enabled);
}

void CTabletBench::EnableMainButton() {
    m_view.EnableUpdateButton(m_mainWantsButton && !m_updatingAll);
}

void CTabletBench::OnOneKeyUpdate() {
    if (Busy()) return;
    // What "Update all" left running (a firmware being started) ends before another search.
    m_all.clear();
    const bool listShown = !m_rows.empty() && m_commandPort.empty();
    m_mainPort = m_commandPort;
    if (listShown && m_selected >= 0 && m_selected < static_cast<int>(m_rows.size())) {
        m_mainPort = m_rows[static_cast<std::size_t>(m_selected)].port;
        // The row shown picked is the one pressed for, also when it stood in for a pick gone.
        m_pickedPort = m_mainPort;
        m_news[m_mainPort] = {};
    }
    m_main->session->Workflow().SetDevicePort(m_mainPort);
    EnableChoice(false);
    m_main->session->Workflow().OnOneKeyUpdate();
    Refresh();
}

void CTabletBench::OnUpdateAll() {
    if (Busy() || m_rows.size() < 2) return;
    // The one-key update lets go of its tablet (a worker still listening after "No Response",
    // say) before every tablet is searched again.
    NewMainUpdate();
    m_mainPort.clear();
    m_all.clear();
    m_news.clear();
    // One image for all, read once, as --all does.
    std::shared_ptr<const CFirmwareImage> shared = m_image;
    if (!shared && m_imageName.empty() && !m_products.empty()) {
        const ProductRecord& p = m_products.front();
        shared = LoadProductImage(p.vendorId, p.productId, p.interfaceNumber);
    }
    for (const CBenchRow& row : m_rows) {
        m_all.push_back(NewUpdate(row.port, std::make_unique<CRowView>(*this, row.port)));
        if (shared) m_all.back()->session->Workflow().SetImage(m_imageName, shared);
    }
    m_updatingAll = true;
    m_view.ShowNote("");
    m_view.SetStatusText(UpdatingAllText(m_all.size()));
    m_view.ShowProgress(0, 100);
    EnableMainButton();
    EnableChoice(false);
    for (const auto& update : m_all) update->session->Workflow().OnOneKeyUpdate();
    ShowRows();
    Refresh();
}

void CTabletBench::OnSelect(int row) {
    if (Busy()) return;
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_selected = row;
    m_pickedPort = m_rows[static_cast<std::size_t>(row)].port;
}

void CTabletBench::Warn(const std::string& text, const std::string& advice) {
    if (!m_interrupted) {
        m_view.ShowWarning(text, advice);
        return;
    }
    StandardErrorLines().Write(advice.empty() ? text + "\n" : text + "\n" + advice + "\n",
                               ELineKind::Final);
}

void CTabletBench::StopForInterrupt() {
    m_interrupted = true;
    // Closing anyway without the question: whatever runs stops in order, and what each tablet
    // is left with is said.
    if (m_main->session->Workflow().Busy()) m_main->session->Workflow().Abandon();
    Abandon();
}

void CTabletBench::OnTick() {
    if (!m_interrupted && InterruptRequested()) {
        StopForInterrupt();
        return;
    }
    m_main->session->OnTick();
    for (const auto& update : m_all) update->session->OnTick();
    if (m_updatingAll) {
        // The bar: how far all of them are, each counted by its writing, an ended one as whole.
        int sum = 0;
        for (const auto& update : m_all) {
            const CUpdateWorkflow& workflow = update->session->Workflow();
            const CRowNews& news = m_news[update->port];
            if (workflow.Outcome() != UpdateOutcome::None) {
                sum += 100;
            } else if (workflow.Phase() == EUpdatePhase::Program) {
                sum += Percent(news.done, news.total);
            } else if (workflow.Phase() == EUpdatePhase::Check ||
                       workflow.Phase() == EUpdatePhase::Start) {
                sum += 100;
            }
        }
        m_view.ShowProgress(sum, static_cast<std::int32_t>(100 * m_all.size()));
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) UpdateRowCells(i);
    Refresh();
}

void CTabletBench::OnWindowNotice(const BootNotice& notice) {
    if (notice.kind != BootNoticeKind::Wake) {
        m_main->session->Workflow().OnBootNotice(notice);
        Refresh();
        return;
    }
    // One wake for every notice queued: this one takes the oldest.
    CBenchInbox::CItem item;
    if (!m_inbox.Take(item)) return;
    Dispatch(item);
    Refresh();
}

bool CTabletBench::OnDeviceChange(const DeviceChangeNotice& notice) {
    const bool answered = m_main->session->Workflow().OnDeviceChange(notice);
    Refresh();
    return answered;
}

void CTabletBench::Dispatch(const CBenchInbox::CItem& item) {
    if (item.tag == kListingTag) {
        if (std::holds_alternative<BootNotice>(item.notice)) {
            ApplyListing();
        } else {
            RequestListing();
        }
        return;
    }
    CBenchUpdate* update = m_main->tag == item.tag ? m_main.get() : nullptr;
    for (const auto& one : m_all) {
        if (one->tag == item.tag) update = one.get();
    }
    // The notice of an update that has been ended and let go: nothing listens for it.
    if (update == nullptr) return;
    CUpdateWorkflow& workflow = update->session->Workflow();
    if (const auto* boot = std::get_if<BootNotice>(&item.notice)) {
        workflow.OnBootNotice(*boot);
    } else {
        (void)workflow.OnDeviceChange(std::get<DeviceChangeNotice>(item.notice));
    }
}

void CTabletBench::Refresh() {
    // A late reply carried a tablet's update on after its "No Response" had ended "Update all":
    // it runs again, and sums up again once that tablet's update has ended.
    if (!m_updatingAll && !m_closing && AnyRowRunning()) {
        m_updatingAll = true;
        EnableMainButton();
        const auto running = std::count_if(m_all.begin(), m_all.end(), [](const auto& update) {
            return update->session->Workflow().Outcome() == UpdateOutcome::None;
        });
        m_view.SetStatusText(running == 1 ? std::string(kTextBurning)
                                          : UpdatingAllText(static_cast<std::size_t>(running)));
    }
    if (m_updatingAll) {
        const bool allEnded = std::all_of(m_all.begin(), m_all.end(), [](const auto& update) {
            return update->session->Workflow().Outcome() != UpdateOutcome::None;
        });
        if (allEnded) FinishUpdatingAll();
    }
    if (Busy()) {
        // The one-key update, too, may be carried on by a late reply after its ending.
        EnableChoice(false);
        return;
    }
    EnableChoice(true);
    if (m_listStale) {
        m_listStale = false;
        RequestListing();
    }
}

std::vector<CTabletEnding> CTabletBench::AllEndings() const {
    std::vector<CTabletEnding> endings;
    for (const auto& update : m_all) {
        const CUpdateWorkflow& workflow = update->session->Workflow();
        CTabletEnding ending;
        ending.port = update->port;
        ending.outcome = workflow.Outcome();
        ending.text = workflow.EndingText(ending.outcome);
        ending.exitStatus = ExitStatusOf(ending.outcome);
        endings.push_back(std::move(ending));
    }
    return endings;
}

void CTabletBench::FinishUpdatingAll() {
    m_updatingAll = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i) UpdateRowCells(i);
    EnableMainButton();
    EnableChoice(true);
    if (m_closing) return;  // the close says it all in one box
    const std::vector<CTabletEnding> endings = AllEndings();
    const std::string summary = SummaryCountText(endings, false);
    m_view.SetStatusText(summary);
    // Nothing more to say when every tablet holds its image; else what each is left with.
    if (CombinedExitStatus(endings) == kExitSuccess) return;
    Warn(summary, EndingsAdvice());
    // The tablets that restarted meanwhile are listed again once the box is closed.
    m_listStale = true;
}

std::string CTabletBench::EndingsAdvice() {
    std::string advice;
    for (const CTabletEnding& ending : AllEndings()) {
        if (ending.exitStatus == kExitSuccess) continue;
        advice += "Port " + ReadablePortOf(ending.port) + ": " + ending.text;
        const CRowNews& news = m_news[ending.port];
        if (!news.advice.empty()) advice += " " + news.advice;
        advice += "\n";
    }
    if (!advice.empty()) advice.pop_back();
    return advice;
}

std::string CTabletBench::ReadablePortOf(const std::string& port) const {
    for (const CBenchRow& row : m_rows) {
        if (row.port == port) return row.readablePort;
    }
    return port;
}

bool CTabletBench::WritingTablet() const {
    if (m_main->session->Workflow().WritingTablet()) return true;
    return std::any_of(m_all.begin(), m_all.end(), [](const auto& update) {
        return update->session->Workflow().WritingTablet();
    });
}

void CTabletBench::Abandon() {
    m_closing = true;
    if (m_main->session->Workflow().WritingTablet()) m_main->session->Workflow().Abandon();
    bool stopped = false;
    // Every update still running stops in order, one after the other, as an interrupt ends
    // --all: one that has not reached its tablet's flash yet too, so that none starts writing
    // once the window has gone.
    for (const auto& update : m_all) {
        if (!update->session->Workflow().Busy()) continue;
        update->session->Workflow().Abandon();
        stopped = true;
    }
    if (!stopped) return;
    if (m_updatingAll) FinishUpdatingAll();
    m_view.SetStatusText(kTextInterrupted);
    Warn(kTextInterrupted, EndingsAdvice());
}

void CTabletBench::RequestListing() {
    if (!m_commandPort.empty() || m_products.empty()) return;
    if (Busy()) {
        m_listStale = true;
        return;
    }
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    const CTabletModel model = TabletModelOf(m_products.front());
    m_lister.Post([this, model] {
        std::vector<CAttachedTablet> tablets = ListAttachedTablets(*m_listClient, {&model, 1});
        std::stable_sort(tablets.begin(), tablets.end(),
                         [](const CAttachedTablet& a, const CAttachedTablet& b) {
                             return PortBefore(a.usbPort, b.usbPort);
                         });
        {
            std::lock_guard lock(m_listedMutex);
            m_listed = std::move(tablets);
        }
        BootNotice wake;
        wake.kind = BootNoticeKind::Wake;
        m_listSlot->PostBootNotice(wake);
    });
}

void CTabletBench::ApplyListing() {
    m_listing = false;
    if (m_listAgain) {
        m_listAgain = false;
        RequestListing();
    }
    // An update began while the listing ran: its rows stay as they are until it has ended.
    if (Busy()) {
        m_listStale = true;
        return;
    }
    std::vector<CAttachedTablet> listed;
    {
        std::lock_guard lock(m_listedMutex);
        listed = m_listed;
    }
    // Only tablets with a port can be told apart and picked; the same tablet may show
    // several interfaces.
    std::vector<std::string> ports;
    std::vector<const CAttachedTablet*> tablets;
    for (const CAttachedTablet& tablet : listed) {
        if (tablet.usbPort.empty()) continue;
        if (std::find(ports.begin(), ports.end(), tablet.usbPort) != ports.end()) continue;
        ports.push_back(tablet.usbPort);
        tablets.push_back(&tablet);
    }
    m_rows.clear();
    if (ports.size() >= 2) {
        const std::vector<std::string> readable = ReadablePorts(ports);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            CBenchRow row;
            row.port = ports[i];
            row.readablePort = readable[i];
            row.mode = tablets[i]->mode == ETabletMode::Application ? kBenchModeApplication
                                                                    : kBenchModeBootLoader;
            row.access = AccessText(*tablets[i]);
            m_rows.push_back(std::move(row));
        }
    }
    // The pick is a port: it stays on its tablet whichever rows come and go around it. While
    // that port has no tablet (restarting after its update, say) the first row stands in, and
    // the pick comes back with the tablet.
    m_selected = m_rows.empty() ? -1 : 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].port == m_pickedPort) m_selected = static_cast<int>(i);
    }
    ++m_listings;
    ShowRows();
}

CBenchRow CTabletBench::WithNews(const CBenchRow& row) {
    CBenchRow shown = row;
    const auto news = m_news.find(row.port);
    if (news == m_news.end()) return shown;
    // A failure's box text when the update ended without a status of its own (no tablet
    // there any more, say).
    shown.status = news->second.status.empty() ? news->second.warning : news->second.status;
    // An update that has ended does nothing more, whatever its phase (it stays "starting" until
    // the tick has seen RUN_APPLICATION leave).
    CUpdateWorkflow* workflow = WorkflowOf(row.port);
    const bool ended = workflow == nullptr || workflow->Outcome() != UpdateOutcome::None;
    shown.activity =
        ended ? std::string()
              : BenchActivity(workflow->Phase(), Percent(news->second.done, news->second.total));
    // The list is read again only once the update has ended, but meanwhile its phase tells
    // where the tablet is: in its boot loader from the connection on, while a "No Response"
    // waits for a late reply too. After the ending the row keeps the last mode it showed until
    // the list is read again.
    const bool inBootLoader = workflow != nullptr && InBootLoader(workflow->Phase()) &&
                              (!ended || workflow->ListeningForLateReply());
    if (inBootLoader) shown.mode = kBenchModeBootLoader;
    return shown;
}

void CTabletBench::ShowRows() {
    for (CBenchRow& row : m_rows) row = WithNews(row);
    m_benchView.ShowTablets(m_rows, m_selected);
    m_choiceEnabled = !Busy();
    m_benchView.EnableTabletChoice(m_choiceEnabled);
}

void CTabletBench::UpdateRowCells(std::size_t index) {
    CBenchRow& row = m_rows[index];
    CBenchRow next = WithNews(row);
    if (next.status == row.status && next.activity == row.activity && next.mode == row.mode) {
        return;
    }
    row = std::move(next);
    m_benchView.ShowTabletRow(static_cast<int>(index), row);
}

void CTabletBench::OnMainNews() {
    if (m_mainPort.empty()) return;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].port == m_mainPort) UpdateRowCells(i);
    }
}
