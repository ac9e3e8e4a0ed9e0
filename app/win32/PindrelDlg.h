#pragma once
// CPindrelDlg: the main window as a native dialog (template 102): the progress bar, the status
// line, the "OneKeyUpdate" button, the version text and the "Help" button; with several tablets
// attached, under them the list of tablets and its "Update all" button (made at run time). It
// holds the tablet bench for its whole life, shows what the bench and its updates tell it (IView,
// IBenchView) and receives the engines' and the device layer's notices from other threads as
// posted messages (INotifyTarget). All the update's logic is the bench's and its workflows'; this
// class only translates between window messages and the bench.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/UpdateWorkflow.h"
#include "app/View.h"
#include "app/bench/BenchView.h"
#include "app/bench/TabletBench.h"
#include "app/win32/NoticeQueue.h"
#include "base/Clock.h"
#include "base/NotifyTarget.h"
#include "device/HidPlatform.h"
#include "protocol/BootEngine.h"

// The engine's notices (BootNoticeKind::Reply and NoReply) and the device-interface notices of
// the HID layer, posted to the window as these messages.
constexpr UINT WM_BOOT_REPLY = WM_USER + 1;    // wParam: the reply's command code
constexpr UINT WM_BOOT_NOREPLY = WM_USER + 2;  // wParam: the command given up
constexpr UINT WM_DEVICE_NOTICE = WM_USER + 3;
constexpr UINT WM_PRESS_STEP =
    WM_USER + 4;  // a step of the press runner ended (BootNoticeKind::Wake)

class CPindrelDlg final : public IView, public IBenchView, public INotifyTarget {
public:
    // `configPath`: where configRepairer.ini is read from (beside the program in production).
    CPindrelDlg(HINSTANCE instance, IHidPlatform& platform, IClock& clock, std::string configPath);
    ~CPindrelDlg() override;
    CPindrelDlg(const CPindrelDlg&) = delete;
    CPindrelDlg& operator=(const CPindrelDlg&) = delete;

    // Creates and initialises the window, still hidden. False when the system could not create
    // it (no display, among others); `error` is then the system's error code.
    [[nodiscard]] bool Create(DWORD& error);
    // False when the initialisation found no configRepairer.ini (and has said so in a box): the
    // window must close without doing any work.
    bool ConfigFound() const { return m_configFound; }
    // Shows the window and runs its messages until it has been closed and destroyed. Escape and
    // Enter are swallowed on the way, whichever control has the focus.
    void RunModal();
    // Destroys the window, if it still exists, without asking anything.
    void Destroy();
    // What the window updates: the image, --device, and how the last update ended.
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
    // With two rows or more the list and "Update all" show and the window grows to hold them.
    void ShowTablets(const std::vector<CBenchRow>& rows, int selected) override;
    void ShowTabletRow(int index, const CBenchRow& row) override;
    void EnableTabletChoice(bool enabled) override;

    // INotifyTarget: any thread.
    void PostBootNotice(const BootNotice& notice) override;
    void PostDeviceChange(const DeviceChangeNotice& notice) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int code);
    void OnClose();
    void OnSize(int clientWidth);
    void OnTick();
    void OnListNotice(const NMHDR& header);
    // The list of tablets and "Update all", hidden, in the tab order after OneKeyUpdate.
    void CreateBenchControls();
    // The outer size for `rows` rows in the list (fewer than two: the list is hidden).
    void FitHeight(int rows);
    void PlaceBenchControls(int clientWidth);
    void SetRowCells(int index, const CBenchRow& row);
    void SelectRow(int index);
    // The close question, open in a modal loop of OnClose, answered No for the user once no
    // tablet is being written any more.
    void CloseQuestionIfDone();
    bool IsSwallowedKey(const MSG& message) const;
    HWND Control(int id) const { return GetDlgItem(m_window, id); }
    // The status control: the status text, and the note under it when there is one.
    void ShowStatusLines();

    // The queues outlive the bench: its workers and runners post until the bench ends them.
    CNoticeQueue<BootNotice> m_bootNotices;
    CNoticeQueue<DeviceChangeNotice> m_deviceNotices;
    HINSTANCE m_instance;
    CTabletBench m_bench;
    std::string m_configPath;
    std::string m_statusText;
    std::string m_note;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    HWND m_window = nullptr;
    int m_listedRows = 0;        // rows in the list (0 while it is hidden)
    bool m_fillingList = false;  // selection changes made by the window itself, not the user
    bool m_askingClose = false;  // the close question is open
    bool m_configFound = false;
};
