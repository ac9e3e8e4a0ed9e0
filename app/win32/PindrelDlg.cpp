#include "app/win32/PindrelDlg.h"

#include <commctrl.h>

#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/WindowLayout.h"
#include "app/win32/AboutDlg.h"
#include "app/win32/ResourceIds.h"
#include "app/win32/WideText.h"

static_assert(RC_IDC_PROGRESS == IDC_PROGRESS && RC_IDC_STATUS == IDC_STATUS &&
              RC_IDC_ONEKEYUPDATE == IDC_ONEKEYUPDATE && RC_IDC_VERSION == IDC_VERSION &&
              RC_IDC_HELPBUTTON == IDC_HELPBUTTON);
static_assert(WM_BOOT_REPLY == WM_USER + 1 && WM_BOOT_NOREPLY == WM_USER + 2 &&
              WM_PRESS_STEP == WM_USER + 4 && WM_DEVICE_NOTICE != WM_PRESS_STEP);

namespace {

using SetWindowThemeFn = HRESULT(WINAPI*)(HWND window, LPCWSTR appName, LPCWSTR idList);

// SetWindowTheme with theme names that match no theme. UxTheme.dll is not among the libraries
// the system always takes from its own folder, so it is not imported (the loader would look
// beside the program first) but loaded from the system folder when the window is made.
void SetClassicLook(HWND control) {
    const HMODULE theme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (theme == nullptr) return;  // no themes on this system: the classic look already
    const auto setTheme = reinterpret_cast<SetWindowThemeFn>(
        reinterpret_cast<void*>(GetProcAddress(theme, "SetWindowTheme")));
    if (setTheme != nullptr) (void)setTheme(control, L" ", L" ");
    // Stays loaded: the theme engine keeps working for the control.
}

}  // namespace

CPindrelDlg::CPindrelDlg(HINSTANCE instance, IHidPlatform& platform, IClock& clock,
                         std::string configPath)
    : m_instance(instance),
      m_session(platform, *this, this, clock),
      m_configPath(std::move(configPath)) {}

CPindrelDlg::~CPindrelDlg() {
    Destroy();
    // The session (a member declared after the notice queues) ends its update in order, once:
    // runner, worker, device, hold; nothing it started posts after that.
    if (m_bigIcon != nullptr) DestroyIcon(m_bigIcon);
    if (m_smallIcon != nullptr) DestroyIcon(m_smallIcon);
}

bool CPindrelDlg::Create(DWORD& error) {
    SetLastError(0);
    HWND window = CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_PINDREL_DIALOG), nullptr,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        error = GetLastError();
        return false;
    }
    return true;
}

void CPindrelDlg::Destroy() {
    if (m_window != nullptr) DestroyWindow(m_window);
}

