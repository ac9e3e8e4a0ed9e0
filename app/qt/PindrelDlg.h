#pragma once
// CPindrelDlg: the main window. A fixed-size dialog with the progress bar, the status line, the
// "OneKeyUpdate" button, the version text and the "Help" button; with several tablets attached,
// also the list of tablets and the "Update all" button under them. It holds the tablet bench
// (and with it every update) for its whole life, shows what the bench and the update workflow
// tell it (IView, IBenchView) and receives the notices of the workers and runners
// (INotifyTarget) as posted events.

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/UpdateWorkflow.h"
#include "app/View.h"
#include "app/bench/BenchView.h"
#include "app/bench/TabletBench.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"
#include "protocol/BootEngine.h"

class QTimer;
class QProgressBar;
class QMessageBox;
class QTreeWidget;
class QTreeWidgetItem;

class CPindrelDlg final : public QDialog, public IView, public IBenchView, public INotifyTarget {
    Q_OBJECT

public:
    // `configPath`: where configRepairer.ini is read from (beside the program in production).
    CPindrelDlg(IHidPlatform& platform, IClock& clock, std::string configPath,
                QWidget* parent = nullptr);
    ~CPindrelDlg() override;

    // The window's initialisation: icon, configuration, title, version text, place and size.
    // False when configRepairer.ini is missing: the warning has been shown and the window must
    // close without doing any work.
    [[nodiscard]] bool Initialise();

    // The control with this id (IDC_...), nullptr for none.
    QWidget* Control(int id) const;
    CUpdateWorkflow& Workflow() { return m_bench.Workflow(); }
    CTabletBench& Bench() { return m_bench; }

    // IView
    void SetStatusText(const std::string& text) override;
    void EnableUpdateButton(bool enabled) override;
    void ShowWarning(const std::string& text, const std::string& advice) override;
    // The bar in its yellow, over 0 to total.
    void ShowProgress(std::int32_t done, std::int32_t total) override;
    // A second line of the status control, under the status text.
    void ShowNote(const std::string& text) override;

    // IBenchView
    void ShowTablets(const std::vector<CBenchRow>& rows, int selected) override;
    void ShowTabletRow(int index, const CBenchRow& row) override;
    void EnableTabletChoice(bool enabled) override;

    // INotifyTarget: any thread.
    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The status control: the status text, and the note under it when there is one.
    void ShowStatusLines();

    std::string m_statusText;
    std::string m_note;
    void CreateControls();
    void CreateBenchControls();
    void OnHelp();
    void OnTick();
    // The client size for the list of `rows` rows (0: none shown).
    void TakeClientSize(int rows);
    QProgressBar* Progress() const;
    QTreeWidget* TabletList() const;
    static void SetItemCells(QTreeWidgetItem& item, const CBenchRow& row);

    CTabletBench m_bench;
    std::string m_configPath;
    QIcon m_hIcon;
    std::map<int, QWidget*> m_controls;  // id -> control; children of this window
    QTimer* m_tick = nullptr;            // the workflow's tick (kTickPeriodMs); a child too
    bool m_outerSizeSet = false;
    QSize m_baseClientSize;      // the client area without the list of tablets
    int m_benchRows = 0;         // rows of the list shown; 0 while it is hidden
    bool m_fillingList = false;  // the list is being filled: its selection is not the user's
    // The question asked on closing while a tablet is written, while it is open.
    QMessageBox* m_closeQuestion = nullptr;
};
