/*
 * Finds and drives another process's dialogs by window messages. A search enumerates the top-level
 * windows and tells the main window from other dialogs by a control it holds, not by its title.
 * Most readings go through Send, which limits how long one message may take and gives 0 when no
 * answer comes. List view messages that carry pointers need CRemoteMemory: the request is written
 * into the other process, the message sent with that address, and any text read back before the
 * memory is freed.
 */
#include "WindowProbe.h"

#include <commctrl.h>

#include <vector>

#include "app/ControlIds.h"

namespace {

// Applies to each message separately, so a helper that sends several can take several times as
// long.
constexpr UINT kSendTimeoutMs = 5000;

// Carries the search's criteria into the EnumWindows callback and the result out. It can live on
// the stack because EnumWindows returns only after the last callback.
struct CSearch {
    DWORD pid;
    std::string title;
    bool main;
    HWND found = nullptr;
};

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Returning TRUE continues the enumeration, FALSE ends it at the first match. The class test keeps
// only standard dialog windows, which message boxes are too.
BOOL CALLBACK VisitTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<CSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    const bool isMain = GetDlgItem(window, IDC_ONEKEYUPDATE) != nullptr;
    // The title counts only when looking for another dialog; a main window with that same title is
    // still passed over.
    if (search->main ? isMain : (!isMain && WindowText(window) == search->title)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Find(DWORD pid, const std::string& title, bool main) {
    CSearch search{pid, title, main};
    EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Static controls of a dialog, in child order.
std::vector<HWND> Statics(HWND dialog) {
    std::vector<HWND> found;
    // Walks direct children only; controls nested inside another child are not found.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Static") found.push_back(child);
    }
    return found;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stays 0 when the message times out, so callers cannot tell that from a true answer of 0.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

// Memory in the process of `window`, for messages whose pointers that process dereferences.
class CRemoteMemory {
public:
    // Either step may fail and leaves its member null; callers must ask Ready before using the
    // memory.
    CRemoteMemory(HWND window, std::size_t size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        m_process =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process != nullptr) {
            m_base = static_cast<char*>(
                VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        }
    }
    ~CRemoteMemory() {
        // Must come before the process handle is closed, since it needs that handle. MEM_RELEASE
        // requires a size of 0 and frees the whole allocation.
        if (m_base != nullptr) VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
        if (m_process != nullptr) CloseHandle(m_process);
    }
    // A copy would free the same memory and close the same handle twice.
    CRemoteMemory(const CRemoteMemory&) = delete;
    CRemoteMemory& operator=(const CRemoteMemory&) = delete;

    bool Ready() const { return m_base != nullptr; }
    // The address is valid in the other process only: pass it in messages, never dereference it
    // here. Offsets are not checked against the size.
    char* At(std::size_t offset) const { return m_base + offset; }
    bool Write(std::size_t offset, const void* data, std::size_t size) {
        return WriteProcessMemory(m_process, At(offset), data, size, nullptr) != FALSE;
    }
    bool Read(std::size_t offset, void* data, std::size_t size) {
        return ReadProcessMemory(m_process, At(offset), data, size, nullptr) != FALSE;
    }

private:
    HANDLE m_process = nullptr;
    char* m_base = nullptr;
};

}  // namespace

HWND FindMainWindow(DWORD pid) {
    return Find(pid, "", true);
}

HWND FindDialog(DWORD pid, const std::string& title) {
    return Find(pid, title, false);
}

// WM_GETTEXT crosses processes: the system copies the text back.
std::string WindowText(HWND window) {
    // Longer text is cut to 2047 characters, leaving room for the terminating NUL.
    char text[2048] = {};
    const LRESULT length =
        Send(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(static_cast<char*>(text)));
    return std::string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string ControlText(HWND dialog, int id) {
    char text[2048] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Controls without text, such as one showing only an icon, add no blank line: "A", "" and "B" give
// "A\nB".
std::string BoxText(HWND box) {
    std::string text;
    for (HWND control : Statics(box)) {
        const std::string part = WindowText(control);
        if (part.empty()) continue;
        if (!text.empty()) text += "\n";
        text += part;
    }
    return text;
}

std::string StaticTexts(HWND dialog) {
    return BoxText(dialog);
}

void Press(HWND dialog, int id) {
    // Posted, not sent: a click that opens a modal box would otherwise hold the caller until that
    // box closed.
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void PostKey(HWND window, WPARAM key) {
    // The last argument is a repeat count of 1; no key-up follows.
    PostMessageA(window, WM_KEYDOWN, key, 1);
}

CProgressReading ReadProgress(HWND bar) {
    CProgressReading reading;
    // Three messages are no snapshot: the window may set a new range and position between
    // them (the next command's), and a position read after a range it outgrew would seem past
    // its end. The reading counts only when the range stood still around the position.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For PBM_GETRANGE, TRUE asks for the low limit and FALSE for the high one.
        reading.low = static_cast<int>(Send(bar, PBM_GETRANGE, TRUE, 0));
        reading.high = static_cast<int>(Send(bar, PBM_GETRANGE, FALSE, 0));
        reading.position = static_cast<int>(Send(bar, PBM_GETPOS, 0, 0));
        // Say high was read as 100, then the range grew to 500 and the position came back as 300:
        // high now reads 500, so all three are read again. After 100 such attempts the last
        // reading is returned as it is.
        if (static_cast<int>(Send(bar, PBM_GETRANGE, TRUE, 0)) == reading.low &&
            static_cast<int>(Send(bar, PBM_GETRANGE, FALSE, 0)) == reading.high) {
            break;
        }
    }
    reading.colour = static_cast<COLORREF>(Send(bar, PBM_GETBARCOLOR, 0, 0));
    return reading;
}

RECT RectInParent(HWND control) {
    RECT rect = {};
    GetWindowRect(control, &rect);
    // A RECT is laid out as two points, top left and bottom right, so both corners are converted
    // in one call from screen to parent coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int ListRowCount(HWND list) {
    return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
}

std::string ListCell(HWND list, int row, int column) {
    constexpr std::size_t kTextSize = 512;
    // One block holds the LVITEMA at offset 0 and the text buffer right behind it. Both processes
    // must lay out LVITEMA alike, pointer size included.
    CRemoteMemory memory(list, sizeof(LVITEMA) + kTextSize);
    // Failures come back as readable text, so a failed comparison shows which step went wrong.
    if (!memory.Ready()) return "(no memory in the window's process)";
    LVITEMA item = {};
    item.iSubItem = column;
    // The list's process follows this pointer, so it must be the remote address, not that of the
    // local `text`.
    item.pszText = memory.At(sizeof item);
    item.cchTextMax = kTextSize;
    char text[kTextSize] = {};
    if (!memory.Write(0, &item, sizeof item) || !memory.Write(sizeof item, text, sizeof text)) {
        return "(not written)";
    }
    const LRESULT length = Send(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                                reinterpret_cast<LPARAM>(memory.At(0)));
    if (!memory.Read(sizeof item, text, sizeof text)) return "(not read)";
    return std::string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool ListRowSelected(HWND list, int row) {
    return Send(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED;
}

void SelectListRow(HWND list, int row) {
    CRemoteMemory memory(list, sizeof(LVITEMA));
    LVITEMA item = {};
    // Only the bits in stateMask change; the item's other states are kept.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (!memory.Ready() || !memory.Write(0, &item, sizeof item)) return;
    (void)Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(memory.At(0)));
}