void CPindrelDlg::RunModal() {
    if (m_window == nullptr) return;
    ShowWindow(m_window, SW_SHOWNORMAL);
    UpdateWindow(m_window);
    MSG message;
    while (m_window != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Someone asked the thread to end: end the window with it, and pass the request on.
            Destroy();
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        if (IsSwallowedKey(message)) continue;
        if (IsDialogMessageW(m_window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Escape and Enter would end the dialog or press a button: in this window they do nothing.
bool CPindrelDlg::IsSwallowedKey(const MSG& message) const {
    if (message.message != WM_KEYDOWN) return false;
    if (message.wParam != VK_ESCAPE && message.wParam != VK_RETURN) return false;
    return message.hwnd == m_window || IsChild(m_window, message.hwnd);
}

INT_PTR CALLBACK CPindrelDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPindrelDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_window = window;
        self->OnInitDialog();
        return TRUE;  // the focus goes to the first tab stop, the OneKeyUpdate button
    }
    auto* self = reinterpret_cast<CPindrelDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    return self->OnMessage(message, wParam, lParam);
}

INT_PTR CPindrelDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_BOOT_REPLY:
        case WM_BOOT_NOREPLY:
        case WM_PRESS_STEP:
            if (const auto notice = m_bootNotices.Take(lParam)) {
                m_session.Workflow().OnBootNotice(*notice);
                return TRUE;
            }
            return FALSE;  // not ours: the dialog manager's DM_SETDEFID or DM_REPOSITION
        case WM_DEVICE_NOTICE:
            if (const auto notice = m_deviceNotices.Take(lParam)) {
                (void)m_session.Workflow().OnDeviceChange(*notice);
            }
            return TRUE;
        case WM_DEVICECHANGE:
            // Answered TRUE; the HID layer's own notices arrive as WM_DEVICE_NOTICE.
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_TIMER:
            if (wParam == kProgressTimerId) m_session.OnTick();
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(lParam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_bigIcon);
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_DESTROY:
            // From here on the worker's notices are dropped; its timers die with the window.
            m_bootNotices.SetWindow(nullptr);
            m_deviceNotices.SetWindow(nullptr);
            return FALSE;
        case WM_NCDESTROY:
            m_window = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

void CPindrelDlg::OnInitDialog() {
    m_bootNotices.SetWindow(m_window);
    m_deviceNotices.SetWindow(m_window);
    // The workflow's tick, as long as the window exists (it dies with the window).
    SetTimer(m_window, kProgressTimerId, kTickPeriodMs, nullptr);
    m_bigIcon =
        static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_smallIcon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    // A themed progress bar draws in the theme's colour and ignores its own: this one control
    // keeps the classic look, so that the bar shows its yellow. A theme name of one blank
    // matches no theme anywhere; an empty one is taken as "none given" by some systems (wine),
    // which then keep the theme.
    SetClassicLook(Control(IDC_PROGRESS));

    ProductRecord record;
    const CProductConfigRead config = ReadProductConfig(m_configPath, record);
    if (ConfigEndsTheProgram(config.status)) {
        ShowWarning(ConfigUnusableText(m_configPath, config),
                    "Mendrix looked for it at " + m_configPath + ".");
        return;
    }
    m_configFound = true;
    m_session.Workflow().SetProducts({record});
    m_session.Workflow().SetConfigPath(m_configPath, NoRecordAdvice(m_configPath, config));
    SetWindowTextW(m_window, Widen(kAppName).c_str());
    SetDlgItemTextW(m_window, IDC_VERSION, Widen(VersionText()).c_str());
    // The outer size, frame included; the size change lays the controls out (WM_SIZE).
    SetWindowPos(m_window, nullptr, 0, 0, kMainWindowWidth, kMainWindowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPindrelDlg::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
        case IDC_ONEKEYUPDATE:
            m_session.Workflow().OnOneKeyUpdate();
            break;
        case IDC_HELPBUTTON:
            AboutDlg::Run(m_instance, m_window);
            break;
        default:
            // IDOK and IDCANCEL (Enter and Escape, had they got through) close nothing here.
            break;
    }
}

// Closing while the tablet is being written asks first; closing anyway ends the update in order
// and says what to do. Before erasing and after the end the window closes at once.
void CPindrelDlg::OnClose() {
    if (m_session.Workflow().WritingTablet()) {
        const int answer =
            MessageBoxW(m_window, Widen(kQuestionCloseWhileWriting).c_str(),
                        Widen(kAppName).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer != IDYES) return;
        // The update may have ended while the question was open.
        if (m_session.Workflow().WritingTablet()) m_session.Workflow().Abandon();
    }
    Destroy();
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
    SetDlgItemTextW(m_window, IDC_STATUS, Widen(StatusControlText(m_statusText, m_note)).c_str());
}

void CPindrelDlg::EnableUpdateButton(bool enabled) {
    EnableWindow(Control(IDC_ONEKEYUPDATE), enabled ? TRUE : FALSE);
}

void CPindrelDlg::ShowWarning(const std::string& text, const std::string& advice) {
    // What to do next stands in the box itself, below the text.
    const std::string body = advice.empty() ? text : text + "\n\n" + advice;
    (void)MessageBoxW(m_window, Widen(body).c_str(), Widen(kAppName).c_str(),
                      MB_OK | MB_ICONWARNING);
}

void CPindrelDlg::ShowProgress(std::int32_t done, std::int32_t total) {
    const HWND bar = Control(IDC_PROGRESS);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(kProgressRed, kProgressGreen, kProgressBlue));
    // The whole range: an image of more than 65535 lines still fills the bar exactly.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
}

void CPindrelDlg::OnSize(int clientWidth) {
    const bool controlsExist = m_window != nullptr && Control(IDC_STATUS) != nullptr;
    LayOutMainWindow(clientWidth, controlsExist, [this](const ControlPlace& p) {
        if (HWND control = Control(p.id)) MoveWindow(control, p.x, p.y, p.width, p.height, TRUE);
    });
}

void CPindrelDlg::PostBootNotice(const BootNotice& notice) {
    if (notice.kind == BootNoticeKind::None) return;
    const UINT message = notice.kind == BootNoticeKind::Reply       ? WM_BOOT_REPLY
                         : notice.kind == BootNoticeKind::Wake      ? WM_PRESS_STEP
                                                                    : WM_BOOT_NOREPLY;
    (void)m_bootNotices.Post(message, notice.code, notice);
}

void CPindrelDlg::PostDeviceChange(const DeviceChangeNotice& notice) {
    // The event travels in the copy; wParam stays free.
    (void)m_deviceNotices.Post(WM_DEVICE_NOTICE, 0, notice);
}
