#pragma once
// CPindrelDlg: the main window as a native dialog (template 102): the progress bar, the status
// line, the "OneKeyUpdate" button, the version text and the "Help" button. It holds the command
// engine for its whole life, shows what the update workflow tells it (IView) and receives the
// engine's and the device layer's notices from other threads as posted messages
// (INotifyTarget). All the update's logic is CUpdateWorkflow's; this class only translates
// between window messages and the workflow.

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/UpdateSession.h"
#include "app/UpdateWorkflow.h"
#include "app/View.h"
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

class CPindrelDlg final : public IView, public INotifyTarget {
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

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int code);
    void OnClose();
    void OnSize(int clientWidth);
    bool IsSwallowedKey(const MSG& message) const;
    HWND Control(int id) const { return GetDlgItem(m_window, id); }
    // The status control: the status text, and the note under it when there is one.
    void ShowStatusLines();

    // The queues outlive the session: its worker and runner post until the session ends them.
    CNoticeQueue<BootNotice> m_bootNotices;
    CNoticeQueue<DeviceChangeNotice> m_deviceNotices;
    HINSTANCE m_instance;
    CUpdateSession m_session;
    std::string m_configPath;
    std::string m_statusText;
    std::string m_note;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    HWND m_window = nullptr;
    bool m_configFound = false;
};
