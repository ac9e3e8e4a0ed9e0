#include "app/qt/PindrelDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/WindowLayout.h"
#include "app/qt/AboutDlg.h"
#include "app/qt/NoticeEvents.h"

CPindrelDlg::CPindrelDlg(IHidPlatform& platform, IClock& clock, std::string configPath,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_bench(platform, *this, *this, this, clock),
      m_configPath(std::move(configPath)),
      m_hIcon(QStringLiteral(":/mendrix.png")) {
    setWindowTitle(QStringLiteral("Pindrel"));
    CreateControls();
    // The workflow's tick runs as long as the window exists.
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &CPindrelDlg::OnTick);
    m_tick->start(static_cast<int>(kTickPeriodMs));
}

// The bench (a member) ends before the QObject part: every runner and worker has stopped before
// any posted notice could find the window gone.
CPindrelDlg::~CPindrelDlg() = default;

void CPindrelDlg::CreateControls() {
    auto* progress = new QProgressBar(this);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);
    auto* status = new QLabel(this);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* update = new QPushButton(QStringLiteral("OneKeyUpdate"), this);
    auto* version = new QLabel(this);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    // Enter must press nothing: neither button is a default button.
    for (QPushButton* button : {update, help}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_controls = {{IDC_PROGRESS, progress},
                  {IDC_STATUS, status},
                  {IDC_ONEKEYUPDATE, update},
                  {IDC_VERSION, version},
                  {IDC_HELPBUTTON, help}};
    // The key filter sees every key of the window, whichever control has the focus.
    installEventFilter(this);
    for (const auto& [id, control] : m_controls) control->installEventFilter(this);
    connect(update, &QPushButton::clicked, this, [this] { m_bench.OnOneKeyUpdate(); });
    connect(help, &QPushButton::clicked, this, &CPindrelDlg::OnHelp);
    CreateBenchControls();
    // Tab goes along the row of buttons, OneKeyUpdate and Update all, to the list under them,
    // and then to Help.
    setTabOrder(update, Control(IDC_UPDATEALL));
    setTabOrder(Control(IDC_UPDATEALL), Control(IDC_TABLETLIST));
    setTabOrder(Control(IDC_TABLETLIST), help);
    update->setFocus();
}

// The list of tablets and "Update all", hidden until several tablets are attached.
void CPindrelDlg::CreateBenchControls() {
    auto* list = new QTreeWidget(this);
    list->setAccessibleName(QStringLiteral("Tablets"));
    list->setAccessibleDescription(
        QStringLiteral("The tablets attached. OneKeyUpdate updates the one selected."));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setFocusPolicy(Qt::StrongFocus);
    QStringList titles;
    for (const char* title : BenchColumnTitles()) titles << QString::fromLatin1(title);
    list->setHeaderLabels(titles);
    list->header()->setStretchLastSection(false);
    list->hide();
    auto* all = new QPushButton(QStringLiteral("Update all"), this);
    all->setAccessibleName(QStringLiteral("Update all"));
    all->setAccessibleDescription(QStringLiteral("Updates every tablet in the list at once."));
    all->setAutoDefault(false);
    all->setDefault(false);
    all->hide();
    m_controls.emplace(IDC_TABLETLIST, list);
    m_controls.emplace(IDC_UPDATEALL, all);
    for (QWidget* control : {static_cast<QWidget*>(list), static_cast<QWidget*>(all)}) {
        control->installEventFilter(this);
    }
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] {
        if (m_fillingList) return;
        const QList<QTreeWidgetItem*> chosen = list->selectedItems();
        if (!chosen.isEmpty()) m_bench.OnSelect(list->indexOfTopLevelItem(chosen.front()));
    });
    connect(all, &QPushButton::clicked, this, [this] { m_bench.OnUpdateAll(); });
}

QTreeWidget* CPindrelDlg::TabletList() const {
    return static_cast<QTreeWidget*>(Control(IDC_TABLETLIST));
}

