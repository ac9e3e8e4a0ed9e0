#include "app/win32/PindrelDlg.h"

#include <commctrl.h>

#include <array>
#include <string>

#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/WindowLayout.h"
#include "app/bench/BenchRows.h"
#include "app/win32/AboutDlg.h"
#include "app/win32/ResourceIds.h"
#include "app/win32/WideText.h"

static_assert(RC_IDC_PROGRESS == IDC_PROGRESS && RC_IDC_STATUS == IDC_STATUS &&
              RC_IDC_ONEKEYUPDATE == IDC_ONEKEYUPDATE && RC_IDC_VERSION == IDC_VERSION &&
              RC_IDC_HELPBUTTON == IDC_HELPBUTTON);
static_assert(WM_BOOT_REPLY == WM_USER + 1 && WM_BOOT_NOREPLY == WM_USER + 2 &&
              WM_PRESS_STEP == WM_USER + 4 && WM_DEVICE_NOTICE != WM_PRESS_STEP);

namespace {

// Posted to itself after a row lost its selection: by then a click on another row has selected
// that one, or nothing is selected.
constexpr UINT WM_KEEP_SELECTION = WM_APP + 1;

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

// The close question among the windows of this thread: a message box of the program's caption
// owned by the main window, with a No button (the warning boxes have only OK).
struct CQuestionSearch {
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK FindCloseQuestion(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<CQuestionSearch*>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770") return TRUE;
    if (GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    if (caption != Widen(kAppName) || GetDlgItem(window, IDNO) == nullptr) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

CPindrelDlg::CPindrelDlg(HINSTANCE instance, IHidPlatform& platform, IClock& clock,
                         std::string configPath)
    : m_instance(instance),
      m_bench(platform, *this, *this, this, clock),
      m_configPath(std::move(configPath)) {}

CPindrelDlg::~CPindrelDlg() {
    Destroy();
    // The bench (a member declared after the notice queues) ends each of its updates in order,
    // once: runner, worker, device, hold; nothing it started posts after that.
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
                m_bench.OnWindowNotice(*notice);
                return TRUE;
            }
            return FALSE;  // not ours: the dialog manager's DM_SETDEFID or DM_REPOSITION
        case WM_DEVICE_NOTICE:
            if (const auto notice = m_deviceNotices.Take(lParam)) {
                (void)m_bench.OnDeviceChange(*notice);
            }
            return TRUE;
        case WM_DEVICECHANGE:
            // Answered TRUE; the HID layer's own notices arrive as WM_DEVICE_NOTICE.
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_TIMER:
            if (wParam == kProgressTimerId) OnTick();
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom == IDC_TABLETLIST) OnListNotice(*header);
            return FALSE;  // the list's notices need no answer: the default one (0)
        }
        case WM_KEEP_SELECTION:
            if (SendMessageW(Control(IDC_TABLETLIST), LVM_GETSELECTEDCOUNT, 0, 0) == 0 &&
                m_bench.Selected() >= 0 && m_bench.Selected() < m_listedRows) {
                SelectRow(m_bench.Selected());
            }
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
    CreateBenchControls();
    m_bench.SetProducts({record});
    m_bench.SetConfigPath(m_configPath, NoRecordAdvice(m_configPath, config));
    SetWindowTextW(m_window, Widen(kAppName).c_str());
    SetDlgItemTextW(m_window, IDC_VERSION, Widen(VersionText()).c_str());
    // The outer size, frame included; the size change lays the controls out (WM_SIZE).
    SetWindowPos(m_window, nullptr, 0, 0, kMainWindowWidth, kMainWindowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The list appears, once the tablets are listed, when there are several.
    m_bench.Start();
}

void CPindrelDlg::CreateBenchControls() {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_window, WM_GETFONT, 0, 0));
    // The list's text is its name for screen readers; the dialog's own font, as the other
    // controls have. Placed by PlaceBenchControls when shown.
    const HWND list = CreateWindowExW(
        0, WC_LISTVIEWW, L"Tablets",
        WS_CHILD | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0,
        0, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TABLETLIST)), m_instance,
        nullptr);
    const HWND all = CreateWindowExW(
        0, L"BUTTON", L"Update all", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, m_window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_UPDATEALL)), m_instance, nullptr);
    if (list == nullptr || all == nullptr) return;
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(all, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const auto& titles = BenchColumnTitles();
    for (int i = 0; i < kBenchColumnCount; ++i) {
        std::wstring title = Widen(titles[static_cast<std::size_t>(i)]);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = title.data();
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&column));
    }
    // Tab goes OneKeyUpdate, Update all, the list, then Help: the dialog manager follows the
    // order of the children, where new ones come last.
    SetWindowPos(all, Control(IDC_ONEKEYUPDATE), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(list, all, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CPindrelDlg::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
        case IDC_ONEKEYUPDATE:
            m_bench.OnOneKeyUpdate();
            break;
        case IDC_UPDATEALL:
            m_bench.OnUpdateAll();
            break;
        case IDC_HELPBUTTON:
            AboutDlg::Run(m_instance, m_window);
            break;
        default:
            // IDOK and IDCANCEL (Enter and Escape, had they got through) close nothing here.
            break;
    }
}

