#pragma once
// CPindrelDlg: the main window. A fixed-size dialog with the progress bar, the status line, the
// "OneKeyUpdate" button, the version text and the "Help" button. It holds the command engine
// for its whole life, shows what the update workflow tells it (IView) and receives the engine's
// notices from the worker thread (INotifyTarget) as posted events.

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <map>
#include <string>

#include "app/UpdateSession.h"
#include "app/UpdateWorkflow.h"
#include "app/View.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"
#include "protocol/BootEngine.h"

class QTimer;
class QProgressBar;

class CPindrelDlg final : public QDialog, public IView, public INotifyTarget {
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
    CUpdateWorkflow& Workflow() { return m_session.Workflow(); }

    // IView
    void SetStatusText(const std::string& text) override;
    void EnableUpdateButton(bool enabled) override;
    void ShowWarning(const std::string& text, const std::string& advice) override;
    // The bar in its yellow, over 0 to total.
    void ShowProgress(std::int32_t done, std::int32_t total) override;
    // A second line of the status control, under the status text.
    void ShowNote(const std::string& text) override;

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
    void OnHelp();
    QProgressBar* Progress() const;

    CUpdateSession m_session;
    std::string m_configPath;
    QIcon m_hIcon;
    std::map<int, QWidget*> m_controls;  // id -> control; children of this window
    QTimer* m_tick = nullptr;            // the workflow's tick (kTickPeriodMs); a child too
    bool m_outerSizeSet = false;
};