void CPindrelDlg::ShowTablets(const std::vector<CBenchRow>& rows, int selected) {
    QTreeWidget* list = TabletList();
    m_fillingList = true;
    list->clear();
    for (const CBenchRow& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        SetItemCells(*item, row);
        // The full location where the short name stands for it.
        item->setToolTip(0, QString::fromStdString(row.port));
    }
    if (selected >= 0 && selected < list->topLevelItemCount()) {
        list->setCurrentItem(list->topLevelItem(selected));
    }
    m_fillingList = false;
    const bool shown = rows.size() >= 2;
    m_benchRows = shown ? static_cast<int>(rows.size()) : 0;
    list->setVisible(shown);
    Control(IDC_UPDATEALL)->setVisible(shown);
    TakeClientSize(m_benchRows);
}

void CPindrelDlg::ShowTabletRow(int index, const CBenchRow& row) {
    QTreeWidgetItem* item = TabletList()->topLevelItem(index);
    if (item != nullptr) SetItemCells(*item, row);
}

void CPindrelDlg::SetItemCells(QTreeWidgetItem& item, const CBenchRow& row) {
    const auto cells = BenchCells(row);
    for (int column = 0; column < kBenchColumnCount; ++column) {
        item.setText(column, QString::fromStdString(cells[static_cast<std::size_t>(column)]));
    }
}

void CPindrelDlg::EnableTabletChoice(bool enabled) {
    // The list stays readable (not greyed) while the updates it shows run; it only takes no
    // other pick meanwhile.
    TabletList()->setSelectionMode(enabled ? QAbstractItemView::SingleSelection
                                           : QAbstractItemView::NoSelection);
    Control(IDC_UPDATEALL)->setEnabled(enabled);
}

void CPindrelDlg::TakeClientSize(int rows) {
    if (!m_baseClientSize.isValid()) return;  // before the initialisation
    const int extra = rows > 0 ? BenchExtraHeight(rows) : 0;
    setFixedSize(m_baseClientSize.width(), m_baseClientSize.height() + extra);
}

void CPindrelDlg::OnTick() {
    m_bench.OnTick();
    if (m_bench.Interrupted()) {
        // Every update has stopped in order: the window ends, a box it shows with it, so that
        // nothing waits for a click.
        for (QMessageBox* box : findChildren<QMessageBox*>()) box->done(QMessageBox::No);
        m_tick->stop();
        done(QDialog::Rejected);
        return;
    }
    // The question asked on closing is about a tablet being written: once none is, it has no
    // answer any more, and the window stays with the ending on show.
    if (m_closeQuestion != nullptr && !m_bench.WritingTablet()) {
        m_closeQuestion->done(QMessageBox::No);
    }
}

bool CPindrelDlg::Initialise() {
    setWindowIcon(m_hIcon);
    ProductRecord record;
    const CProductConfigRead config = ReadProductConfig(m_configPath, record);
    if (ConfigEndsTheProgram(config.status)) {
        ShowWarning(ConfigUnusableText(m_configPath, config),
                    "Mendrix looked for it at " + m_configPath + ".");
        return false;
    }
    m_bench.SetProducts({record});
    m_bench.SetConfigPath(m_configPath, NoRecordAdvice(m_configPath, config));
    setWindowTitle(QString::fromLatin1(kAppName));
    static_cast<QLabel*>(Control(IDC_VERSION))->setText(QString::fromStdString(VersionText()));
    move(0, 0);
    // Until the window is shown its frame is unknown: take the whole size as client area now
    // and give the frame its share in showEvent.
    m_baseClientSize = QSize(kMainWindowWidth, kMainWindowHeight);
    TakeClientSize(m_benchRows);
    m_bench.Start();
    return true;
}

QWidget* CPindrelDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QProgressBar* CPindrelDlg::Progress() const {
    return static_cast<QProgressBar*>(Control(IDC_PROGRESS));
}

void CPindrelDlg::SetStatusText(const std::string& text) {
    m_statusText = text;
    ShowStatusLines();
}

void CPindrelDlg::ShowNote(const std::string& text) {
    m_note = text;
    ShowStatusLines();
}