// Closing while a tablet is being written asks first; closing anyway ends every update in order
// and says what to do. Before erasing and after the end the window closes at once.
void CPindrelDlg::OnClose() {
    if (m_askingClose) return;  // asked already
    if (m_bench.WritingTablet()) {
        m_askingClose = true;
        const int answer =
            MessageBoxW(m_window, Widen(kQuestionCloseWhileWriting).c_str(),
                        Widen(kAppName).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        m_askingClose = false;
        if (answer != IDYES) return;
        // The update may have ended between the click and here.
        if (m_bench.WritingTablet()) m_bench.Abandon();
    }
    Destroy();
}

void CPindrelDlg::OnTick() {
    m_bench.OnTick();
    if (m_bench.Interrupted()) {
        // Every update has stopped in order: the window ends, and the boxes it owns with it, so
        // that nothing waits for a click.
        Destroy();
        return;
    }
    CloseQuestionIfDone();
}

// The question's box runs a modal loop of its own, in which the timer goes on: once no tablet is
// written any more, there is nothing left to ask, and the window stays to show how it ended.
void CPindrelDlg::CloseQuestionIfDone() {
    if (!m_askingClose || m_bench.WritingTablet()) return;
    CQuestionSearch search{m_window};
    EnumThreadWindows(GetCurrentThreadId(), FindCloseQuestion, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return;  // not yet open
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDNO)));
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
    if (controlsExist) PlaceBenchControls(clientWidth);
}

void CPindrelDlg::PlaceBenchControls(int clientWidth) {
    if (m_listedRows < 2) return;
    for (const ControlPlace& p : BenchLayout(clientWidth, m_listedRows)) {
        if (HWND control = Control(p.id)) MoveWindow(control, p.x, p.y, p.width, p.height, TRUE);
    }
    const std::array<int, kBenchColumnCount> widths =
        BenchColumnWidths(BenchLayout(clientWidth, m_listedRows)[0].width);
    for (int i = 0; i < kBenchColumnCount; ++i) {
        SendMessageW(Control(IDC_TABLETLIST), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i),
                     widths[static_cast<std::size_t>(i)]);
    }
}

void CPindrelDlg::FitHeight(int rows) {
    const int height = kMainWindowHeight + (rows >= 2 ? BenchExtraHeight(rows) : 0);
    RECT outer = {};
    GetWindowRect(m_window, &outer);
    if (outer.bottom - outer.top == height && outer.right - outer.left == kMainWindowWidth) {
        RECT client = {};
        GetClientRect(m_window, &client);
        PlaceBenchControls(client.right);  // the same size: no WM_SIZE to place them
        return;
    }
    // Where the user moved it, it stays; the size change places the controls (WM_SIZE).
    SetWindowPos(m_window, nullptr, 0, 0, kMainWindowWidth, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPindrelDlg::ShowTablets(const std::vector<CBenchRow>& rows, int selected) {
    const HWND list = Control(IDC_TABLETLIST);
    const HWND all = Control(IDC_UPDATEALL);
    if (list == nullptr || all == nullptr) return;
    const int count = rows.size() >= 2 ? static_cast<int>(rows.size()) : 0;
    // The same tablets listed again keep their items: only what changed is drawn, once.
    m_fillingList = true;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int have = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (; have > count; --have) {
        SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(have - 1), 0);
    }
    for (; have < count; ++have) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = have;
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    for (int i = 0; i < count; ++i) SetRowCells(i, rows[static_cast<std::size_t>(i)]);
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    if (selected >= 0 && selected < count) SelectRow(selected);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    m_fillingList = false;
    const bool shownBefore = m_listedRows >= 2;
    m_listedRows = count;
    if (count == 0) {
        // The focus must not stay on a control that goes: it goes back to OneKeyUpdate.
        const HWND focus = GetFocus();
        if (focus == list || focus == all) SetFocus(Control(IDC_ONEKEYUPDATE));
    }
    ShowWindow(list, count > 0 ? SW_SHOWNA : SW_HIDE);
    ShowWindow(all, count > 0 ? SW_SHOWNA : SW_HIDE);
    if (count > 0 || shownBefore) FitHeight(count);
}

void CPindrelDlg::ShowTabletRow(int index, const CBenchRow& row) {
    if (index < 0 || index >= m_listedRows) return;
    SetRowCells(index, row);
}

void CPindrelDlg::SetRowCells(int index, const CBenchRow& row) {
    const std::array<std::string, kBenchColumnCount> cells = BenchCells(row);
    for (int i = 0; i < kBenchColumnCount; ++i) {
        std::wstring text = Widen(cells[static_cast<std::size_t>(i)]);
        LVITEMW item = {};
        item.iSubItem = i;
        item.pszText = text.data();
        SendMessageW(Control(IDC_TABLETLIST), LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item));
    }
}

void CPindrelDlg::SelectRow(int index) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(Control(IDC_TABLETLIST), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    SendMessageW(Control(IDC_TABLETLIST), LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

void CPindrelDlg::EnableTabletChoice(bool enabled) {
    EnableWindow(Control(IDC_TABLETLIST), enabled ? TRUE : FALSE);
    EnableWindow(Control(IDC_UPDATEALL), enabled ? TRUE : FALSE);
}

// A row picked by click or arrow key. A click on no row takes the selection away; the row the
// bench keeps picked is shown selected again, since OneKeyUpdate would still update it.
void CPindrelDlg::OnListNotice(const NMHDR& header) {
    if (header.code != LVN_ITEMCHANGED || m_fillingList) return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uChanged & LVIF_STATE) == 0 || change.iItem < 0) return;
    const bool nowSelected = (change.uNewState & LVIS_SELECTED) != 0;
    const bool wasSelected = (change.uOldState & LVIS_SELECTED) != 0;
    if (nowSelected && !wasSelected) m_bench.OnSelect(change.iItem);
    if (wasSelected && !nowSelected) PostMessageW(m_window, WM_KEEP_SELECTION, 0, 0);
}

void CPindrelDlg::PostBootNotice(const BootNotice& notice) {
    if (notice.kind == BootNoticeKind::None) return;
    const UINT message = notice.kind == BootNoticeKind::Reply  ? WM_BOOT_REPLY
                         : notice.kind == BootNoticeKind::Wake ? WM_PRESS_STEP
                                                               : WM_BOOT_NOREPLY;
    (void)m_bootNotices.Post(message, notice.code, notice);
}

void CPindrelDlg::PostDeviceChange(const DeviceChangeNotice& notice) {
    // The event travels in the copy; wParam stays free.
    (void)m_deviceNotices.Post(WM_DEVICE_NOTICE, 0, notice);
}