void CPindrelDlg::ShowStatusLines() {
    static_cast<QLabel*>(Control(IDC_STATUS))
        ->setText(QString::fromStdString(StatusControlText(m_statusText, m_note)));
}

void CPindrelDlg::EnableUpdateButton(bool enabled) {
    Control(IDC_ONEKEYUPDATE)->setEnabled(enabled);
}

void CPindrelDlg::ShowWarning(const std::string& text, const std::string& advice) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppName),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    // What to do next stands in the box itself, not behind a button.
    if (!advice.empty()) box.setInformativeText(QString::fromStdString(advice));
    box.exec();
}

// Closing while the tablet is being written asks first; closing anyway ends the update in
// order and says what to do. Before erasing and after the end the window closes at once.
// The question closes by itself when the update ends while it is open (OnTick).
void CPindrelDlg::closeEvent(QCloseEvent* e) {
    if (m_bench.WritingTablet()) {
        if (m_closeQuestion != nullptr) {  // already asked
            e->ignore();
            return;
        }
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppName),
                        QString::fromLatin1(kQuestionCloseWhileWriting),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        m_closeQuestion = &box;
        const int answer = box.exec();
        m_closeQuestion = nullptr;
        if (answer != QMessageBox::Yes) {
            e->ignore();
            return;
        }
        // The update may have ended while the question was open: Yes then closes cleanly.
        if (m_bench.WritingTablet()) m_bench.Abandon();
    }
    QDialog::closeEvent(e);
}

void CPindrelDlg::ShowProgress(std::int32_t done, std::int32_t total) {
    const QColor colour(kProgressRed, kProgressGreen, kProgressBlue);
    QProgressBar* bar = Progress();
    QPalette palette = bar->palette();
    if (palette.color(QPalette::Highlight) != colour) {
        palette.setColor(QPalette::Highlight, colour);
        bar->setPalette(palette);
        // Styles that ignore the palette still follow the style sheet.
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                           " QProgressBar::chunk { background-color: %1; }")
                .arg(colour.name()));
    }
    // The whole range: an image of more than 65535 lines still fills the bar exactly.
    bar->setRange(0, total);
    bar->setValue(done);
}

void CPindrelDlg::PostBootNotice(const BootNotice& notice) {
    QCoreApplication::postEvent(this, new CBootNoticeEvent(notice));
}

void CPindrelDlg::PostDeviceChange(const DeviceChangeNotice& notice) {
    QCoreApplication::postEvent(this, new CDeviceChangeEvent(notice));
}

bool CPindrelDlg::event(QEvent* e) {
    if (e->type() == CBootNoticeEvent::Kind()) {
        m_bench.OnWindowNotice(static_cast<CBootNoticeEvent*>(e)->Payload());
        return true;
    }
    if (e->type() == CDeviceChangeEvent::Kind()) {
        return m_bench.OnDeviceChange(static_cast<CDeviceChangeEvent*>(e)->Payload());
    }
    return QDialog::event(e);
}

// Escape and Enter would close the dialog or press a button: in this window they do nothing.
bool CPindrelDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CPindrelDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const auto place = [this](const ControlPlace& p) {
        if (QWidget* control = Control(p.id)) control->setGeometry(p.x, p.y, p.width, p.height);
    };
    LayOutMainWindow(width(), Control(IDC_STATUS) != nullptr, place);
    if (m_benchRows == 0) return;
    for (const ControlPlace& p : BenchLayout(width(), m_benchRows)) place(p);
    const auto widths = BenchColumnWidths(TabletList()->width());
    for (int column = 0; column < kBenchColumnCount; ++column) {
        TabletList()->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
}

void CPindrelDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_outerSizeSet) return;
    m_outerSizeSet = true;
    // 600 x 130 is the outer size, frame included, where the platform tells the frame by now.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (!frame.isEmpty()) {
        m_baseClientSize =
            QSize(kMainWindowWidth - frame.width(), kMainWindowHeight - frame.height());
        TakeClientSize(m_benchRows);
    }
}

void CPindrelDlg::OnHelp() {
    AboutDlg help(this);
    help.exec();
}
